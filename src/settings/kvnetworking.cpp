#include "settings/kvnetworking.h"

#include <QDir>
#include <QFile>

#include "foundation/logger.h"
#include "foundation/privatefilehash.h"
#include "platform/alerts.h"
#include "platform/officeconfig.h"
#include "settings/settingsfiles.h"

std::shared_ptr<KVnetworking> KVnetworking::make(const QString& dataFolder) {
    auto defaults = std::make_shared<aHash>();
    getDefaults(*defaults);
    return preferences::make<KVnetworking>(dataFolder, defaults, QString::fromLatin1(fileName),
                                           QString::fromLatin1(prefsFileType), QString());
}

void KVnetworking::initialize(const QString& folder, hashPtr defaults, const QString& fileName_,
                              const QString& fileType_, const QString& subfolder) {
    // A damaged file is kept aside, and the user hears what went back to the
    // defaults: the built-in pass phrase and no trusted control senders are
    // less safe than what the file may have held. The damaged file itself
    // stays until the store saves over it: a start that ends before the
    // user's answer finds it damaged again and asks again.
    const auto damaged =
        settingsFiles::setAsideIfDamaged(QDir(folder).filePath(fileName_), settingsFiles::keptBy::copying);
    // The office's port is kept where the damaged text still shows it, also
    // past the damage: on the default port this copy would be out of reach.
    if (damaged && !damaged->readable->defined(QStringLiteral("listenPort"))) {
        QFile aside(QDir(folder).filePath(damaged->aside));
        if (aside.open(QIODevice::ReadOnly))
            if (const auto port = portShownIn(aside.read(1 << 20)))
                damaged->readable->set(QStringLiteral("listenPort"), Value(int32_t(*port)));
    }
    if (!damaged) {
        preferences::initialize(folder, std::move(defaults), fileName_, fileType_, subfolder);
        // The file holds the traffic pass phrase.
        settingsFiles::makePrivate(file);
        return;
    }
    // Bound without reading the damaged text, and nothing written yet.
    readingDamaged_ = true;
    preferences::initialize(folder, nullptr, fileName_, fileType_, subfolder);
    readingDamaged_ = false;
    settingsFiles::makePrivate(file);
    clear();
    if (defaults)
        for (int i = 0; i < defaults->len(); ++i) {
            QString key;
            Value value;
            defaults->nthPair(i, key, value);
            set_(key, value);
        }
    const settingsFiles::damageReport report = settingsFiles::restoreDamaged(
        *this, *damaged, QStringLiteral("networking"),
        {{QStringLiteral("netPass"),
          QStringLiteral("The network pass phrase is the built-in one, which everyone can know: enter your "
                         "office's pass phrase again.")},
         {QStringLiteral("controlSenders"),
          QStringLiteral("No control senders are set: enter again whose control mail this copy trusts.")},
         {QStringLiteral("useEncryption"), QStringLiteral("Check that encryption is as your office uses it.")}});
    if (report.defaulted.contains(QStringLiteral("netPass")) && !userChosePassPhrase(report)) {
        // Never weaker without the user's word: nothing is stored, and the
        // start-up asks passPhraseUnconfirmed before any network.
        passPhraseUnconfirmed_ = true;
        appLog(3, QStringLiteral("settings"),
               QStringLiteral("nobody chose the network pass phrase after the damaged networking file"));
        return;
    }
    (void)save();  // a failed write is logged there
    if (!report.defaulted.contains(QStringLiteral("netPass")))
        platform::desktop().systemAlert(2, report.message, report.explanation);
}

bool KVnetworking::load() { return readingDamaged_ ? false : preferences::load(); }

bool KVnetworking::userChosePassPhrase(const settingsFiles::damageReport& report) {
    platform::Desktop& desk = platform::desktop();
    const QStringList buttons{QString::fromUtf8(enterPassPhraseButton), QString::fromUtf8(keepBuiltInButton)};
    for (;;) {
        const int chosen = desk.choice(
            2, report.message,
            report.explanation + QStringLiteral(" This copy stays off the network until you choose."), buttons);
        if (chosen == 1) {
            appLog(3, QStringLiteral("settings"), QStringLiteral("the user kept the built-in network pass phrase"));
            return true;
        }
        if (chosen != 0) return false;
        const auto phrase = desk.askText(QStringLiteral("Enter your office's network pass phrase."),
                                         QStringLiteral("Every copy in your office uses the same one."), true);
        if (phrase && !phrase->isEmpty()) {
            set_(QStringLiteral("netPass"), Value(*phrase));
            appLog(3, QStringLiteral("settings"), QStringLiteral("the user entered the network pass phrase"));
            return true;
        }
        // Cancel, or nothing typed: the choice again.
    }
}

QString KVnetworking::officeControlSendersIn(const QByteArray& text) {
    QString found;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        if (line.left(eq).trimmed().compare(QLatin1String("controlSenders"), Qt::CaseInsensitive) == 0)
            found = line.mid(eq + 1).trimmed();  // the last line of the key counts
    }
    return found;
}

QString KVnetworking::officeControlSenders() {
    const QString path = platform::officeConfigFile(QString::fromLatin1(officeFile));
    if (path.isEmpty()) return QString();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    constexpr qint64 kMostRead = 64 * 1024;  // a settings file, not a data set
    return officeControlSendersIn(f.read(kMostRead));
}

std::optional<int> KVnetworking::portShownIn(const QByteArray& text) {
    // A line "listenPort" is always a key (no value line starts with "l"),
    // and a whole pair ends its value with a line end.
    static const QByteArray key = QByteArrayLiteral("listenPort\r\ni");
    for (qsizetype at = text.indexOf(key); at >= 0; at = text.indexOf(key, at + 1)) {
        if (at > 0 && (at < 2 || text[at - 2] != '\r' || text[at - 1] != '\n')) continue;
        const qsizetype from = at + key.size();
        const qsizetype end = text.indexOf("\r\n", from);
        if (end < 0) break;
        bool ok = false;
        const int port = text.mid(from, end - from).toInt(&ok);
        if (ok && port > 0 && port < 65536) return port;
    }
    return std::nullopt;
}

bool KVnetworking::save() {
    return savePrivately(*this, [this] { return preferences::save(); });
}

void KVnetworking::getDefaults(hash& d) {
    d.set("GetDestsFromNodeAtIP", Value(""));
    d.set("GetDestsFromNodeAtIPActive", Value(false));
    d.set("IPscanningActive", Value(false));
    d.set("IPscanningRangeList", Value(""));
    d.set("IPscanningMaxConnections", Value(int32_t(50)));
    d.set("IPscanningTimeout", Value(int32_t(2)));
    d.set("listenPort", Value(int32_t(3762)));
    d.set("useRendezvous", Value(true));
    d.set("useUDPscan", Value(true));
    d.set("netPass", Value("lemontig"));
    d.set("useEncryption", Value(true));
    d.set("useCompression", Value(true));
    d.set("routing", Value(""));
    d.set("maxHops", Value(int32_t(5)));
    d.set("server", Value(false));
    d.set("directToServer", Value(false));
    d.set("serverAutoDelete", Value(true));
    d.set("scheduleScan", Value(false));
    d.set("controlSenders", Value(""));
}

const settingRules& KVnetworking::rules() {
    constexpr auto B = Value::Boolean, I = Value::Integer, S = Value::Text;
    static const settingRules r{
        {"GetDestsFromNodeAtIP", S},
        {"GetDestsFromNodeAtIPActive", B},
        {"IPscanningActive", B},
        {"IPscanningRangeList", S},
        {"IPscanningMaxConnections", I, "", true, 1, 1000},
        {"IPscanningTimeout", I, "", true, 0, 60},
        {"listenPort", I, "", true, 1024, 65535},
        {"useRendezvous", B},
        {"useUDPscan", B},
        {"netPass", S},
        {"useEncryption", B},
        {"useCompression", B},
        {"routing", S},
        {"maxHops", I, "", true, 1, 32},
        {"server", B},
        {"directToServer", B},
        {"serverAutoDelete", B},
        {"scheduleScan", B},
        {"controlSenders", S},
        // Read by the scan timer; no default.
        {"scheduleScanTimelength", I, "", true, 0, 1000},
        {"scheduleScanTimeUnit", I, "", true, 0, 2},
    };
    return r;
}
