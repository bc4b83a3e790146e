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
#include <QCoreApplication>
#include <QDir>
#include <cstdio>

#include "platform/alerts.h"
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

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QStringList a = application.arguments();
    if (a.size() == 5 && a[1] == "--check-admin-code") {
        platform::FakeDesktop desktop;
        fixedName noPrompt;
        auto identity = userIdentity::make(QDir(a[2]).filePath("Kavimo 5/Data"), installationKey::keyFile(a[3]),
                                           noPrompt, desktop);
        if (!identity || identity->userCancel) return 1;
        return identity->adminCodeMatches(a[4]) ? 0 : 3;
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
                if (was.kind() == Value::Boolean)
                    networking->set_(a[i], Value(a[i + 1] == "true"));
                else if (was.kind() == Value::Integer)
                    networking->set_(a[i], Value(int32_t(a[i + 1].toInt())));
                else
                    networking->set_(a[i], Value(a[i + 1]));
            }
            return networking->save() ? 0 : 1;
        }
        std::shared_ptr<preferences> store;
        QStringList order;
        if (a[3] == "groups")
            store = KVgroups::create(data, [] { return nullptr; });
        else if (a[3] == "Flickbacks")
            store = KVflickbacks::create(data);
        else
            return 2;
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
    QFile::setPermissions(QDir(a[1]).filePath("Kavimo 5"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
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
