// The firewall check over property-list fixtures.
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/firewall.h"
#include "common/testutil.h"
#include "platform/alerts.h"

namespace {

// Puts the body into the top-level dictionary of a complete property list, so a case needs to
// spell out only its keys.
QByteArray plist(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict>" +
           body + "</dict></plist>\n";
}

// The ports value goes in as raw XML instead of a list, so that a case can also give a port that
// is not an array.
QByteArray entry(const char* name, int enable, const QByteArray& ports) {
    return QByteArray("<key>") + name + "</key><dict><key>enable</key><integer>" + QByteArray::number(enable) +
           "</integer><key>port</key>" + ports + "</dict>";
}

QByteArray ports(std::initializer_list<const char*> texts) {
    QByteArray out = "<array>";
    for (const char* t : texts) out += QByteArray("<string>") + t + "</string>";
    return out + "</array>";
}

const QString kWarning = "2:Your firewall is disabling Kavimo!";

}  // namespace

// The warning is expected only when the state is on, a firewall dictionary is there and no enabled
// entry opens the port. Ports are compared as numbers, so "003762" opens 3762, but a range such as
// "3700-3800" does not, although 3762 lies within it. A file that is absent, unreadable or of an
// unexpected shape gives no warning.
TEST(CheckFirewall, Fixtures) {
    struct row {
        const char* name;
        QByteArray file;  // empty: no file
        bool warns;
    };
    const QByteArray on = "<key>state</key><true/>";
    const row rows[] = {
        {"no file", QByteArray(), false},
        {"state false", plist("<key>state</key><false/><key>firewall</key><dict></dict>"), false},
        {"port open", plist(on + "<key>firewall</key><dict>" + entry("a", 1, ports({"22", "3762"})) + "</dict>"),
         false},
        {"only entry disabled", plist(on + "<key>firewall</key><dict>" + entry("a", 0, ports({"3762"})) + "</dict>"),
         true},
        {"empty firewall", plist(on + "<key>firewall</key><dict></dict>"), true},
        {"leading zeros", plist(on + "<key>firewall</key><dict>" + entry("a", 1, ports({"003762"})) + "</dict>"),
         false},
        {"range text", plist(on + "<key>firewall</key><dict>" + entry("a", 1, ports({"3700-3800"})) + "</dict>"), true},
        {"range text, later entry opens",
         plist(on + "<key>firewall</key><dict>" + entry("a", 1, ports({"3700-3800"})) + entry("b", 1, ports({"3762"})) +
               "</dict>"),
         false},
        {"port not an array",
         plist(on + "<key>firewall</key><dict>" + entry("a", 1, "<string>3762</string>") + "</dict>"), false},
        {"malformed before the opening entry",
         plist(on + "<key>firewall</key><dict>" + entry("a", 1, "<string>1</string>") + entry("b", 1, ports({"3762"})) +
               "</dict>"),
         false},
        {"no state", plist("<key>firewall</key><dict></dict>"), false},
        {"no firewall", plist(on), false},
        {"not a plist", "garbage", false},
        {"binary plist", "bplist00\x01\x02", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        QTemporaryDir dir;
        // An empty text stands for no file at all, so that case runs on an empty folder.
        if (!r.file.isEmpty()) testutil::writeFile(dir.filePath("com.apple.sharing.firewall.plist"), r.file);
        // Made anew for each case, so an alert from one case cannot count in the next.
        platform::ScopedFakeDesktop desktop;
        checkFirewall(3762, dir.path(), desktop.fake);
        // The whole list is compared, so a second alert would fail a case as surely as a missing
        // one.
        EXPECT_EQ(desktop.fake.alerts, r.warns ? QStringList({kWarning}) : QStringList());
    }
}

TEST(CheckFirewall, TheExplanationNamesThePortAndNoFolderChecksNothing) {
    struct explaining : platform::FakeDesktop {
        void systemAlert(int kind, const QString& message, const QString& explanation) override {
            // The base class still has to note the alert, since the count at the end is taken from
            // its list; only the explanation is kept in addition.
            FakeDesktop::systemAlert(kind, message, explanation);
            last = explanation;
        }
        QString last;
    } desktop;
    QTemporaryDir dir;
    testutil::writeFile(dir.filePath("com.apple.sharing.firewall.plist"),
                        plist("<key>state</key><true/><key>firewall</key><dict></dict>"));
    checkFirewall(3762, dir.path(), desktop);
    EXPECT_EQ(desktop.last,
              "Please change your Firewall settings by going to the \"Sharing\" panel of your System Preferences and "
              "adding an entry to allow communication on port 3762");
    // Neither a null folder nor one that does not exist may raise an alert, so the count stays at
    // the one from the first check.
    checkFirewall(3762, QString(), desktop);
    checkFirewall(3762, dir.filePath("missing"), desktop);
    EXPECT_EQ(desktop.alerts.size(), 1);
    // Where this test runs there is no such folder. An empty result is the same input as the null
    // folder above, with which nothing is checked.
    EXPECT_EQ(firewallCheck::localPreferencesFolder(), QString());
}
