// The networking dialog over the real networking and general settings: the
// view of the defaults, the server box rule, the port check, the scan list,
// the server-mail advice and Factory Defaults.
#include <QTest>

#include "editing/editfieldundoablekeychecker.h"
#include "node/rlstuff.h"
#include "platform/localnetwork.h"
#include "prefsfixture.h"
#include "prefswindows/windownetworking.h"

using namespace prefstest;

namespace {

// Known users flagged "s" with their addresses, on a fixed local network.
class fakeNetworkFacts : public networkingFacts {
public:
    // Counts how often it is asked. The names come back in the map's sorted order.
    QStringList serverNames() override {
        asked++;
        return servers.keys();
    }
    // A name that is not in the map gives an empty string.
    QString addressOf(const QString& name) override { return servers.value(name); }
    bool isAddressInMySubnet(const QString& ip) override {
        return RLstuff::sameSubnet(ip, local.defaultAddress(), local.subnetMask());
    }
    bool noBonjour() override { return bonjourFailed; }
    QMap<QString, QString> servers;
    platform::FakeLocalNetwork local;  // 192.168.1.10/24
    bool bonjourFailed = false;
    int asked = 0;
};

class scriptedScanList : public ipScanListOpener {
public:
    // Declining leaves the caller's three values alone. Accepting gives 7 and 20, which differ
    // from the defaults of 2 and 50, so that a value taken over can be told from one left as it
    // was.
    bool init(QString& list, int32_t& timeout, int32_t& maxConnections) override {
        calls++;
        if (!answer) return false;
        list = newList;
        timeout = 7;
        maxConnections = 20;
        return true;
    }
    int calls = 0;
    bool answer = true;
    QString newList = "10.0.0.1-10.0.0.9";
};

class NetworkingTest : public PrefsTest {
protected:
    // The base opens the stores and puts them into services; the two fakes are then added by
    // pointer. They are members of the fixture, so they last as long as the test does.
    void SetUp() override {
        PrefsTest::SetUp();
        services.network = &facts;
        services.scanListEditor = &scanList;
    }
    // The dialog takes its view from the stores when it is made, so a test sets stored values and
    // facts before calling this. The window is made active so that focus and typed keys reach its
    // controls.
    std::unique_ptr<windowNetworking> open() {
        auto w = windowNetworking::make(services);
        w->show();
        QApplication::setActiveWindow(w.get());
        return w;
    }
    fakeNetworkFacts facts;
    scriptedScanList scanList;
};

TEST_F(NetworkingTest, DefaultsView) {
    auto w = open();
    EXPECT_EQ(w->listenPort_txt->text(), "3762");
    EXPECT_TRUE(w->useUDPscanning_chk->isChecked());
    EXPECT_TRUE(w->Bonjour_chk->isChecked());
    EXPECT_FALSE(w->useIPscanning_chk->isChecked());
    EXPECT_FALSE(w->editScanList_but->isEnabled());
    EXPECT_FALSE(w->server_chk->isChecked());
    EXPECT_TRUE(w->server_chk->isEnabled());
    EXPECT_TRUE(w->directToServer_chk->isVisible());
    EXPECT_FALSE(w->saveOnServer_chk->isVisible());
    // Filling the controls from the stores must not count as a change by the user.
    EXPECT_EQ(w->changes.len(), 0);
    EXPECT_EQ(w->IPscanTimeout, 2);
    EXPECT_EQ(w->IPscanMaxConn, 50);
    saveScreenshot(*w, "networking");
    EXPECT_EQ(testutil::unnamedControls(w.get()), "");
}

TEST_F(NetworkingTest, ServerBoxRule) {
    // serverMode is the stored setting, servers the known servers with their addresses, and
    // enabled whether the server box may be clicked.
    struct Case {
        const char* name;
        bool serverMode;
        QMap<QString, QString> servers;
        bool enabled;
    };
    const Case cases[] = {
        {"NoServerKnown", false, {}, true},
        {"ServerOnMySubnet", false, {{"Ann", "10.1.1.1"}, {"Bob", "192.168.1.77"}}, false},
        {"ServerElsewhere", false, {{"Ann", "192.168.2.5"}}, true},
        {"ServerModeOnAlwaysEnabled", true, {{"Bob", "192.168.1.77"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        networking->set_("server", Value(c.serverMode));
        facts.servers = c.servers;
        auto w = open();
        EXPECT_EQ(w->server_chk->isEnabled(), c.enabled);
        EXPECT_EQ(w->server_chk->isChecked(), c.serverMode);
        // The two boxes take turns: one shows in server mode, the other outside it.
        EXPECT_EQ(w->saveOnServer_chk->isVisible(), c.serverMode);
        EXPECT_EQ(w->directToServer_chk->isVisible(), !c.serverMode);
        EXPECT_EQ(w->changes.len(), 0);
        if (c.serverMode) saveScreenshot(*w, "networking_server");
    }
}

TEST_F(NetworkingTest, BadPortsAreRefusedAndNothingApplied) {
    // 1023 and 65536 lie just outside the accepted range, 99999999999 does not fit in 32 bits, and
    // the last entry leaves the field empty.
    for (const char* port : {"80", "1023", "65536", "99999999999", ""}) {
        SCOPED_TRACE(port);
        desktop.alerts.clear();
        auto w = open();
        w->useUDPscanning_chk->click();
        // The old port is deleted with a key of its own, because typing the empty entry would
        // leave it standing.
        w->listenPort_txt->selectAll();
        QTest::keyClick(w->listenPort_txt, Qt::Key_Backspace);
        QTest::keyClicks(w->listenPort_txt, port);
        w->ok_but->click();
        EXPECT_EQ(desktop.alerts, QStringList({"2:Invalid Port Number"}));
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->ok_but->isEnabled());
        // The check box and the port both stay recorded, so the user can correct the port and
        // press OK again. Neither store is saved and no notice goes out.
        EXPECT_EQ(w->changes.len(), 2);
        EXPECT_EQ(networking->saves, 0);
        EXPECT_EQ(prefs->saves, 0);
        EXPECT_TRUE(listener->keys.isEmpty());
    }
}

TEST_F(NetworkingTest, OkThatCouldNotSaveKeepsTheDialogAndItsChangesAndSaysSo) {
    networking->unwritable = true;
    auto w = open();
    w->useUDPscanning_chk->click();
    w->ok_but->click();
    EXPECT_EQ(desktop.alerts, QStringList({"2:The networking settings could not be saved."}));
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->ok_but->isEnabled());
    // The change is kept after the failed save, so the second OK stores it without any new input
    // and without a second alert.
    EXPECT_EQ(w->changes.len(), 1);
    networking->unwritable = false;
    w->ok_but->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(desktop.alerts.size(), 1);
}

TEST_F(NetworkingTest, GoodPortsPassAndAreStoredAsWholeNumbers) {
    // 1024 and 65535 are the two ends of the accepted range and both pass. 4000 comes last because
    // the file is read after the loop.
    for (const char* port : {"1024", "65535", "4000"}) {
        SCOPED_TRACE(port);
        listener->keys.clear();
        auto w = open();
        w->listenPort_txt->selectAll();
        QTest::keyClick(w->listenPort_txt, Qt::Key_Backspace);
        QTest::keyClicks(w->listenPort_txt, port);
        w->ok_but->click();
        EXPECT_FALSE(w->isVisible());
        // Only the port was edited, so only its key is told.
        EXPECT_EQ(listener->keys, QStringList({"listenPort"}));
        // The kind the key has, which the running program takes.
        EXPECT_EQ(networking->get("listenPort").kind(), Value::Integer);
        EXPECT_TRUE(KVnetworking::rules().kindMatches("listenPort", networking->get("listenPort")));
    }
    EXPECT_TRUE(testutil::readFile(networking->file).contains("listenPort\r\ni4000\r\n"));
    EXPECT_EQ(prefs->saves, 3);  // the empty general change set only saves
}

TEST_F(NetworkingTest, StoredBadPortMustBeCorrectedBeforeAnyChange) {
    // OK checks the port even if the user touched only another control: the stored 80 is below
    // 1024, so the Bonjour change is held back too.
    networking->set_("listenPort", Value(int32_t(80)));
    auto w = open();
    w->Bonjour_chk->click();
    w->ok_but->click();
    EXPECT_EQ(networking->saves, 0);
    EXPECT_EQ(desktop.alerts.size(), 1);
}

TEST_F(NetworkingTest, ScanListEditor) {
    auto w = open();
    scanList.answer = false;
    // Ticking the box while there is no list opens the editor. When the editor is declined, the
    // box stays ticked and no list is recorded.
    w->useIPscanning_chk->click();
    EXPECT_EQ(scanList.calls, 1);
    EXPECT_TRUE(w->useIPscanning_chk->isChecked());
    EXPECT_TRUE(w->editScanList_but->isEnabled());
    EXPECT_FALSE(w->changes.defined("IPscanningRangeList"));
    scanList.answer = true;
    w->editScanList_but->click();
    EXPECT_EQ(w->IPscanRangeList, "10.0.0.1-10.0.0.9");
    EXPECT_EQ(w->changes.get("IPscanningTimeout").toInt(), 7);
    EXPECT_EQ(w->changes.get("IPscanningMaxConnections").toInt(), 20);
    // With a list, ticking the box does not open the editor.
    w->useIPscanning_chk->click();
    w->useIPscanning_chk->click();
    EXPECT_EQ(scanList.calls, 2);
    w->ok_but->click();
    EXPECT_EQ(networking->get("IPscanningRangeList").toString(), "10.0.0.1-10.0.0.9");
    EXPECT_TRUE(networking->get("IPscanningActive").toBool());
}

TEST_F(NetworkingTest, SaveOnServerAdviceAndGeneralChanges) {
    // Set before the dialog opens, since the box for saving on the server shows only in server
    // mode.
    networking->set_("server", Value(true));
    auto w = open();
    // The first click records serverAutoDelete as false and brings up the advice; the second
    // records it as true.
    w->saveOnServer_chk->click();
    ASSERT_EQ(desktop.alerts.size(), 1);
    EXPECT_TRUE(desktop.alerts[0].contains("one month.  Please adjust"));
    EXPECT_FALSE(w->changes.get("serverAutoDelete").toBool());
    w->saveOnServer_chk->click();
    EXPECT_TRUE(w->changes.get("serverAutoDelete").toBool());
    // The two general settings noted with the advice stay noted after the box is clicked back, and
    // OK stores them.
    EXPECT_EQ(w->prefChanges.len(), 2);
    w->ok_but->click();
    EXPECT_EQ(prefs->get("sentMailOptions").toInt(), 720);
    EXPECT_FALSE(prefs->get("firstAutoDelete").toBool());
    // Each store is saved once by OK, however many of its keys changed.
    EXPECT_EQ(networking->saves, 1);
    EXPECT_EQ(prefs->saves, 1);
}

TEST_F(NetworkingTest, FactoryDefaultsWriteEighteenKeysAndKeepControlSenders) {
    networking->set_("controlSenders", Value("Ann"));
    networking->set_("netPass", Value("our own phrase"));
    networking->set_("server", Value(true));
    auto w = open();
    // Puts two general changes in place first, to show that Factory Defaults replaces the
    // networking values but keeps these.
    w->saveOnServer_chk->click();
    w->factory_but->click();
    EXPECT_FALSE(w->server_chk->isChecked());
    EXPECT_TRUE(w->directToServer_chk->isVisible());
    EXPECT_FALSE(w->saveOnServer_chk->isVisible());
    // The 18 keys do not include controlSenders, so the stored "Ann" is still there after OK.
    EXPECT_EQ(w->changes.len(), 18);
    EXPECT_FALSE(w->changes.defined("controlSenders"));
    EXPECT_EQ(w->prefChanges.len(), 2);
    listener->keys.clear();
    w->ok_but->click();
    // The networking keys first (each told once), then the two general keys.
    aHash defaults;
    windowNetworking::networkingDefaults(defaults);
    QStringList want;
    // The expected order is read from the defaults themselves, so the notices must follow the
    // order of that table.
    for (int i = 0; i < defaults.len(); ++i) want << defaults.nthKey(i);
    EXPECT_EQ(listener->keys.mid(0, 18), want);
    EXPECT_EQ(listener->keys.mid(18), QStringList({"sentMailOptions", "firstAutoDelete"}));
    EXPECT_EQ(networking->saves, 1);
    EXPECT_EQ(networking->get("controlSenders").toString(), "Ann");
    EXPECT_EQ(networking->get("netPass").toString(), "lemontig");
    EXPECT_FALSE(networking->get("server").toBool());
}

TEST_F(NetworkingTest, CancelWritesNothing) {
    auto w = open();
    w->factory_but->click();
    // Even a full set of recorded defaults is dropped: no save and no notice.
    w->cancel_but->click();
    EXPECT_EQ(networking->saves, 0);
    EXPECT_EQ(prefs->saves, 0);
    EXPECT_TRUE(listener->keys.isEmpty());
}

TEST_F(NetworkingTest, BonjourBoxOffWhenBonjourFailed) {
    facts.bonjourFailed = true;
    auto w = open();
    EXPECT_FALSE(w->Bonjour_chk->isEnabled());
    // The box can't be clicked, but it still shows the stored setting.
    EXPECT_TRUE(w->Bonjour_chk->isChecked());
}

}  // namespace

namespace {

// The control senders' field shows the stored names and records what is
// typed, trimmed and joined by ";"; OK stores it with the rest; Factory
// Defaults leave it; Cancel drops it.
TEST_F(NetworkingTest, TheControlSendersFieldEditsWhomThisCopyTrusts) {
    networking->set_("controlSenders", Value("Ann"));
    auto w = open();
    EXPECT_EQ(w->controlSenders_txt->text(), "Ann");
    EXPECT_EQ(w->changes.len(), 0);
    EXPECT_EQ(testutil::unnamedControls(w.get()), "");
    w->controlSenders_txt->selectAll();
    // The text is cut at the semicolons, the pieces are trimmed and the empty ones dropped; the
    // blank inside "Office Admin" stays.
    QTest::keyClicks(w->controlSenders_txt, " Office Admin ;; Server;");
    EXPECT_EQ(w->changes.get("controlSenders").toString(), "Office Admin;Server");
    w->factory_but->click();
    // The field keeps what was typed, blanks and spare semicolons included; only the recorded
    // value is tidied.
    EXPECT_EQ(w->controlSenders_txt->text(), " Office Admin ;; Server;");
    EXPECT_EQ(w->changes.get("controlSenders").toString(), "Office Admin;Server");  // what was typed stays
    // The 18 defaults and the senders typed before.
    EXPECT_EQ(w->changes.len(), 19);
    w->controlSenders_txt->selectAll();
    // Typing over the field replaces the value recorded earlier, so OK stores this one name.
    QTest::keyClicks(w->controlSenders_txt, "Office Admin");
    listener->keys.clear();
    w->ok_but->click();
    EXPECT_EQ(networking->get("controlSenders").toString(), "Office Admin");
    EXPECT_TRUE(listener->keys.contains("controlSenders"));

    // A second dialog shows what the first one stored, and its own edit is then cancelled.
    auto again = open();
    EXPECT_EQ(again->controlSenders_txt->text(), "Office Admin");
    again->controlSenders_txt->clear();
    QTest::keyClicks(again->controlSenders_txt, "Eve");
    again->cancel_but->click();
    EXPECT_EQ(networking->get("controlSenders").toString(), "Office Admin");
}

// controlSendersText is static, so this needs no window or stores. Text with nothing but blanks
// and semicolons comes out empty.
TEST(NetworkingControlSenders, TextAsStored) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {" ; ;", ""}, {"Ann", "Ann"}, {" Ann ; Bob Smith ;", "Ann;Bob Smith"}, {"a;;b", "a;b"}};
    for (const auto& [typed, stored] : cases)
        EXPECT_EQ(windowNetworking::controlSendersText(typed), QString::fromUtf8(stored)) << typed;
}

}  // namespace

// The dialog's keys typed where the focus is, the port field (which refuses
// anything but digits) included: Return is OK, Escape is Cancel.
TEST_F(NetworkingTest, ReturnIsOkAndEscapeIsCancelWhereverTheFocusIs) {
    struct row {
        const char* what;
        bool inPortField;
        Qt::Key key;
        // Whether the typed port is expected to reach the store, which is so for OK and not for
        // Cancel.
        bool stored;
    };
    const row rows[]{
        {"Return in the port field", true, Qt::Key_Return, true},
        {"Enter in the port field", true, Qt::Key_Enter, true},
        {"Escape in the port field", true, Qt::Key_Escape, false},
        {"Return on a check box", false, Qt::Key_Return, true},
        {"Escape on a check box", false, Qt::Key_Escape, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        listener->keys.clear();
        auto w = open();
        w->listenPort_txt->selectAll();
        QTest::keyClick(w->listenPort_txt, Qt::Key_Backspace);
        // The second row types the port that the first row already stored, and OK is still
        // expected to tell its key.
        QTest::keyClicks(w->listenPort_txt, "4001");
        // The cast gives both branches of the choice one pointer type.
        QWidget* focus = r.inPortField ? static_cast<QWidget*>(w->listenPort_txt) : w->Bonjour_chk;
        focus->setFocus();
        QTest::keyClick(focus, r.key);
        // The dialog closes in every row, so only the notice for the port tells OK from Cancel.
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(listener->keys.contains("listenPort"), r.stored);
    }
}
