#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <deque>
#include <optional>

#include "platform/alerts.h"
#include "node/iputilities.h"
#include "node/rlnetworkscanner.h"
#include "platform/services.h"
#include "settings/kvnetworking.h"
#include "settingsfixture.h"

using settingstest::SettingsTest;
using settingstest::storeText;
using testutil::readFile;
using testutil::visible;

namespace {

QByteArray freshNetworking() {
    return storeText({
        {"GetDestsFromNodeAtIP", "s"},
        {"GetDestsFromNodeAtIPActive", "bf"},
        {"IPscanningActive", "bf"},
        {"IPscanningRangeList", "s"},
        {"IPscanningMaxConnections", "i50"},
        {"IPscanningTimeout", "i2"},
        {"listenPort", "i3762"},
        {"useRendezvous", "bt"},
        {"useUDPscan", "bt"},
        {"netPass", "slemontig"},
        {"useEncryption", "bt"},
        {"useCompression", "bt"},
        {"routing", "s"},
        {"maxHops", "i5"},
        {"server", "bf"},
        {"directToServer", "bf"},
        {"serverAutoDelete", "bt"},
        {"scheduleScan", "bf"},
        {"controlSenders", "s"},
    });
}

// A networking file that was cut or garbled is kept aside; what was read
// before the damage stays, the rest is back at the defaults, and the user
// is told, naming the pass phrase and control senders that became less safe.
TEST_F(SettingsTest, ADamagedNetworkingFileIsKeptAsideAndTheUserTold) {
    const QByteArray chosen = storeText(
        {{"listenPort", "i4000"}, {"netPass", "sour grapes"}, {"controlSenders", "sAdmin"}, {"useCompression", "bf"}});
    struct Case {
        const char* name;
        QByteArray text;
        int listenPort;
        bool passKept;
    };
    const std::vector<Case> cases = {
        {"cut in the pass phrase", chosen.left(chosen.indexOf("sour") + 3), 4000, false},
        {"garbled after the port",
         chosen.left(chosen.indexOf("netPass")) + "net\x01Pass\r\nzz\r\n" +
             chosen.mid(chosen.indexOf("controlSenders")),
         4000, false},
        {"empty", QByteArray(), 3762, false},
        // The office's port past the damage is kept; a pair that is no port isn't.
        {"garbled before the port", "zz\x01\r\n" + chosen, 4000, false},
        {"cut after the port's key", "q\x01\r\n" + chosen.left(chosen.indexOf("listenPort") + 12), 3762, false},
        {"no port in the port pair",
         "q\x01\r\n" + chosen.left(chosen.indexOf("listenPort") + 12) + "i70000\r\nlistenPort\r\ni0\r\n", 3762, false},
        {"whole", chosen, 4000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString file = QDir(folder.path()).filePath("networking");
        testutil::writeFile(file, c.text);
        platform::FakeDesktop desktop;
        desktop.choiceAnswers = {1};
        platform::Services services = platform::Services::real();
        services.desktop = &desktop;
        platform::ServicesScope scope(services);
        auto net = KVnetworking::make(folder.path());
        EXPECT_EQ(net->get("listenPort").toInt(), c.listenPort);
        EXPECT_EQ(net->len(), 19);
        const QString aside = QDir(folder.path()).filePath("networking.unreadable");
        if (c.passKept) {
            EXPECT_EQ(net->get("netPass").toString(), "our grapes");
            EXPECT_EQ(net->get("controlSenders").toString(), "Admin");
            EXPECT_FALSE(QFileInfo::exists(aside));
            EXPECT_TRUE(desktop.alerts.isEmpty());
            continue;
        }
        EXPECT_EQ(readFile(aside), c.text);
        EXPECT_EQ(settingstest::fileMode(file), 0600);
        EXPECT_EQ(net->get("netPass").toString(), "lemontig");
        // The pass phrase was lost: the user chooses (here the built-in one).
        EXPECT_TRUE(desktop.alerts.isEmpty());
        ASSERT_EQ(desktop.choices.size(), 1);
        EXPECT_EQ(desktop.choices.front(), QString::fromUtf8("2:Your networking settings could not be read.:"
                                                             "Enter Pass Phrase\u2026|Use Built-in Phrase"));
        EXPECT_FALSE(net->passPhraseUnconfirmed());
        // What the file holds now is what the copy runs with.
        auto again = KVnetworking::make(folder.path());
        EXPECT_EQ(again->get("listenPort").toInt(), c.listenPort);
        EXPECT_EQ(desktop.choices.size(), 1);
        EXPECT_TRUE(desktop.alerts.isEmpty());
    }
}

// A damaged file that lost the pass phrase leaves the copy on the built-in
// one only on the user's word: the choice confirms it or asks for another;
// without an answer nothing is stored and the next start asks again.
TEST_F(SettingsTest, ADamagedNetworkingFileWaitsForTheUsersPassPhrase) {
    const QByteArray chosen = storeText({{"listenPort", "i4000"}, {"netPass", "sBlue Harbor"}});
    const QByteArray cut = chosen.left(chosen.indexOf("Blue") + 2);
    struct Case {
        const char* name;
        std::deque<int> choices;
        std::deque<std::optional<QString>> texts;
        const char* phrase;  // none: unconfirmed
        int prompts;
    };
    const std::vector<Case> cases = {
        {"the built-in phrase kept", {1}, {}, "lemontig", 0},
        {"the office's phrase entered", {0}, {QStringLiteral("Blue Harbor")}, "Blue Harbor", 1},
        {"the prompt cancelled, then the built-in phrase", {0, 1}, {std::nullopt}, "lemontig", 1},
        {"nothing typed, then a phrase", {0, 0}, {QString(), QStringLiteral("Red Door")}, "Red Door", 2},
        {"no answer", {}, {}, nullptr, 0},
        {"the prompt cancelled, then no answer", {0}, {std::nullopt}, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString file = QDir(folder.path()).filePath("networking");
        const QString aside = QDir(folder.path()).filePath("networking.unreadable");
        testutil::writeFile(file, cut);
        platform::FakeDesktop desktop;
        desktop.choiceAnswers = c.choices;
        desktop.textAnswers = c.texts;
        platform::Services services = platform::Services::real();
        services.desktop = &desktop;
        platform::ServicesScope scope(services);
        auto net = KVnetworking::make(folder.path());
        EXPECT_EQ(desktop.prompts.size(), c.prompts);
        for (const QString& p : desktop.prompts) EXPECT_TRUE(p.endsWith(":secret")) << p.toStdString();
        EXPECT_EQ(net->get("listenPort").toInt(), 4000);
        EXPECT_EQ(readFile(aside), cut);
        EXPECT_FALSE(log.has("Blue Harbor"));
        EXPECT_FALSE(log.has("Red Door"));
        if (c.phrase) {
            EXPECT_FALSE(net->passPhraseUnconfirmed());
            EXPECT_EQ(net->get("netPass").toString(), c.phrase);
            auto again = KVnetworking::make(folder.path());
            EXPECT_EQ(again->get("netPass").toString(), c.phrase);
            EXPECT_EQ(again->get("listenPort").toInt(), 4000);
            continue;
        }
        // Nothing written over the damaged file: the next start finds it
        // again, asks again, and keeps the one copy aside.
        EXPECT_TRUE(net->passPhraseUnconfirmed());
        EXPECT_EQ(readFile(file), cut);
        const auto asked = desktop.choices.size();
        desktop.choiceAnswers = {1};
        auto again = KVnetworking::make(folder.path());
        EXPECT_EQ(desktop.choices.size(), asked + 1);
        EXPECT_FALSE(again->passPhraseUnconfirmed());
        EXPECT_EQ(again->get("netPass").toString(), "lemontig");
        EXPECT_EQ(again->get("listenPort").toInt(), 4000);
        EXPECT_FALSE(QFileInfo::exists(aside + " 2"));
        EXPECT_EQ(readFile(aside), cut);
    }
}

// A damaged file whose pass phrase was read whole asks nothing: the alert says what went back.
TEST_F(SettingsTest, ADamagedNetworkingFileWithItsPassPhraseOnlyTells) {
    const QByteArray chosen = storeText({{"netPass", "sBlue Harbor"}, {"controlSenders", "sAdmin"}});
    QTemporaryDir folder;
    const QString file = QDir(folder.path()).filePath("networking");
    testutil::writeFile(file, chosen.left(chosen.indexOf("Admin") - 3));
    platform::FakeDesktop desktop;
    platform::Services services = platform::Services::real();
    services.desktop = &desktop;
    platform::ServicesScope scope(services);
    auto net = KVnetworking::make(folder.path());
    EXPECT_TRUE(desktop.choices.isEmpty());
    EXPECT_EQ(desktop.alerts, QStringList{"2:Your networking settings could not be read."});
    EXPECT_FALSE(net->passPhraseUnconfirmed());
    EXPECT_EQ(KVnetworking::make(folder.path())->get("netPass").toString(), "Blue Harbor");
}

// The address set as "address=number" texts in order.
QStringList addresses(const std::optional<Dictionary>& d) {
    QStringList out;
    if (!d) return {QStringLiteral("none")};
    for (int i = 0; i < d->size(); ++i) out << d->keyAt(i) + "=" + d->valueAt(i).toString();
    return out;
}

}  // namespace

TEST_F(SettingsTest, FreshNetworkingGoldenBytesAndPrivate) {
    storetest::WriteCounter writes;
    auto net = KVnetworking::make(dir.path());
    const QString file = dir.filePath("networking");
    EXPECT_EQ(net->file, file);
    EXPECT_EQ(net->len(), 19);
    EXPECT_EQ(visible(readFile(file)), visible(freshNetworking()));
    EXPECT_EQ(settingstest::fileMode(file), 0600);
    EXPECT_EQ(writes.count(file), 1);
    KVnetworking::make(dir.path());
    EXPECT_EQ(writes.count(file), 1);
}

TEST_F(SettingsTest, ExistingNetworkingFileMadePrivateAndKept) {
    const QString file = dir.filePath("networking");
    testutil::writeFile(file, storeText({{"netPass", "sour phrase"}, {"scheduleScanTimeUnit", "i1"}}));
    platform::fileio::setPermissions(file, 0644);
    auto net = KVnetworking::make(dir.path());
    EXPECT_EQ(settingstest::fileMode(file), 0600);
    EXPECT_EQ(net->get("netPass").toString(), "our phrase");
    EXPECT_EQ(net->get("scheduleScanTimeUnit").toInt(), 1);
    EXPECT_EQ(net->len(), 20);
    EXPECT_FALSE(log.has("our phrase"));

    // Already private and complete: opened without a write.
    platform::fileio::setPermissions(file, 0644);
    storetest::WriteCounter writes;
    KVnetworking::make(dir.path());
    EXPECT_EQ(writes.count(file), 0);
    EXPECT_EQ(settingstest::fileMode(file), 0600);
}

TEST(KVnetworkingRanges, ParsingTheStoredRangeList) {
    EXPECT_FALSE(IPscanSettings::getIPscanningRanges(QString()).has_value());

    auto two = IPscanSettings::getIPscanningRanges("10.0.0.1-3:3762:t=A,10.0.0.2-5:3762:f=B");
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[0].serialize(), "10.0.0.1-3:3762:t=A");
    EXPECT_EQ((*two)[1].serialize(), "10.0.0.2-5:3762:f=B");

    // A comma in a comment cuts it; the rest is no range and is skipped, as
    // are empty pieces and a trailing comma.
    auto cut = IPscanSettings::getIPscanningRanges("10.0.0.1-3:3762:t=Office, 2nd floor,,10.0.1.1-2:4000:f=X,");
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->size(), 2u);
    EXPECT_EQ((*cut)[0].userComment, "Office");
    EXPECT_EQ((*cut)[1].port, 4000);
    EXPECT_FALSE((*cut)[1].active);

    // Written back joined by "," the text is the same, in the same order.
    const QString text = "192.168.1.1-254:3762:t=Office,10.0.0.5-9:3762:f=Lab";
    QStringList back;
    const auto parsed = IPscanSettings::getIPscanningRanges(text);
    ASSERT_TRUE(parsed);
    for (const IPscanRange& r : *parsed) back << r.serialize();
    EXPECT_EQ(back.join(','), text);

    // Text that holds no range at all gives an empty list, not none.
    auto nothing = IPscanSettings::getIPscanningRanges("junk");
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->empty());
}

TEST_F(SettingsTest, AddressSetOfTheStoredRanges) {
    auto net = KVnetworking::make(dir.path());
    // The addresses the scanner takes from the store, up to its cap and one more.
    auto stored = [&net] {
        return IPscanSettings::fromStore(*net).getScanningRangesIPlist(RLnetworkScanner::kMaxScanAddresses + 1);
    };
    EXPECT_FALSE(IPscanSettings::getIPscanningRanges(net->get("IPscanningRangeList").toString()).has_value());
    EXPECT_EQ(addresses(stored()), QStringList{"none"});

    struct Case {
        const char* list;
        QStringList expected;
    } cases[] = {
        {"10.0.0.1-3:3762:t=A,10.0.0.2-5:3762:f=B", {"10.0.0.1=0", "10.0.0.2=1", "10.0.0.3=2"}},
        {"10.0.0.1-2:3762:t=A,10.0.0.2-3:3762:t=B", {"10.0.0.1=0", "10.0.0.2=1", "10.0.0.3=2"}},
        // An empty end reads as 0: nothing from a start above 0, one address from 0.
        {"10.0.0.4-:3762:t=A,10.0.0.0-:3762:t=B", {"10.0.0.0=0"}},
        // A start above its end adds nothing.
        {"10.0.0.9-3:3762:t=A", {}},
        // Address groups above 255 name no address.
        {"300.1.1.1-3:3762:t=A,10.0.256.1-2:3762:t=B,10.0.0.7-7:3762:t=C", {"10.0.0.7=0"}},
    };
    for (const Case& c : cases) {
        net->set("IPscanningRangeList", Value(c.list));
        EXPECT_EQ(addresses(stored()), c.expected) << c.list;
    }

    // A huge end stops at host 255.
    net->set("IPscanningRangeList", Value("10.0.0.1-99999999:3762:t=A"));
    auto big = stored();
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size(), 255);
    EXPECT_EQ(big->keyAt(254), "10.0.0.255");

    // Many ranges stop at the scanner's cap (one over, so it can tell the list was cut).
    QStringList many;
    for (int i = 0; i < 40; ++i) many << QStringLiteral("10.0.%1.0-255:3762:t=R").arg(i);
    net->set("IPscanningRangeList", Value(many.join(',')));
    auto capped = stored();
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->size(), RLnetworkScanner::kMaxScanAddresses + 1);
}

TEST_F(SettingsTest, ScanSettingsForTheMessenger) {
    auto net = KVnetworking::make(dir.path());
    IPscanSettings s = IPscanSettings::fromStore(*net);
    EXPECT_FALSE(s.IPscanningActive);
    EXPECT_EQ(s.IPscanningTimeout, 2);
    EXPECT_EQ(s.IPscanningMaxConnections, 50);
    EXPECT_FALSE(s.IPscanningRangeList.has_value());

    net->set("IPscanningActive", Value(true));
    net->set("IPscanningTimeout", Value(int32_t(5)));
    net->set("IPscanningMaxConnections", Value("lots"));  // of the wrong kind: the default
    net->set("IPscanningRangeList", Value("10.0.0.1-2:3762:t=A"));
    s = IPscanSettings::fromStore(*net);
    EXPECT_TRUE(s.IPscanningActive);
    EXPECT_EQ(s.IPscanningTimeout, 5);
    EXPECT_EQ(s.IPscanningMaxConnections, 50);
    ASSERT_TRUE(s.IPscanningRangeList);
    EXPECT_EQ(addresses(s.getScanningRangesIPlist(100)), (QStringList{"10.0.0.1=0", "10.0.0.2=1"}));

    // The messenger's source follows the store, and gives the defaults once it is gone.
    auto source = IPscanSettings::sourceOf(net);
    EXPECT_EQ(source().IPscanningTimeout, 5);
    net->set("IPscanningTimeout", Value(int32_t(7)));
    EXPECT_EQ(source().IPscanningTimeout, 7);
    net.reset();
    EXPECT_EQ(source().IPscanningTimeout, 2);
    EXPECT_FALSE(source().IPscanningActive);
}

TEST_F(SettingsTest, NetworkingRules) {
    const settingRules& r = KVnetworking::rules();
    aHash d;
    KVnetworking::getDefaults(d);
    ASSERT_EQ(d.len(), KVnetworking::keyCount);
    EXPECT_EQ(d.nthKey(18), "controlSenders");
    for (int i = 0; i < d.len(); ++i) EXPECT_TRUE(r.accepts(d.nthKey(i), d.nthValue(i))) << d.nthKey(i).toStdString();
    EXPECT_FALSE(r.accepts("maxHops", Value(int32_t(0))));
    EXPECT_FALSE(r.accepts("maxHops", Value(int32_t(1000))));
    EXPECT_FALSE(r.accepts("listenPort", Value(int32_t(80))));
    EXPECT_FALSE(r.accepts("listenPort", Value(int32_t(70000))));
    EXPECT_FALSE(r.accepts("server", Value("true")));
    EXPECT_TRUE(r.accepts("scheduleScanTimeUnit", Value(int32_t(2))));
    EXPECT_FALSE(r.accepts("scheduleScanTimeUnit", Value(int32_t(3))));
}

namespace {

// The office's control senders: the last "controlSenders" line of its file
// (names as written, trimmed), notes and other keys skipped.
TEST(KVnetworkingOffice, TheOfficeFilesLine) {
    const struct {
        const char* text;
        const char* names;
    } cases[] = {
        {"", ""},
        {"# controlSenders = Nobody\n", ""},
        {"controlSenders = Office Admin; Server\n", "Office Admin; Server"},
        {"netPass = x\r\nCONTROLSENDERS=Adm\r\n", "Adm"},
        {"controlSenders = Old\ncontrolSenders = New\n", "New"},
        {"controlSenders\n= Adm\n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KVnetworking::officeControlSendersIn(c.text), QString::fromUtf8(c.names)) << c.text;
}

// The file is found under the system-wide configuration folders in their
// order, never in the user's own.
TEST(KVnetworkingOffice, FoundInTheSystemFoldersOnly) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QByteArray oldDirs = qgetenv("XDG_CONFIG_DIRS"), oldHome = qgetenv("XDG_CONFIG_HOME");
    auto write = [&](const QString& folder, const QByteArray& text) {
        ASSERT_TRUE(QDir().mkpath(root.filePath(folder + "/Kavimo")));
        testutil::writeFile(root.filePath(folder + "/Kavimo/networking.conf"), text);
    };
    write("home", "controlSenders = Me Myself\n");
    qputenv("XDG_CONFIG_HOME", root.filePath("home").toUtf8());
    qputenv("XDG_CONFIG_DIRS", (root.filePath("first") + ":" + root.filePath("second")).toUtf8());
    EXPECT_EQ(KVnetworking::officeControlSenders(), "");
    write("second", "controlSenders = Later\n");
    EXPECT_EQ(KVnetworking::officeControlSenders(), "Later");
    write("first", "controlSenders = Office Admin\n");
    EXPECT_EQ(KVnetworking::officeControlSenders(), "Office Admin");
    qputenv("XDG_CONFIG_DIRS", oldDirs);
    qputenv("XDG_CONFIG_HOME", oldHome);
}

}  // namespace
