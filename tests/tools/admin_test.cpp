/*
 * Drives the administration window and its access code through their real widgets, with fakes
 * standing in for the messenger, desktop and clock. The window tests build on destFixture: users
 * go into its destination list, open() hands that list and the recording messenger to the window,
 * and the tests then compare widget states with what the messenger recorded. The code tests keep a
 * userIdentity in a temporary directory and open a second one on the same paths to see what was
 * really stored. Pauses after wrong codes pass in fake time, so nothing sleeps.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTextLayout>

#include "common/testutil.h"
#include "destfixture.h"
#include "foundation/hash.h"
#include "settings/useridentity.h"
#include "tools/windowadmin.h"
#include "toolstest.h"

using tools::adminAccess;
using tools::WindowAdmin;
using tools::windowAdminPrivileges;

namespace {

// The two callbacks given to the window capture this fixture, so a window must not outlive it.
// Tests hold windows in locals, which end before TearDown() drops the list.
class AdminTest : public toolstest::destFixture {
protected:
    std::unique_ptr<WindowAdmin> open() {
        return std::make_unique<WindowAdmin>(WindowAdmin::services{list, prefs, messenger, desk.fake,
                                                                   [this] { return quitting; }, [this] { ++closes; }});
    }
    // A kind that isn't in the pop-up makes findText() return -1. The assertion then leaves only
    // this helper, and the calling test runs on with the old choice.
    void choose(WindowAdmin& w, const QString& kind) {
        const int i = w.settingsChoice_pop->findText(kind);
        ASSERT_GE(i, 0) << kind.toStdString();
        w.settingsChoice_pop->setCurrentIndex(i);
    }
    // Sets every row one way or the other, so an empty list deselects all users. Names that aren't
    // in the list are ignored.
    void selectUsers(WindowAdmin& w, const QStringList& names) {
        for (int i = 0; i < w.dests_lb->count(); ++i)
            w.dests_lb->item(i)->setSelected(names.contains(w.dests_lb->item(i)->text()));
    }
    // Sums up both buttons in one string: a capital letter means enabled, a small one disabled,
    // and the word names the checked button. "ar replace" is both disabled with Add unchecked.
    QString radios(WindowAdmin& w) {
        return QString("%1%2 %3").arg(w.add_rdb->isEnabled() ? "A" : "a", w.replace_rdb->isEnabled() ? "R" : "r",
                                      w.add_rdb->isChecked() ? "add" : "replace");
    }
    std::shared_ptr<aHash> prefs = std::make_shared<aHash>();
    bool quitting = false;
    int closes = 0;
};

TEST_F(AdminTest, ProductListComesFromTheBuildsName) {
    EXPECT_EQ(QString(tools::productName), QStringLiteral("Kavimo"));
    // Letter case and a ".bin" ending don't matter, but a name with anything else added, such as
    // "Kavimo 5", has no kinds. A missing list and an empty one both count as 0 here.
    struct Case {
        const char* name;
        int entries;
    } cases[] = {{"Kavimo", 8},      {"KAVIMO", 8},   {"kavimo.bin", 8}, {"Rivolen", 8},
                 {"Tally Board", 4}, {"Kavimo 5", 0}, {"kvnode", 0}};
    for (const Case& c : cases) {
        const auto kinds = WindowAdmin::kindsFor(c.name);
        EXPECT_EQ(kinds ? int(kinds->size()) : 0, c.entries) << c.name;
    }
}

TEST_F(AdminTest, PopUpAndRadioButtonsFollowTheKind) {
    user("Ann", "on");
    auto w = open();
    EXPECT_EQ(w->settingsChoice_pop->count(), 8);
    EXPECT_EQ(w->settingsChoice_pop->currentText(), QStringLiteral("Settings Choices"));
    EXPECT_EQ(radios(*w), QStringLiteral("ar add"));
    EXPECT_FALSE(w->transmit_but->isEnabled());
    EXPECT_FALSE(w->clear_but->isEnabled());
    toolstest::showActive(w.get());
    toolstest::saveShot(w.get(), "admin_window");
    EXPECT_EQ(testutil::unnamedControls(w.get()), "");
    // The order of the steps matters because the checked button carries over. Templates still has
    // "add"; Networking disables both buttons and switches to "replace", and Groups then enables
    // them again but stays on "replace".
    struct Step {
        const char* kind;
        bool pickReplace;
        const char* radios;
    } steps[] = {
        {"Templates", false, "AR add"},       {"Networking", false, "ar replace"}, {"Groups", false, "AR replace"},
        {"AutoReplies", false, "AR replace"}, {"User list", false, "ar replace"},  {"Flickbacks", false, "AR replace"},
        {"Preferences", false, "ar replace"},
    };
    for (const Step& s : steps) {
        choose(*w, s.kind);
        // The "Settings Choices" entry goes away with the first real choice, so 8 entries become 7
        // and stay 7 for the later kinds.
        EXPECT_EQ(w->settingsChoice_pop->count(), 7) << s.kind;
        EXPECT_EQ(w->settingsChoice_pop->currentText(), QString(s.kind));
        EXPECT_EQ(radios(*w), QString(s.radios)) << s.kind;
        EXPECT_FALSE(w->transmit_but->isEnabled());  // no user chosen
        EXPECT_TRUE(w->clear_but->isEnabled());
    }
    EXPECT_EQ(w->settingsChoice_pop->findText("Settings Choices"), -1);
}

TEST_F(AdminTest, TransmitHandsTheKindAndBothFlagsToTheMessenger) {
    user("Ann", "on");
    user("Bob", "off");
    auto w = open();
    struct Case {
        const char* kind;
        bool replace;
        const char* sent;
    } cases[] = {
        {"Groups", false, "Groups|1|1|Ann;Bob"},
        {"Groups", true, "Groups|1|0|Ann;Bob"},
        {"Networking", false, "Networking|0|0|Ann;Bob"},
        {"User list", false, "User list|0|0|Ann;Bob"},
    };
    for (const Case& c : cases) {
        // "Networking" follows an "Add to" choice.
        choose(*w, "Flickbacks");
        // Add is checked before the kind changes, so the 0 in the third field for "Networking" and
        // "User list" has to come from choosing that kind, not from a button left on Replace by
        // the round before.
        w->add_rdb->setChecked(true);
        choose(*w, c.kind);
        if (c.replace) w->replace_rdb->setChecked(true);
        selectUsers(*w, {"Ann", "Bob"});
        ASSERT_TRUE(w->transmit_but->isEnabled());
        // Emptied before the click, so the comparison below also proves that one click sends
        // exactly one push.
        messenger.settings.clear();
        w->transmit_but->click();
        EXPECT_EQ(messenger.settings, QStringList{c.sent});
        EXPECT_EQ(w->settingsChoice_pop->currentText(), QStringLiteral("Settings Choices"));
        EXPECT_EQ(w->settingsChoice_pop->count(), 8);
        EXPECT_FALSE(w->add_rdb->isEnabled());
        EXPECT_FALSE(w->replace_rdb->isEnabled());
        EXPECT_FALSE(w->transmit_but->isEnabled());
        EXPECT_TRUE(w->clear_but->isEnabled());  // the users stay selected
        EXPECT_EQ(w->getCurrentDestsSelectionAsList(), (QStringList{"Ann", "Bob"}));
    }
    w->transmit_but_Action();  // with no kind nothing else guards it: the messenger decides
    // With no user selected nothing may reach the messenger, and the window beeps instead. The
    // beep count runs over the whole test, so 1 also shows that the earlier clicks and the call
    // without a kind were silent.
    selectUsers(*w, {});
    messenger.settings.clear();
    w->transmit_but_Action();
    EXPECT_TRUE(messenger.settings.isEmpty());
    EXPECT_EQ(desk.fake.beeps, 1);
}

TEST_F(AdminTest, ClearDropsUsersAndKindButKeepsTheRadioButtons) {
    user("Ann", "on");
    auto w = open();
    choose(*w, "Groups");
    w->replace_rdb->setChecked(true);
    selectUsers(*w, {"Ann"});
    w->clear_but->click();
    EXPECT_TRUE(w->getCurrentDestsSelectionAsList().isEmpty());
    EXPECT_EQ(w->settingsChoice_pop->currentText(), QStringLiteral("Settings Choices"));
    // Unlike Transmit, which disables both buttons, Clear leaves them enabled and on Replace
    // although no kind is chosen any more.
    EXPECT_EQ(radios(*w), QStringLiteral("AR replace"));
    EXPECT_FALSE(w->transmit_but->isEnabled());
    EXPECT_FALSE(w->clear_but->isEnabled());
}

TEST_F(AdminTest, ClosingTellsTheMainWindowUnlessQuitting) {
    auto w = open();
    w->show();
    w->close();
    EXPECT_EQ(closes, 1);
    // The window asks through the callback that reads this member. The count staying at 1 shows
    // that the second window closed without reporting it.
    quitting = true;
    auto q = open();
    q->show();
    q->close();
    EXPECT_EQ(closes, 1);
}

// ---- the administrator code ----

struct noPrompt : namePrompt {
    // Answers at once, so making an identity never waits for someone to type a name.
    bool askName(QString& name, const QString&) override {
        name = "Me";
        return true;
    }
};

class AdminCodeTest : public ::testing::Test {
protected:
    // Registrations made while the test runs end with it.
    SerializableStuff::ScopedRegistry serializers;
    void SetUp() override {
        QDir().mkpath(dir.filePath("Data"));
        identity = openIdentity();
    }
    // Each call makes a new identity on the same data folder and key file. What a second one
    // returns was therefore saved, not just held in memory by the first.
    userIdentityPtr openIdentity() {
        return userIdentity::make(dir.filePath("Data"), installationKey::keyFile(dir.filePath("config")), prompt,
                                  desk.fake);
    }
    platform::ScopedFakeClock clock;
    platform::ScopedFakeDesktop desk;
    QTemporaryDir dir;
    noPrompt prompt;
    userIdentityPtr identity;
};

// The alert without a code names the command to type: laid out as the
// alert's explanation wraps its text, at the widths an alert's text takes, the
// command stays whole on one line, the hyphens of its switch no place to break.
TEST(AdminCodeHint, TheCommandStaysOnOneLineOfTheExplanation) {
    const QString command = QStringLiteral("kavimo ") + QString::fromLatin1(tools::setAdminCodeSwitch);
    // A label lays its plain text out with each line end a line separator.
    QString text = adminAccess::noCodeExplanation;
    text.replace('\n', QChar::LineSeparator);
    for (const int width : {300, 420, 600}) {
        QTextLayout layout(text, QApplication::font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList lines;
        // createLine() gives an invalid line once the text is used up. Each line needs its width
        // before the next is created, since the width decides where the next one starts.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // A line's range can include the space or separator it ended at. Trimming removes it,
            // or the comparison with the bare command would fail.
            lines << text.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        // contains() compares whole entries, so the command must have a line to itself: sharing it
        // with other words fails just as being split does.
        EXPECT_TRUE(lines.contains(command)) << width << ": " << lines.join('|').toStdString();
    }
}

TEST_F(AdminCodeTest, TheSwitchStoresOnlyADigestReadFromTheInput) {
    QBuffer in;
    in.setData("Open Sesame\n");
    in.open(QIODevice::ReadOnly);
    QString error;
    EXPECT_EQ(tools::setAdminCode(*identity, in, error), 0);
    EXPECT_EQ(QString(tools::setAdminCodeSwitch), QStringLiteral("--set-admin-code"));
    auto reread = openIdentity();
    const QByteArray stored = reread->get("adminCode").textBytes();
    EXPECT_TRUE(stored.startsWith("$argon2id$"));
    EXPECT_FALSE(stored.contains("Sesame"));
    EXPECT_TRUE(reread->adminCodeMatches("Open Sesame"));
    // The code must match exactly: other letter case, a space at either end, nothing at all and a
    // mere beginning are all refused. The line end of the input was not made part of the code.
    for (const char* wrong : {"open sesame", " Open Sesame", "Open Sesame ", "", "Open"})
        EXPECT_FALSE(reread->adminCodeMatches(wrong)) << wrong;
    // A bare line end means an empty code. It is refused with result 1 and an error text, and must
    // not wipe the stored code.
    QBuffer empty;
    empty.setData("\n");
    empty.open(QIODevice::ReadOnly);
    EXPECT_EQ(tools::setAdminCode(*identity, empty, error), 1);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(openIdentity()->hasAdminCode());  // the old code stays
}

TEST_F(AdminCodeTest, WithoutACodeAdministrationSaysSoAndOpensNothing) {
    adminAccess access(*identity, desk.fake, clock.fake);
    int asked = 0;
    access.ask = [&](QWidget*) {
        ++asked;
        return true;
    };
    EXPECT_FALSE(access.administer(nullptr));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(desk.fake.alerts, QStringList{"1:" + adminAccess::noCodeMessage});
    // The same access object is used on, so the refusal for want of a code must not stick once a
    // code exists.
    identity->storeAdminCode("code");
    // Asked once per run: a refusal asks again, a success never again.
    bool answer = false;
    access.ask = [&](QWidget*) {
        ++asked;
        return answer;
    };
    EXPECT_FALSE(access.administer(nullptr));
    answer = true;
    EXPECT_TRUE(access.administer(nullptr));
    EXPECT_TRUE(access.administer(nullptr));
    EXPECT_TRUE(access.administer(nullptr));
    // Four calls since the code was stored, two questions: the refused one and the accepted one.
    // The last two calls got through on the earlier success.
    EXPECT_EQ(asked, 2);
}

TEST_F(AdminCodeTest, AWrongCodeKeepsTheDialogOpenWithADoublingPause) {
    identity->storeAdminCode("Secret");
    windowAdminPrivileges dialog([this](const QString& c) { return identity->adminCodeMatches(c); }, clock.fake);
    toolstest::showActive(&dialog);
    EXPECT_FALSE(dialog.ok_but->isEnabled());
    EXPECT_EQ(dialog.code_txt->echoMode(), QLineEdit::Password);
    dialog.code_txt->setText("secret");
    EXPECT_TRUE(dialog.ok_but->isEnabled());
    toolstest::saveShot(&dialog, "admin_code");
    EXPECT_EQ(testutil::unnamedControls(&dialog), "");
    // The pause doubles with each wrong try and stops growing at 8000, which is why the sixth try
    // expects the same pause as the fifth.
    const int64_t expected[] = {500, 1000, 2000, 4000, 8000, 8000};
    for (int64_t delay : expected) {
        dialog.ok_but->click();
        EXPECT_FALSE(dialog.ok);
        EXPECT_TRUE(dialog.isVisible());
        // The wrong code stays in the field fully selected, so typing replaces it.
        EXPECT_EQ(dialog.code_txt->selectedText(), dialog.code_txt->text());
        EXPECT_FALSE(dialog.ok_but->isEnabled());
        // Stops one short of the pause and then takes the last step, which pins the exact moment
        // OK is enabled again, not just that it is at some point.
        clock.fake.advance(delay - 1);
        EXPECT_FALSE(dialog.ok_but->isEnabled()) << delay;
        clock.fake.advance(1);
        EXPECT_TRUE(dialog.ok_but->isEnabled()) << delay;
    }
    // A leading space makes this a seventh wrong try, so the longest pause has to pass before the
    // right code can be entered.
    dialog.code_txt->setText(" Secret");
    dialog.ok_but->click();
    EXPECT_FALSE(dialog.ok);
    clock.fake.advance(8000);
    dialog.code_txt->setText("Secret");
    dialog.ok_but->click();
    EXPECT_TRUE(dialog.ok);
}

TEST_F(AdminCodeTest, InitReturnsWhetherTheCodeWasRight) {
    identity->storeAdminCode("Secret");
    windowAdminPrivileges dialog([this](const QString& c) { return identity->adminCodeMatches(c); }, clock.fake);
    // The steps are handed over before init() is called, because init() returns only with the
    // final answer and leaves the test no chance to click in between.
    toolstest::whenModal([&](QWidget*) {
        dialog.code_txt->setText("Secret");
        dialog.ok_but->click();
    });
    EXPECT_TRUE(dialog.init());
    // This check accepts any code, so a false result can only come from Cancel.
    windowAdminPrivileges cancelled([](const QString&) { return true; }, clock.fake);
    toolstest::whenModal([&](QWidget*) {
        cancelled.code_txt->setText("x");
        cancelled.cancel_but->click();
    });
    EXPECT_FALSE(cancelled.init());
}

}  // namespace

namespace {

// After Transmit the window says when the office's control senders don't
// name the administrator (a push then changes only the copies whose own
// settings name them); nothing when they do.
TEST_F(AdminTest, TransmitSaysWhenTheOfficeTrustsSomeoneElseOrNobody) {
    user("Ann", "on");
    // Separators and blanks alone count as no sender, like an empty setting. "Server; admin" gives
    // no note for "Admin", so names are compared without regard to letter case.
    const struct {
        const char* office;
        const char* note;  // a part of it; empty: no note
    } cases[] = {
        {"", "This office trusts nobody's control mail"},
        {" ; ", "This office trusts nobody's control mail"},
        {"Boss; Server", "The office trusts control mail from Boss; Server only"},
        {"Server; admin", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.office);
        WindowAdmin::services s{list, prefs, messenger, desk.fake, [] { return false; }, [] {}};
        s.myName = "Admin";
        s.officeControlSenders = c.office;
        WindowAdmin w(s);
        // A child widget counts as visible only while its window is shown. Without this the note
        // could never be seen as visible below.
        w.show();
        EXPECT_FALSE(w.trustNote_stxt->isVisible());
        choose(w, "Groups");
        selectUsers(w, {"Ann"});
        w.transmit_but->click();
        EXPECT_EQ(w.trustNote_stxt->isVisible(), *c.note != 0);
        // Every text contains the empty string, so for the row without a note only the visibility
        // check above says anything.
        EXPECT_TRUE(w.trustNote_stxt->text().contains(QString::fromUtf8(c.note)))
            << w.trustNote_stxt->text().toStdString();
        if (*c.note) {
            EXPECT_TRUE(w.trustNote_stxt->text().contains("Admin"));
        }
    }
}

}  // namespace
