// Prepares a user's folders for a run of the real program: makes the
// identity with the given name in the storage folder's "Data", under the
// installation key in the settings folder, so the program starts without
// asking for a name. With a password, the lock uses it.
//
//   kavimo_prepare DATA_HOME CONFIG_HOME NAME [PASSWORD]
//
// Or checks a stored administrator code: exit 0 when it matches, 3 when not.
//
//   kavimo_prepare --check-admin-code DATA_HOME CONFIG_HOME CODE
//
// Or replaces the groups or the quick replies with the items given, in that
// order (a group's value is its members joined by ";"); or sets the given
// networking settings, keeping the others (a yes-or-no setting as "true" or
// "false"). The folders are made when missing, so a first start can follow.
//
//   kavimo_prepare --store DATA_HOME groups|Flickbacks|networking NAME VALUE [NAME VALUE...]
//
// Or writes the identity again in the form an earlier version wrote ("KVS1":
// the installation key stretched with Argon2id), the same settings in it.
//
//   kavimo_prepare --earlier-form DATA_HOME CONFIG_HOME
//
// Or fills the message store with COUNT received mail messages filed in In
// (one from each of five senders in turn, an hour apart, the newest now),
// written straight into the store's files, for the start-up benchmark; with
// FOLDER (a folder id: 3 is the Trash), filed there.
//
//   kavimo_prepare --fill DATA_HOME COUNT [FOLDER]
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <cstdio>

#include "foundation/serializable.h"
#include "platform/alerts.h"
#include "records/rlenvelope.h"
#include "records/rlmessage.h"
#include "settings/kvflickbacks.h"
#include "settings/kvgroups.h"
#include "settings/kvnetworking.h"
#include "settings/useridentity.h"

namespace {
struct fixedName : namePrompt {
    QString name;
    bool askName(QString& n, const QString&) override {
        n = name;
        return true;
    }
};
}  // namespace

namespace {
bool writeRecord(const QString& path, Serializable& record) {
    QFile f(path);
    const QByteArray line = "o" + record.type().toUtf8() + "." + CRLFstuff::CRLFencoder(record.serialize()) + "\r\n";
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(line) == line.size() && f.flush();
}

// COUNT messages in the folder of the store in DATA_HOME's "Kavimo 5/Data".
int fill(const QString& dataHome, int count, int32_t folder) {
    const QString data = QDir(dataHome).filePath("Kavimo 5/Data");
    ::umask(077);  // the store is the user's alone
    for (const char* sub : {"messages", "envelopes"})
        if (!QDir().mkpath(data + '/' + sub)) return 1;
    const QStringList senders{"Ann Lee", "Bob Marsh", "Carol Diaz", "Dan Okafor", "Eve Stone"};
    const QStringList subjects{"Lunch on Friday", "Printer on the 2nd floor is out of toner", "Budget review",
                               "Re: keys to the meeting room", "Visitors at 3"};
    // Seconds since 1904, as the store keeps dates.
    const double now = double(QDateTime::currentSecsSinceEpoch()) + 2082844800.0;
    for (int i = 0; i < count; ++i) {
        const QString id = QString::number(1000000 + i);
        const QString who = senders[i % senders.size()];
        const QString subject = subjects[i % subjects.size()];
        const double date = now - 3600.0 * (count - i);
        RLmessage message;
        message.set("from", Value(who));
        message.set("orig", Value(who));
        message.set("type", Value("msg"));
        message.set("KVtype", Value("mail"));
        message.set("date", Value(date));
        message.set("id", Value(id));
        message.set("text", Value(subject + "\rSee you there."));
        RLenvelope envelope(id, who, date, subject, folder, false);
        if (!writeRecord(data + "/messages/" + id, message) || !writeRecord(data + "/envelopes/" + id, envelope))
            return 1;
    }
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QStringList a = application.arguments();
    if (a.size() == 5 && a[1] == "--check-admin-code") {
        platform::FakeDesktop desktop;
        fixedName noPrompt;
        auto identity =
            userIdentity::make(QDir(a[2]).filePath("Kavimo 5/Data"), installationKey::keyFile(a[3]), noPrompt, desktop);
        if (!identity || identity->userCancel) return 1;
        return identity->adminCodeMatches(a[4]) ? 0 : 3;
    }
    if (a.size() == 4 && a[1] == "--earlier-form") {
        const QString file = QDir(a[2]).filePath("Kavimo 5/Data/identity");
        const QByteArray key = installationKey::obtain(installationKey::keyFile(a[3]), false);
        QFile f(file);
        if (key.isEmpty() || !f.open(QIODevice::ReadOnly)) return 1;
        const std::optional<QByteArray> text = fileHashCipher::decipher(key, f.readAll());
        if (!text) return 1;
        fileHash earlier(file, QString::fromLatin1(preferences::prefsFileType));
        hashStuff::unserializeHash(earlier, *text);
        return earlier.saveEncrypted(key) ? 0 : 1;
    }
    if ((a.size() == 4 || a.size() == 5) && a[1] == "--fill") {
        bool ok = false, folderOk = true;
        const int count = a[3].toInt(&ok);
        const int32_t folder = a.size() == 5 ? a[4].toInt(&folderOk) : 1;
        return ok && folderOk && count >= 0 ? fill(a[2], count, folder) : 2;
    }
    if (a.size() >= 6 && a.size() % 2 == 0 && a[1] == "--store") {
        const QString data = QDir(a[2]).filePath("Kavimo 5/Data");
        if (a[3] == "networking") {
            QDir().mkpath(data);
            for (const QString& folder : {QDir(a[2]).filePath("Kavimo 5"), data})
                QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            auto networking = KVnetworking::make(data);
            aHash defaults;
            KVnetworking::getDefaults(defaults);
            for (int i = 4; i + 1 < a.size(); i += 2) {
                const Value was = defaults.get(a[i]);
                if (was.isNil()) return 2;
                if (was.kind() == Value::Boolean) networking->set_(a[i], Value(a[i + 1] == "true"));
                else if (was.kind() == Value::Integer) networking->set_(a[i], Value(int32_t(a[i + 1].toInt())));
                else networking->set_(a[i], Value(a[i + 1]));
            }
            return networking->save() ? 0 : 1;
        }
        std::shared_ptr<preferences> store;
        QStringList order;
        if (a[3] == "groups") store = KVgroups::create(data, [] { return nullptr; });
        else if (a[3] == "Flickbacks") store = KVflickbacks::create(data);
        else return 2;
        store->clear();
        for (int i = 4; i + 1 < a.size(); i += 2) {
            store->set_(a[i], Value(a[i + 1]));
            order << a[i];
        }
        if (a[3] == "Flickbacks") store->set_(preferencesOrdered::orderKey, Value(order.join('\t')));
        return store->save() ? 0 : 1;
    }
    if (a.size() != 4 && a.size() != 5) {
        std::fputs("usage: kavimo_prepare DATA_HOME CONFIG_HOME NAME [PASSWORD]\n", stderr);
        return 2;
    }
    const QString data = QDir(a[1]).filePath("Kavimo 5/Data");
    QDir().mkpath(data);
    QFile::setPermissions(QDir(a[1]).filePath("Kavimo 5"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(data, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    platform::FakeDesktop desktop;
    fixedName prompt;
    prompt.name = a[3];
    auto identity = userIdentity::make(data, installationKey::keyFile(a[2]), prompt, desktop);
    if (!identity || identity->userCancel || identity->get("name").toString() != a[3]) return 1;
    if (a.size() == 5) {
        identity->storePassword(a[4]);
        identity->set_("usePassword", Value(true));
        if (!identity->save()) return 1;
    }
    return 0;
}
