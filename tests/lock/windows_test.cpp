// The lock's windows offscreen: the password prompt, the password notice, the
// name and password editor, the lock commands, and a lock and unlock of real
// windows with a message arriving meanwhile. Each window's picture is saved in
// the build folder.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>

#include "desk/apppictures.h"
#include "common/testutil.h"
#include "foundation/errors.h"
#include "lock/activationwatcher.h"
#include "lockwindows/lockcommands.h"
#include "lockwindows/windowenterpassword.h"
#include "lockwindows/windowneedpassword.h"
#include "lockfakes.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "settings/useridentity.h"

using namespace locktest;

namespace {

// Runs `act` on the modal window once it shows (polling the event loop).
void whenModal(std::function<void(QWidget*)> act, int tries = 500) {
    // Each try is a fresh 5 ms shot, so 500 tries give up after roughly 2.5 s. Giving up drops
    // `act` without a failure, which is why some tests also check a flag that `act` sets. The
    // lambda is mutable because it moves `act` on into the next try.
    QTimer::singleShot(5, [act = std::move(act), tries]() mutable {
        if (QWidget* w = QApplication::activeModalWidget(); w && w->isVisible()) {
            act(w);
            return;
        }
        if (tries > 0) whenModal(std::move(act), tries - 1);
    });
}

// The same digest serves as the stored password in the identity and as the hashing function handed
// to the editor.
QString digestOf(const QString& password) { return QString::fromLatin1(userIdentity::passwordDigest(password)); }

// The prompt's check of the text typed last has answered.
bool settled(const WindowEnterPassword& prompt) {
    // The wait keeps the event loop running, which lets the check's answer be delivered. It
    // returns false if no answer came within 60 s, so callers wrap it in an expectation.
    return QTest::qWaitFor([&] { return !prompt.checking(); }, 60000);
}

struct LockWindows : ::testing::Test {
    // Declared before the identity, because members are built in this order and the identity is
    // made from the folder's path.
    QTemporaryDir dir;
    std::shared_ptr<preferences> identity = makeIdentity(dir.path());
    // Qualified because locktest has a FakeDesktop of its own; this one collects the alert texts
    // that the editor tests read.
    platform::FakeDesktop desktop;
    platform::FakeClock clock;
    bool quitting = false;
    QStringList logged;
    // The two lambdas capture the fixture, so a prompt built from these services must not outlive
    // it.
    WindowEnterPassword::services promptServices() {
        return {desktop,
                clock,
                *identity,
                [this] { return quitting; },
                [this](const QString& s) { logged << s; },
                appPictures::logoBig()};
    }
};

// ---- the prompt

TEST_F(LockWindows, PromptEnablesOkOnlyForTheExactPassword) {
    const QString hash = digestOf("Secret");
    // Starts out true so that the check at the end can see the correct password clear it.
    identity->set("onLaunchOnce", Value(true));
    WindowEnterPassword prompt(promptServices());
    bool answered = false;
    // Armed before checkPassword is called, because that call stays in its modal loop until
    // something in here answers the prompt.
    whenModal([&](QWidget* w) {
        EXPECT_EQ(w, &prompt);
        EXPECT_EQ(prompt.windowTitle(), "Kavimo");
        EXPECT_FALSE(prompt.ok_but->isEnabled());
        for (const char* wrong : {"secret", "SECRET", "Secre", "Secret ", ""}) {
            prompt.password_txt->QLineEdit::setText(wrong);
            EXPECT_TRUE(settled(prompt));
            EXPECT_FALSE(prompt.ok_but->isEnabled()) << wrong;
        }
        // Return does nothing for a wrong text, even before its check answered.
        prompt.password_txt->QLineEdit::setText("secret");
        QTest::keyClick(prompt.password_txt, Qt::Key_Return);
        EXPECT_TRUE(settled(prompt));
        EXPECT_TRUE(prompt.isVisible());
        // The Control key held: the key goes nowhere (Ctrl+K would delete to the end).
        prompt.password_txt->QLineEdit::setText("Secret");
        EXPECT_TRUE(settled(prompt));
        EXPECT_TRUE(prompt.ok_but->isEnabled());
        // With the cursor at 0 a Ctrl+K that got through would delete all six characters, so the
        // unchanged text shows that the key was stopped.
        prompt.password_txt->setCursorPosition(0);
        QTest::keyClick(prompt.password_txt, Qt::Key_K, Qt::ControlModifier);
        EXPECT_EQ(prompt.password_txt->QLineEdit::text(), "Secret");
        // Select All alone goes through: it selects the typed text.
        QTest::keyClick(prompt.password_txt, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(prompt.password_txt->QLineEdit::text(), "Secret");
        EXPECT_EQ(prompt.password_txt->selectionStart(), 0);
        EXPECT_EQ(prompt.password_txt->selectionLength(), 6);
        screenshot(prompt, "WindowEnterPassword");
        EXPECT_EQ(testutil::unnamedControls(&prompt), "");
        QTest::keyClick(prompt.password_txt, Qt::Key_Return);
        answered = true;
    });
    EXPECT_TRUE(prompt.checkPassword(hash));
    EXPECT_TRUE(answered);
    // The field is emptied after a correct answer too, so the typed password doesn't wait there
    // for the next time the prompt opens.
    EXPECT_TRUE(prompt.password_txt->QLineEdit::text().isEmpty());
    EXPECT_FALSE(prompt.isVisible());
    // A correct password clears the launch lock in the file at once.
    auto reread = makeIdentity(dir.path());
    EXPECT_FALSE(reread->get("onLaunchOnce").toBool());
}

// Typing into the prompt never waits for the slow hash: the longest key,
// measured here, stays well under one check measured in the same run; only
// the newest text's answer sets OK.
TEST_F(LockWindows, TypingNeverWaitsForTheCheck) {
    const QString hash = digestOf("Secret");
    QElapsedTimer one;
    one.start();
    // One check run directly on this thread gives the yardstick for the key times below. It has to
    // succeed, or the time measured would not be that of a full match.
    ASSERT_TRUE(lock::passwordFits(hash, "Secret"));
    const qint64 check = one.nsecsElapsed();
    WindowEnterPassword prompt(promptServices());
    // Setting the hash and showing the prompt by hand replaces checkPassword, whose modal loop
    // would keep the test from typing and measuring in a straight line.
    prompt.thePassword = hash;
    prompt.show();
    QApplication::setActiveWindow(&prompt);
    prompt.password_txt->setFocus();
    // A key that waited for the check would take as long as one, every key:
    // the middle key is compared, so one key held up by a busy machine
    // doesn't decide.
    std::vector<qint64> keys;
    for (QChar c : QStringLiteral("Secret plan 13")) {
        QElapsedTimer key;
        key.start();
        QTest::keyClick(prompt.password_txt, c.toLatin1());
        keys.push_back(key.nsecsElapsed());
    }
    std::sort(keys.begin(), keys.end());
    // Fourteen keys are typed, so after sorting this is index 7, the eighth fastest.
    const qint64 middle = keys[keys.size() / 2];
    // Half a check is the limit: if one check takes 100 ms, the middle key must take less than 50
    // ms. Measuring both in the same run keeps the limit fair on slow and fast machines alike.
    EXPECT_LT(middle, check / 2) << "middle key " << middle / 1000 << " us, one check " << check / 1000 << " us";
    EXPECT_EQ(prompt.password_txt->QLineEdit::text(), "Secret plan 13");
    ASSERT_TRUE(settled(prompt));
    EXPECT_FALSE(prompt.ok_but->isEnabled());
    // Back to the password and on past it, quicker than the checks: the last text decides.
    for (int i = 0; i < 8; ++i) QTest::keyClick(prompt.password_txt, Qt::Key_Backspace);
    // Eight deletions take the fourteen characters back to the first six, which are the password.
    ASSERT_TRUE(settled(prompt));
    EXPECT_TRUE(prompt.ok_but->isEnabled());
    QTest::keyClick(prompt.password_txt, Qt::Key_X);
    // No wait comes before this line: a change of the text switches OK off at once, without the
    // new check's answer. Otherwise Return could accept a text that hasn't been checked.
    EXPECT_FALSE(prompt.ok_but->isEnabled());
    QTest::keyClick(prompt.password_txt, Qt::Key_Backspace);
    // The text was the password for a moment between these two keys. A check of it may still
    // answer "right" afterwards, and that late answer must not switch OK on for the longer text.
    QTest::keyClick(prompt.password_txt, Qt::Key_Y);
    ASSERT_TRUE(settled(prompt));
    EXPECT_FALSE(prompt.ok_but->isEnabled());
    QTest::keyClick(prompt.password_txt, Qt::Key_Backspace);
    ASSERT_TRUE(settled(prompt));
    EXPECT_TRUE(prompt.ok_but->isEnabled());
    prompt.hide();
}

// A prompt destroyed while shown, with a check running, waits for the check
// and starts no other one from its field's last change.
TEST_F(LockWindows, APromptDestroyedWhileCheckingEndsCleanly) {
    const QString hash = digestOf("Secret");
    // Held by pointer so that the prompt can be destroyed in the middle of the test.
    auto prompt = std::make_unique<WindowEnterPassword>(promptServices());
    prompt->thePassword = hash;
    prompt->show();
    QTest::keyClicks(prompt->password_txt, "Sec");
    // Confirms that a check is still running; without that the destruction below would not
    // exercise the wait for it.
    EXPECT_TRUE(prompt->checking());
    prompt.reset();
    QTest::qWait(1);  // no answer arrives for the prompt that is gone
}

TEST_F(LockWindows, PromptRefusals) {
    const QString hash = digestOf("pw");
    WindowEnterPassword prompt(promptServices());
    // Cancel, Escape and the close box all answer false and leave the field empty.
    const std::vector<std::function<void()>> refusals = {
        [&] { prompt.cancel_but->click(); },
        [&] { QTest::keyClick(prompt.password_txt, Qt::Key_Escape); },
        [&] { prompt.close(); },
    };
    for (size_t i = 0; i < refusals.size(); ++i) {
        SCOPED_TRACE(i);
        // The lambda takes i by reference, which holds because checkPassword runs it before this
        // pass of the loop ends.
        whenModal([&](QWidget*) {
            // The text is the right password each time, so the false answer comes from the refusal
            // itself and not from a wrong text.
            prompt.password_txt->QLineEdit::setText("pw");
            refusals[i]();
        });
        EXPECT_FALSE(prompt.checkPassword(hash));
        EXPECT_FALSE(prompt.isVisible());
        EXPECT_TRUE(prompt.password_txt->QLineEdit::text().isEmpty());
    }
    // No password set: nothing is ever right.
    EXPECT_FALSE(lock::passwordFits(QString(), QString()));
    EXPECT_TRUE(lock::passwordFits(hash, "pw"));
    EXPECT_FALSE(lock::passwordFits(hash, "pW"));
}

TEST_F(LockWindows, NoticeAnswers) {
    WindowNeedPassword notice(appPictures::logoBig());
    whenModal([&](QWidget*) {
        EXPECT_EQ(notice.windowTitle(), "Kavimo");
        screenshot(notice, "WindowNeedPassword");
        EXPECT_EQ(testutil::unnamedControls(&notice), "");
        // Escape is tried first and must leave the notice open, so that the true from init can be
        // traced to Return alone.
        QTest::keyClick(&notice, Qt::Key_Escape);  // no cancel button
        EXPECT_TRUE(notice.isVisible());
        QTest::keyClick(&notice, Qt::Key_Return);
    });
    EXPECT_TRUE(notice.init());
    WindowNeedPassword again(appPictures::logoBig());
    whenModal([&](QWidget*) { again.cancel_but->click(); });
    EXPECT_FALSE(again.init());
}

// ---- the editor

struct EditorTest : LockWindows {
    // Notes each name it is asked about and turns down those listed in `refused`. It is a member
    // so that a test can replace it, which has to happen before `run` builds the editor's
    // services.
    std::function<bool(const QString&, bool)> validate = [this](const QString& n, bool) {
        validated << n;
        return !refused.contains(n);
    };
    QStringList validated, refused;
    WindowEditNamePassword::services editorServices() { return {desktop, clock, validate, digestOf}; }
    // Opens the editor on the identity, runs `act` in it, answers init's result.
    bool run(std::function<void(WindowEditNamePassword&)> act) {
        // Every run gets a new editor that loads the identity afresh. init blocks in the dialog's
        // loop, so `act` is armed first and must end by closing the dialog, with OK or Cancel, for
        // init to return.
        WindowEditNamePassword editor(editorServices());
        whenModal([&](QWidget*) { act(editor); });
        return editor.init(*identity);
    }
};

TEST_F(EditorTest, AnOkThatCouldNotSaveKeepsTheEditorOpenAndSaysSo) {
    identity->set("name", Value("Ann"));
    ASSERT_TRUE(identity->save());
    EXPECT_TRUE(run([&](WindowEditNamePassword& e) {
        {
            // A disk that takes no write.
            platform::ScopedAtomicWriteHook failing([](const QString&) { return false; });
            // The password fields are disabled until this choice is made and would take no typed
            // keys before it.
            e.use_rdb->click();
            QTest::keyClicks(e.password1_txt, "Sesame");
            QTest::keyClicks(e.password2_txt, "Sesame");
            e.OK_but->click();
            EXPECT_EQ(desktop.alerts, QStringList({"2:The name and password could not be saved."}));
            // The dialog keeps its fields as well, so the second OK further down needs no new
            // typing.
            EXPECT_TRUE(e.isVisible());
            // Read from the folder and not from the identity in memory, since the point is what
            // reached the disk.
            EXPECT_FALSE(makeIdentity(dir.path())->get("usePassword").toBool());
        }
        // Room again: the same OK saves and closes.
        e.OK_but->click();
    }));
    EXPECT_TRUE(makeIdentity(dir.path())->get("usePassword").toBool());
    EXPECT_FALSE(makeIdentity(dir.path())->get("password").toString().isEmpty());
}

// Ctrl+A selects the whole text of every field of the dialog, the hidden
// password fields included.
TEST_F(EditorTest, SelectAllKeySelectsInEveryField) {
    EXPECT_FALSE(run([&](WindowEditNamePassword& e) {
        e.use_rdb->click();
        // The minutes field is enabled only while this box is checked, and a disabled field would
        // ignore the keys sent to it.
        if (!e.onInactive_chk->isChecked()) e.onInactive_chk->click();
        ASSERT_TRUE(e.min_box->isEnabled());
        struct Case {
            QLineEdit* field;
            const char* typed;
        };
        for (const Case& c : {Case{e.userName_txt, "Ann"}, Case{e.password1_txt, "Sesame"},
                              Case{e.password2_txt, "Sesame"}, Case{e.min_box, "5"}}) {
            SCOPED_TRACE(c.field->objectName().toStdString());
            c.field->setFocus();
            QTest::keyClicks(c.field, c.typed);
            // The minutes field already holds a text when typing starts, so the expected value is
            // read back from the field instead of being taken from `typed`.
            const QString text = c.field->text();
            // Placing the cursor drops any selection, so the full selection found afterwards comes
            // from the key.
            c.field->setCursorPosition(1);
            QTest::keyClick(c.field, Qt::Key_A, Qt::ControlModifier);
            EXPECT_EQ(c.field->text(), text);
            EXPECT_EQ(c.field->selectionStart(), 0);
            EXPECT_EQ(c.field->selectionLength(), text.size());
        }
        e.cancel_but->click();
    }));
}

// Escape closes the editor as Cancel does; Return presses OK, its default.
TEST_F(EditorTest, EscapeCancelsAndReturnAccepts) {
    // The order matters because both passes share one identity: Escape has to run while no name is
    // stored, as Return then saves "Ann" and an empty name could no longer be expected.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(key == Qt::Key_Escape ? "Escape" : "Return");
        bool stayed = false;
        const bool saved = run([&](WindowEditNamePassword& e) {
            QTest::keyClicks(e.userName_txt, "Ann");
            QTest::keyClick(e.userName_txt, key);
            stayed = e.isVisible();
            // If the key didn't close the dialog, Cancel does, so the test fails on `stayed`
            // instead of hanging in the modal loop.
            if (stayed) e.cancel_but->click();
        });
        EXPECT_FALSE(stayed);
        EXPECT_EQ(saved, key == Qt::Key_Return);
        EXPECT_EQ(makeIdentity(dir.path())->get("name").toString(), key == Qt::Key_Return ? "Ann" : "");
    }
}

TEST_F(EditorTest, AnIdentityWithoutNameOrPassword) {
    EXPECT_FALSE(run([&](WindowEditNamePassword& e) {
        EXPECT_TRUE(e.userName_txt->text().isEmpty());
        EXPECT_TRUE(e.dontUse_rdb->isChecked());
        for (QWidget* w :
             std::initializer_list<QWidget*>{e.password1_txt, e.password2_txt, e.password1_lbl, e.password2_lbl,
                                             e.onLaunch_chk, e.onHiding_chk, e.onInactive_chk, e.min_box, e.min_lbl})
            EXPECT_FALSE(w->isEnabled());
        // The field offers 10 minutes even while it is disabled, so switching the inactivity lock
        // on needs no typing.
        EXPECT_EQ(e.min_box->text(), "10");
        // An empty name alone holds OK off here; with no password wanted, a name is enough to
        // switch it on.
        EXPECT_FALSE(e.OK_but->isEnabled());
        QTest::keyClicks(e.userName_txt, "Ann");
        EXPECT_TRUE(e.OK_but->isEnabled());
        e.cancel_but->click();
    }));
    EXPECT_TRUE(identity->get("name").toString().isEmpty());
}

TEST_F(EditorTest, EnablingTable) {
    struct Case {
        const char* p1;
        const char* p2;
        bool inactive;
        const char* minutes;
        bool ok;
    };
    // OK needs two equal, non-empty passwords, compared with case, so abc/ABC fails. With the
    // inactivity box on it also needs minutes above zero: "1" and "999" pass, while an empty
    // field, "0", "00" and "000" do not. With the box off the minutes don't count, so the first
    // row passes with none.
    const Case cases[] = {
        {"abc", "abc", false, "", true},   {"abc", "ABC", false, "", false},   {"abc", "", false, "", false},
        {"", "", false, "", false},        {"abc", "abc", true, "", false},    {"abc", "abc", true, "0", false},
        {"abc", "abc", true, "00", false}, {"abc", "abc", true, "000", false}, {"abc", "abc", true, "1", true},
        {"abc", "abc", true, "999", true},
    };
    // A name is stored up front so that the name rule doesn't hold OK off in any of the rows.
    identity->set("name", Value("Ann"));
    run([&](WindowEditNamePassword& e) {
        e.use_rdb->click();
        // Focus can be seen only in an active window, and offscreen the dialog may not be active,
        // so the check gives way in that case.
        EXPECT_TRUE(e.password1_txt->hasFocus() || !e.isActiveWindow());
        EXPECT_FALSE(e.OK_but->isEnabled());
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.p1 << "/" << c.p2 << " " << c.inactive << " '" << c.minutes << "'");
            e.password1_txt->QLineEdit::setText(c.p1);
            e.password2_txt->QLineEdit::setText(c.p2);
            e.onInactive_chk->setChecked(c.inactive);
            // Set after the box, because checking the box with the minutes empty fills in 10. The
            // other way round, the row with empty minutes would be tested with 10 and OK would be
            // on.
            e.min_box->QLineEdit::setText(c.minutes);
            EXPECT_EQ(e.OK_but->isEnabled(), c.ok);
            EXPECT_EQ(e.min_box->isEnabled(), c.inactive);
        }
        // Checking the box with the minutes empty puts 10 there.
        e.onInactive_chk->setChecked(false);
        e.min_box->QLineEdit::setText("");
        e.onInactive_chk->setChecked(true);
        EXPECT_EQ(e.min_box->text(), "10");
        // The digit filter and the three-digit limit.
        e.min_box->QLineEdit::setText("");
        e.min_box->setFocus();
        // The letter and the minus sign are dropped, 1, 2 and 3 fill the three places, and 4 and 5
        // find no room.
        QTest::keyClicks(e.min_box, "1a-2345");
        EXPECT_EQ(e.min_box->text(), "123");
        screenshot(e, "WindowEditNamePassword");
        EXPECT_EQ(testutil::unnamedControls(&e), "");
        e.cancel_but->click();
    });
}

TEST_F(EditorTest, DontUseWritesTheOptionsOffAndLeavesTheHash) {
    identity->set("name", Value("Ann"));
    identity->set("usePassword", Value(true));
    identity->set("password", Value(digestOf("old")));
    identity->set("onLaunch", Value(true));
    identity->set("onInactive", Value(true));
    // The inner quotes are part of the key, so it has to be written with them everywhere. The
    // value is stored as a real and must still show as "15" in the field, without a decimal part.
    identity->set("\"passTime\"", Value(15.0));
    const QString hash = identity->get("password").toString();
    EXPECT_TRUE(run([&](WindowEditNamePassword& e) {
        EXPECT_TRUE(e.use_rdb->isChecked());
        // A hash can't be turned back into the password, so the fields show a fixed text to say
        // that one is set. Left as it is, that text counts as a filled-in password and OK is on
        // from the start.
        EXPECT_EQ(e.password1_txt->text(), WindowEditNamePassword::placeholder);
        EXPECT_EQ(e.min_box->text(), "15");
        EXPECT_TRUE(e.onLaunch_chk->isChecked());
        EXPECT_TRUE(e.OK_but->isEnabled());
        e.dontUse_rdb->click();
        EXPECT_FALSE(e.min_box->isEnabled());
        EXPECT_EQ(e.min_box->text(), "15");  // disabling keeps the text
        e.OK_but->click();
    }));
    auto reread = makeIdentity(dir.path());
    EXPECT_FALSE(reread->get("usePassword").toBool());
    EXPECT_FALSE(reread->get("onLaunch").toBool());
    EXPECT_FALSE(reread->get("onInactive").toBool());
    EXPECT_FALSE(reread->get("onHiding").toBool());
    // The field still showed 15 when OK was pressed; the zero comes from the choice not to use a
    // password, not from the field.
    EXPECT_EQ(reread->get("\"passTime\"").toInt(), 0);
    // The hash outlives the switch: usePassword decides whether a password is in use, not the
    // presence of a hash.
    EXPECT_EQ(reread->get("password").toString(), hash);
    EXPECT_TRUE(validated.isEmpty());  // the name did not change
}

TEST_F(EditorTest, UseWithThePlaceholderLeftKeepsThePasswordAndANewOneIsHashed) {
    identity->set("name", Value("Ann"));
    identity->set("usePassword", Value(true));
    identity->set("password", Value(digestOf("old")));
    const QString hash = identity->get("password").toString();
    // Listeners are told of every key of the batch, in the batch's order.
    struct Listener : prefsClient {
        QStringList keys;
        void prefChanged(const QString& key, const Value&, const Value&) override { keys << key; }
    } listener;
    for (const char* k : {"name", "usePassword", "password", "onLaunch", "onInactive", "onHiding", "\"passTime\""})
        identity->registerPrefClient(&listener, k);
    // The password fields aren't touched, so both still hold the placeholder when OK is pressed.
    // Hashing that text as a new password would lock the user out.
    EXPECT_TRUE(run([&](WindowEditNamePassword& e) {
        e.onHiding_chk->setChecked(true);
        e.onInactive_chk->setChecked(true);
        e.min_box->QLineEdit::setText("5");
        e.OK_but->click();
    }));
    EXPECT_EQ(identity->get("password").toString(), hash);
    // Seven keys are watched and five are reported. The name and the password weren't edited and
    // bring no call, while usePassword does although it was true already.
    EXPECT_EQ(listener.keys, (QStringList{"usePassword", "onLaunch", "onInactive", "onHiding", "\"passTime\""}));
    EXPECT_TRUE(identity->get("onHiding").toBool());
    EXPECT_EQ(identity->get("\"passTime\"").toDouble(), 5.0);

    EXPECT_TRUE(run([&](WindowEditNamePassword& e) {
        // The fields refuse the placeholder's characters: typed text can't equal it.
        e.password1_txt->QLineEdit::setText("");
        e.password1_txt->setFocus();
        QTest::keyClicks(e.password1_txt, "n;e|w");
        EXPECT_EQ(e.password1_txt->text(), "new");
        e.password2_txt->QLineEdit::setText("new");
        e.OK_but->click();
    }));
    EXPECT_NE(identity->get("password").toString(), hash);
    EXPECT_TRUE(lock::passwordFits(identity->get("password").toString(), "new"));
    // The listener lives in this test's body and the identity in the fixture, which outlasts it,
    // so it has to be taken off before it goes out of scope.
    identity->unregisterPrefClientAll(&listener);
}

TEST_F(EditorTest, ARefusedNameKeepsTheDialogOpenWithOkOff) {
    identity->set("name", Value("Ann"));
    refused << "Bob";
    EXPECT_TRUE(run([&](WindowEditNamePassword& e) {
        e.userName_txt->QLineEdit::setText("Bob");
        // OK is still on because typing doesn't ask the validator; the click on OK does.
        EXPECT_TRUE(e.OK_but->isEnabled());
        e.OK_but->click();
        EXPECT_TRUE(e.isVisible());
        EXPECT_FALSE(e.OK_but->isEnabled());
        // The next edit runs the OK rule again; back to the old name needs no check.
        e.userName_txt->QLineEdit::setText("Ann");
        EXPECT_TRUE(e.OK_but->isEnabled());
        e.OK_but->click();
    }));
    // One entry: the first OK asked about "Bob", and the second OK, with the stored name back in
    // the field, asked nothing.
    EXPECT_EQ(validated, QStringList{"Bob"});
    EXPECT_EQ(identity->get("name").toString(), "Ann");
}

TEST_F(EditorTest, CancelChangesNothing) {
    identity->set("name", Value("Ann"));
    // Saved first so that the copy read from the folder at the end has the old name to show.
    ASSERT_TRUE(identity->save());
    const QString before = identity->get("name").toString();
    EXPECT_FALSE(run([&](WindowEditNamePassword& e) {
        // These entries would pass the OK rules, so it is Cancel and nothing else that keeps them
        // from being stored.
        e.userName_txt->QLineEdit::setText("Zed");
        e.use_rdb->click();
        e.password1_txt->QLineEdit::setText("x");
        e.password2_txt->QLineEdit::setText("x");
        e.cancel_but->click();
    }));
    auto reread = makeIdentity(dir.path());
    EXPECT_EQ(reread->get("name").toString(), before);
    EXPECT_FALSE(reread->get("usePassword").toBool());
}

// ---- real windows locked and unlocked

struct RealLock : LockWindows {
    // The next three are each built from the one before, so their order here must stay. The
    // handler comes last but for the alerts below it and is destroyed before the prompt, the
    // windows and the desktop it points to.
    platform::WindowRegistry registry{QCoreApplication::instance()};
    platform::ProcessDeclares process{registry};
    lock::processHidingDesktop desk{process};
    FakeAlerts alerts;
    FakeMain main;
    QWidget mainWin, logWin, usersWin;
    std::unique_ptr<WindowEnterPassword> prompt;
    std::unique_ptr<lock::KVhidingHandlerCarbon> handler;
    std::vector<std::unique_ptr<QWidget>> alertsOwned;

    void SetUp() override {
        // Has to be stored before the handler is built, since the handler is given the hash as a
        // constructor argument.
        identity->set("password", Value(digestOf("Secret")));
        int i = 0;
        for (auto [w, title] : {std::pair{&mainWin, "Kavimo"}, {&logWin, "Log"}, {&usersWin, "Users"}}) {
            w->setWindowTitle(title);
            auto* label = new QLabel(QString("The %1 window").arg(title), w);
            label->move(10, 10);
            // The windows land at 60,80, then 230,120, then 400,160. Three different places let a
            // test notice if an unlock swapped or moved them.
            w->setGeometry(60 + 170 * i, 80 + 40 * i, 240, 140);
            w->show();
            ++i;
        }
        main.w = &mainWin;
        prompt = std::make_unique<WindowEnterPassword>(promptServices());
        handler = std::make_unique<lock::KVhidingHandlerCarbon>(
            lock::hidingServices{desk, alerts, *identity, [this](const QString& s) { logged << s; }}, &main,
            prompt.get(), identity->get("password").toString());
        // Set last because each needs the other: the handler is built with the alerts, and the
        // alerts report their closing to the handler.
        alerts.handler = handler.get();
    }
    // Some tests end while the program is still hidden, so it is shown again before the fixture's
    // windows are destroyed.
    void TearDown() override { process.ProcessShowHideApp(true); }
    // Gathers what someone at the screen could read: the title of each visible top-level window
    // and the texts of its visible labels. A visible window adds an entry even with an empty
    // title, so an empty list means that no window shows at all. Text in buttons and input fields
    // is not collected.
    static QStringList visibleTexts() {
        QStringList out;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible()) continue;
            out << w->windowTitle();
            for (QLabel* l : w->findChildren<QLabel*>())
                if (l->isVisible() && !l->text().isEmpty()) out << l->text();
        }
        return out;
    }
    void lockNow() {
        // No activation watcher is connected in this fixture, so the test itself has to pass on
        // the deactivation that follows the hiding.
        handler->doHideForPassword();
        handler->handleDeactivation();  // the deactivation the hiding causes
    }
};

TEST_F(RealLock, ThreeWindowsLockedAndBroughtBackByThePassword) {
    const QRect g[] = {mainWin.geometry(), logWin.geometry(), usersWin.geometry()};
    lockNow();
    // Across these tests hideState reads 3 while locked, 4 while the prompt is up and 0 once
    // unlocked.
    EXPECT_EQ(handler->hideState, 3);
    EXPECT_TRUE(visibleTexts().isEmpty()) << visibleTexts().join("|").toStdString();
    EXPECT_FALSE(process.isCarbonAppVisible());

    // Cancel locks again.
    whenModal([&](QWidget* w) {
        EXPECT_EQ(w, prompt.get());
        // The prompt comes up alone: the three windows must stay hidden while the password is
        // being asked for.
        EXPECT_EQ(visibleTexts(), (QStringList{"Kavimo", "Password:"}));
        prompt->cancel_but->click();
    });
    // Returns after the prompt has been answered, so the state can be checked on the next line
    // without waiting.
    handler->handleActivation();
    EXPECT_EQ(handler->hideState, 3);
    EXPECT_TRUE(visibleTexts().isEmpty());

    whenModal([&](QWidget*) {
        prompt->password_txt->QLineEdit::setText("Secret");
        QTest::keyClick(prompt->password_txt, Qt::Key_Return);  // OK once the check answers
    });
    handler->handleActivation();
    EXPECT_EQ(handler->hideState, 0);
    QWidget* wins[] = {&mainWin, &logWin, &usersWin};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(wins[i]->isVisible());
        // Both arrays list the windows in the same order, so each one is compared with its own
        // place from before the lock.
        EXPECT_EQ(wins[i]->geometry(), g[i]);
        screenshot(*wins[i], "unlocked_" + wins[i]->windowTitle());
    }
    EXPECT_FALSE(identity->get("onLaunchOnce").toBool());
}

TEST_F(RealLock, AFlickArrivingWhileLockedShowsNothing) {
    lockNow();
    auto alert = std::make_unique<QWidget>();
    alert->setWindowTitle("Flick from Alice");
    auto* text = new QLabel("Lunch at noon?", alert.get());
    text->move(8, 8);
    alert->setGeometry(300, 300, 260, 90);
    // The entry makes the fake treat the widget as an alert, and false says that its position
    // hasn't been set.
    alerts.placed[alert.get()] = false;
    handler->handleNotification(false, true, alert.get());
    EXPECT_FALSE(alert->isVisible());
    EXPECT_TRUE(handler->isMoved(alert.get()));
    const QString shown = visibleTexts().join("|");
    EXPECT_FALSE(shown.contains("Alice"));
    EXPECT_FALSE(shown.contains("Lunch"));

    // The program asks for the password itself; nothing of the message shows meanwhile.
    bool asked = false;
    // Nothing here calls handleActivation: the prompt has to come from the handler itself, in
    // answer to the notification.
    whenModal([&](QWidget*) {
        asked = true;
        const QString during = visibleTexts().join("|");
        EXPECT_FALSE(during.contains("Alice"));
        EXPECT_FALSE(during.contains("Lunch"));
        screenshot(*prompt, "locked_prompt");
        prompt->password_txt->QLineEdit::setText("Secret");
        QTest::keyClick(prompt->password_txt, Qt::Key_Return);  // OK once the check answers
    });
    // The prompt opens from the event loop that qWait runs, and its modal loop is nested inside
    // that call. When qWait returns after `asked` was set, the password has been dealt with and
    // the state can be checked at once.
    for (int i = 0; i < 100 && !asked; ++i) QTest::qWait(10);
    EXPECT_TRUE(asked);
    EXPECT_EQ(handler->hideState, 0);
    EXPECT_TRUE(alert->isVisible());
    // The handler had moved the alert while locked; after the unlock it must be back exactly where
    // it was placed.
    EXPECT_EQ(alert->geometry(), QRect(300, 300, 260, 90));
    screenshot(*alert, "alert_after_unlock");
}

TEST_F(RealLock, HidingItselfLocksAndASecondLaunchAsksForThePassword) {
    // The watcher gets a clock of its own that is not advanced in this test, so nothing here may
    // depend on its settling time.
    platform::FakeClock watchClock;
    lock::activationWatcher watch(
        watchClock, &process, [this] { handler->handleActivation(); }, [this] { handler->handleDeactivation(); });
    // Hiding reports straight to the watcher, which calls handleDeactivation. That is why the
    // state is 3 right after doHideForPassword, without the extra call that lockNow makes.
    desk.onHidden = [&] { watch.hidItself(); };
    handler->doHideForPassword();
    EXPECT_EQ(handler->hideState, 3);
    EXPECT_TRUE(visibleTexts().isEmpty());
    whenModal([&](QWidget*) {
        EXPECT_EQ(handler->hideState, 4);
        prompt->password_txt->QLineEdit::setText("Secret");
        QTest::keyClick(prompt->password_txt, Qt::Key_Return);  // OK once the check answers
    });
    // The watcher turns the signal into an activation, and the handler opens the prompt within it,
    // so emit returns after the unlock.
    emit process.secondLaunch();
    EXPECT_EQ(handler->hideState, 0);
    EXPECT_TRUE(mainWin.isVisible() && logWin.isVisible() && usersWin.isVisible());
}

// ---- the commands

struct CommandsTest : RealLock {
    // Shared with the commands: the tests change it after SetUp has built them and read back what
    // the commands wrote, so the services must refer to this variable and not to a copy.
    bool usePassword = false;
    platform::FakeClock timerClock;
    // Built without a handler because the handler doesn't exist until SetUp has run; it is
    // connected there.
    inactivePasswordTimer timer{timerClock, nullptr};
    std::unique_ptr<lock::lockCommands> commands;
    void SetUp() override {
        // Must come first, as it creates the prompt and the handler that the services below are
        // built from.
        RealLock::SetUp();
        identity->set("name", Value("Ann"));
        timer.setHandler(handler.get());
        commands = std::make_unique<lock::lockCommands>(
            lock::lockCommands::services{desktop, clock, *identity, *prompt, *handler, timer, usePassword,
                                         [](const QString&, bool) { return true; }, appPictures::logoBig(), nullptr});
    }
};

TEST_F(CommandsTest, HideAndLockWithAPasswordLocksAtOnce) {
    usePassword = true;
    commands->appHideLockAction();
    EXPECT_TRUE(handler->hidingForPasswordSwitch);
    EXPECT_FALSE(mainWin.isVisible());
    // Locking sets the same key that a correct password clears again.
    EXPECT_TRUE(identity->get("onLaunchOnce").toBool());
}

TEST_F(CommandsTest, HideAndLockWithoutAPassword) {
    // Notice cancelled: nothing.
    whenModal([](QWidget* w) { static_cast<WindowNeedPassword*>(w)->cancel_but->click(); });
    commands->appHideLockAction();
    EXPECT_TRUE(mainWin.isVisible());
    // Notice OK, editor cancelled: still shown and unlocked.
    whenModal([](QWidget* w) {
        static_cast<WindowNeedPassword*>(w)->ok_but->click();
        // Armed after the click that closes the notice, so the polling finds the editor and not
        // the notice again. The casts rely on this order of dialogs.
        whenModal([](QWidget* e) { static_cast<WindowEditNamePassword*>(e)->cancel_but->click(); });
    });
    commands->appHideLockAction();
    EXPECT_TRUE(mainWin.isVisible());
    EXPECT_FALSE(usePassword);
    // Notice OK, a password set with the inactivity lock: locked at once.
    whenModal([](QWidget* w) {
        static_cast<WindowNeedPassword*>(w)->ok_but->click();
        whenModal([](QWidget* e) {
            auto* ed = static_cast<WindowEditNamePassword*>(e);
            ed->use_rdb->click();
            ed->password1_txt->QLineEdit::setText("pw");
            ed->password2_txt->QLineEdit::setText("pw");
            // No minutes are typed, so the lock uses the 10 that the field already holds.
            ed->onInactive_chk->setChecked(true);
            ed->OK_but->click();
        });
    });
    commands->appHideLockAction();
    EXPECT_TRUE(usePassword);
    EXPECT_TRUE(timer.usePassWhenInactive);
    // Ten minutes are 600 s and come out as 36000, so the timer counts 60 units to a second.
    EXPECT_EQ(timer.timeToWait, 10 * 3600);
    EXPECT_TRUE(handler->hidingForPasswordSwitch);
    EXPECT_FALSE(mainWin.isVisible());
}

TEST_F(CommandsTest, NameAndPasswordAsksFirstWhileAPasswordIsInUse) {
    usePassword = true;
    int editors = 0;
    // Counts the dialogs the command announces, so the zero below shows that refusing the prompt
    // ended the command before an editor was made.
    commands->onDialog = [&](QDialog*) { editors++; };
    whenModal([&](QWidget* w) {
        EXPECT_EQ(w, prompt.get());
        prompt->cancel_but->click();
    });
    commands->editNamePasswordAction();
    EXPECT_EQ(editors, 0);
}

}  // namespace

// A failure in the OK button's handler reaches the exception reporter once,
// from the button's own click, and the dialog's loop goes on: Cancel still
// answers.
TEST_F(EditorTest, AFailureInAButtonHandlerIsReportedAndTheLoopGoesOn) {
    // Collects the boxes shown by the exception reporter; the fixture's own `desktop` receives the
    // editor's alerts instead.
    platform::ScopedFakeDesktop reporter;
    validate = [](const QString&, bool) -> bool { throw NilObjectException(); };
    identity->set("name", Value("Ann"));
    EXPECT_FALSE(run([&](WindowEditNamePassword& e) {
        // The name has to differ from the stored one, or OK would skip the validator and nothing
        // would be thrown.
        e.userName_txt->QLineEdit::setText("Bob");
        QTest::mouseClick(e.OK_but, Qt::LeftButton);
        QTest::mouseClick(e.cancel_but, Qt::LeftButton);
    }));
    // A list with one entry also shows that the failure wasn't reported a second time further up
    // the event loop.
    EXPECT_EQ(reporter.fake.boxes, QStringList{"NilObjectException in WindowEditNamePassword.OK_but:  "});
    EXPECT_EQ(identity->get("name").toString(), "Ann");
}
