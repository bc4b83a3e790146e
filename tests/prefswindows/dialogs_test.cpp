// The confirmation dialog, the user name dialog and the about box, run
// modally offscreen with their answers given from the event loop.
#include <QClipboard>
#include <QTest>
#include <QTimer>

#include "editing/editfieldundoablekeychecker.h"
#include "prefsfixture.h"
#include "prefswindows/prefspictures.h"
#include "prefswindows/windowabout.h"
#include "prefswindows/windowname.h"
#include "prefswindows/windowprefconfirm.h"
#include "settings/useridentity.h"

using namespace prefstest;

namespace {

// Runs the action on the modal dialog of type D once it is up.
template <class D>
void whenShown(std::function<void(D*)> action) {
    // Must be called before the modal call, which blocks until the dialog is done. The zero timer
    // fires inside the dialog's own event loop; if the active modal widget is not a D yet, the
    // action is queued again. The action is copied, but what it captures by reference has to live
    // until it has run.
    QTimer::singleShot(0, [action] {
        if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) action(d);
        else whenShown<D>(action);
    });
}

class DialogsTest : public PrefsTest {};

TEST_F(DialogsTest, ConfirmAnswersAndTheDontShowBox) {
    // ok picks the button pressed and box whether the check box is ticked first; result is the
    // answer returned and keyAfter the setting left behind. Only OK with the box ticked turns the
    // setting off: Cancel with the box ticked gives false and leaves it true.
    struct Case {
        bool ok, box, result, keyAfter;
    };
    const Case cases[] = {
        {true, false, true, true}, {true, true, true, false}, {false, true, false, true}, {false, false, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("ok %1 box %2").arg(c.ok).arg(c.box).toStdString());
        // The second round turns the setting off, so it is put back each time. The counters are
        // cleared after that, so that only what the dialog does is counted.
        prefs->set_("confirmDelete", Value(true));
        prefs->saves = 0;
        listener->keys.clear();
        whenShown<WindowPrefConfirm>([&](WindowPrefConfirm* d) {
            EXPECT_EQ(d->message_txt->text(), "Are you sure you want to delete this message?");
            EXPECT_FALSE(d->dontshow_chk->isChecked());
            if (c.box) d->dontshow_chk->click();
            (c.ok ? d->ok_but : d->cancel_but)->click();
        });
        const bool answer = WindowPrefConfirm::confirm(*prefs, "confirmDelete",
                                                       "Are you sure you want to delete this message?", nullptr);
        EXPECT_EQ(answer, c.result);
        // Saved before the answer reaches the caller.
        EXPECT_EQ(prefs->get("confirmDelete").toBool(), c.keyAfter);
        // Turning the setting off takes exactly one save and one notice; otherwise there is
        // neither.
        EXPECT_EQ(prefs->saves, c.keyAfter ? 0 : 1);
        EXPECT_EQ(listener->keys, c.keyAfter ? QStringList() : QStringList({"confirmDelete"}));
    }
    // The file still holds what the second round saved. The later rounds put the setting back to
    // true in memory only, so reading the files again gives false.
    reopen();
    EXPECT_FALSE(prefs->get("confirmDelete").toBool());
}

TEST_F(DialogsTest, ConfirmEscapeDoesNothingReturnPressesOk) {
    whenShown<WindowPrefConfirm>([&](WindowPrefConfirm* d) {
        saveScreenshot(*d, "confirm");
        EXPECT_EQ(testutil::unnamedControls(d), "");
        // Escape leaves this dialog up, so the Return that follows still finds it and ends it with
        // true.
        QTest::keyClick(d, Qt::Key_Escape);
        EXPECT_TRUE(d->isVisible());
        QTest::keyClick(d, Qt::Key_Return);
    });
    EXPECT_TRUE(WindowPrefConfirm::confirm(*prefs, "confirmDelete",
                                           "Are you sure you want to delete all the messages in the trash?", nullptr));
}

// Accepts every name, recording each one asked about.
class recordingValidator : public nameValidator {
public:
    // The name is noted before refuse is looked at, so a refused name appears in asked too.
    bool validateName(const QString& name, bool showAlerts) override {
        asked << name;
        EXPECT_TRUE(showAlerts);
        return !refuse.contains(name);
    }
    QStringList asked, refuse;
};

class NameTest : public DialogsTest {
protected:
    // The dialog gets the current name through a function; without an argument it is empty, as for
    // a user who has no name yet.
    std::unique_ptr<WindowName> dialog(const QString& current = QString()) {
        return std::make_unique<WindowName>(
            desktop, clock, validator, [current] { return current; }, prefsPictures::logoBig());
    }
    recordingValidator validator;
};

TEST_F(NameTest, EmptyOrBlankNameKeepsOkOff) {
    auto d = dialog();
    whenShown<WindowName>([&](WindowName* w) {
        EXPECT_FALSE(w->ok_but->isEnabled());
        // With OK disabled, Return must not get round it and close the dialog.
        QTest::keyClick(w->name, Qt::Key_Return);
        EXPECT_TRUE(w->isVisible());
        QTest::keyClicks(w->name, "   ");
        EXPECT_FALSE(w->ok_but->isEnabled());
        QTest::keyClicks(w->name, "Ann");
        EXPECT_TRUE(w->ok_but->isEnabled());
        // The blanks around the name are trimmed before the validator sees it, and the caller gets
        // the same trimmed text.
        w->name->setText("  Ann Lee  ");
        w->ok_but->click();
    });
    QString name;
    EXPECT_TRUE(d->init(name, QString()));
    EXPECT_EQ(name, "Ann Lee");
    EXPECT_EQ(validator.asked, QStringList({"Ann Lee"}));
}

TEST_F(NameTest, SemicolonAndBarRefusedTypedAndPasted) {
    auto d = dialog();
    whenShown<WindowName>([&](WindowName* w) {
        saveScreenshot(*w, "name_welcome");
        EXPECT_EQ(testutil::unnamedControls(w), "");
        w->name->selectAll();
        QTest::keyClicks(w->name, "a;b|c");
        EXPECT_EQ(w->name->text(), "abc");
        // A paste with a refused character is dropped whole, not stripped to "xy". The three beeps
        // are one for the typed semicolon, one for the bar and one for this paste.
        QApplication::clipboard()->setText("x;y");
        w->name->doPasteChecked();
        EXPECT_EQ(w->name->text(), "abc");
        // A leading blank, an apostrophe, a comma and a full stop are accepted, and the text goes
        // in at the cursor, after "abc".
        QApplication::clipboard()->setText(" O'Neil, J.");
        w->name->doPasteChecked();
        EXPECT_EQ(w->name->text(), "abc O'Neil, J.");
        EXPECT_EQ(desktop.beeps, 3);
        w->cancel_but->click();
    });
    QString name = "Proposed";
    // Cancel leaves the caller's string as it was.
    EXPECT_FALSE(d->init(name, QString()));
    EXPECT_EQ(name, "Proposed");
}

TEST_F(NameTest, UnchangedIsFalseCaseChangeIsChecked) {
    {
        auto d = dialog("Ann");
        whenShown<WindowName>([](WindowName* w) { w->ok_but->click(); });
        QString name = "Ann";
        // OK on an unchanged name answers false, as Cancel does, and the validator is not asked.
        EXPECT_FALSE(d->init(name, QString()));
        EXPECT_TRUE(validator.asked.isEmpty());
    }
    {
        auto d = dialog("Ann");
        validator.refuse = QStringList{"Bob"};
        whenShown<WindowName>([](WindowName* w) {
            saveScreenshot(*w, "name_compact");
            w->name->setText("Bob");
            w->ok_but->click();
            EXPECT_TRUE(w->isVisible());  // refused: the dialog stays
            EXPECT_EQ(w->name->text(), "Bob");
            // "ANN" differs from "Ann" only in case, yet it counts as a change and goes to the
            // validator.
            w->name->setText("ANN");
            w->ok_but->click();
        });
        QString name = "Ann";
        EXPECT_TRUE(d->init(name, "Change Name"));
        EXPECT_EQ(name, "ANN");
        EXPECT_EQ(validator.asked, QStringList({"Bob", "ANN"}));
        EXPECT_EQ(d->windowTitle(), "Change Name");
        EXPECT_TRUE(d->Canvas1->isHidden());
    }
}

// With no name to start from, make() asks through the prompt. After Cancel it still returns an
// identity object, whose userCancel tells the caller.
TEST_F(NameTest, CancelAtFirstStartSetsUserCancel) {
    windowNamePrompt prompt(
        desktop, clock, validator, [] { return QString(); }, prefsPictures::logoBig());
    whenShown<WindowName>([](WindowName* w) { w->cancel_but->click(); });
    auto identity =
        userIdentity::make(PreferencesStuff::getFolderData(), dir.filePath("identity.key"), prompt, desktop);
    ASSERT_TRUE(identity);
    EXPECT_TRUE(identity->userCancel);
}

class AboutTest : public DialogsTest {
protected:
    std::unique_ptr<windowAbout> box() {
        return std::make_unique<windowAbout>(desktop, clock, prefsPictures::aboutBox(), prefsPictures::logoBig());
    }
};

TEST_F(AboutTest, WithoutOptionNothingMovesAndAClickCloses) {
    auto b = box();
    EXPECT_FALSE(b->animating());
    whenShown<windowAbout>([&](windowAbout* w) {
        // Five seconds of virtual time would move the logo and the credits if the animation ran;
        // both must still be at their starting places.
        clock.advance(5000);
        EXPECT_EQ(w->logo->pos(), QPoint(82, 30));
        EXPECT_EQ(w->x, 489);
        saveScreenshot(*w, "about");
        EXPECT_EQ(testutil::unnamedControls(w), "");
        EXPECT_EQ(w->version->objectName(), "version");
        QTest::mouseClick(w->logo, Qt::LeftButton);
    });
    b->init("5.0.1");
    EXPECT_EQ(b->version->text(), "v5.0.1");
    EXPECT_FALSE(b->isVisible());
}

TEST_F(AboutTest, CreditsReenter101TicksAfterLeaving) {
    // Alt has to be down before the box is built, because the animation is expected to be on as
    // soon as the constructor returns.
    desktop.modifiers = Qt::AltModifier;
    auto b = box();
    EXPECT_TRUE(b->animating());
    ASSERT_GT(b->theStringLength, 0);
    b->x = -b->theStringLength;
    b->step();  // the line's right end has passed the left end of the strip
    EXPECT_EQ(b->x, 489);
    int ticks = 0;
    // The line moves one pixel left a step: from 489 it takes 100 steps to reach 389 and one more
    // to pass it.
    while (b->x >= 389) {
        b->step();
        ticks++;
    }
    EXPECT_EQ(ticks, 101);
    // The clock drives the same step every 20 ms.
    const int x = b->x;
    // 200 ms at 20 ms a step makes 10 steps, so 10 pixels.
    clock.advance(200);
    EXPECT_EQ(b->x, x - 10);
    b->x = 120;
    saveScreenshot(*b, "about_animating");
}

TEST_F(AboutTest, LogoStaysInsideAndBouncesForEver) {
    auto b = box();
    for (int i = 0; i < 10000; ++i) {
        // Calls step() directly, so neither Alt nor the clock is needed here.
        b->step();
        ASSERT_GE(b->logo->x(), 0);
        ASSERT_LE(b->logo->x(), 331);
    }
    EXPECT_LT(b->logo->y(), 214);
}

TEST_F(AboutTest, WeakBottomBounceGoesOnTwentyThenTurns) {
    auto b = box();
    b->logo->move(100, 149);
    // The numbers fit a gain of 0.5 in dy before each move. First 2.5 becomes 3 and y goes from
    // 149 to 152; the bounce is too weak, so dy is set to 20. Then 20.5 takes y to 172.5, kept as
    // 172, and dy turns to -0.7 * 20.5 = -14.35.
    b->dy = 2.5;
    b->step();
    EXPECT_EQ(b->logo->y(), 152);
    EXPECT_DOUBLE_EQ(b->dy, 20);
    b->step();
    EXPECT_EQ(b->logo->y(), 172);
    EXPECT_DOUBLE_EQ(b->dy, -14.35);
}

TEST_F(AboutTest, StrongBottomBounceKeepsSeventyPercent) {
    auto b = box();
    b->logo->move(100, 145);
    // By the same step, 9.5 becomes 10, and the bounce turns it to -0.7 * 10 = -7.
    b->dy = 9.5;
    b->step();
    EXPECT_DOUBLE_EQ(b->dy, -7.0);
}

}  // namespace

namespace {

TEST_F(AboutTest, AClickAnywhereCloses) {
    desktop.modifiers = Qt::AltModifier;
    for (int part = 0; part < 5; ++part) {
        SCOPED_TRACE(part);
        auto b = box();
        whenShown<windowAbout>([&](windowAbout* w) {
            clock.advance(100);
            // mouseClick delivers to the widget it is given, so the window and each of the four
            // parts on it must close the box by themselves.
            QWidget* targets[] = {w, w->Canvas1, w->version, w->logo, w->Canvas2};
            QTest::mouseClick(targets[part], Qt::LeftButton, {}, QPoint(2, 2));
        });
        b->init("5.0");
        EXPECT_FALSE(b->isVisible());
        EXPECT_FALSE(b->animating());
    }
}

}  // namespace

// The keys of the three dialogs: Escape closes each one that has Cancel or a
// close box (the confirmation's Cancel is not bound to Escape, so it stays),
// and Return presses the default button of each one that has one.
TEST_F(NameTest, EscapeAndReturnOfEveryDialog) {
    struct Case {
        const char* name;
        Qt::Key key;
        // Whether the key is expected to take the dialog down.
        bool closes;
    };
    const Case nameCases[] = {{"name Escape", Qt::Key_Escape, true}, {"name Return", Qt::Key_Return, true}};
    for (const Case& c : nameCases) {
        SCOPED_TRACE(c.name);
        auto d = dialog();
        bool stayed = false;
        whenShown<WindowName>([&](WindowName* w) {
            QTest::keyClicks(w->name, "Ann");
            QTest::keyClick(w->name, c.key);
            stayed = w->isVisible();
            // A dialog that stays up is dismissed here; otherwise the modal init() would not
            // return and the test would hang instead of failing below.
            if (stayed) w->cancel_but->click();
        });
        QString name = "Proposed";
        const bool accepted = d->init(name, QString());
        EXPECT_EQ(stayed, !c.closes);
        EXPECT_EQ(accepted, c.key == Qt::Key_Return);
        EXPECT_EQ(name, c.key == Qt::Key_Return ? "Ann" : "Proposed");
    }
    {
        SCOPED_TRACE("about Escape");
        // Built by hand because box() belongs to the AboutTest fixture.
        auto b = std::make_unique<windowAbout>(desktop, clock, prefsPictures::aboutBox(), prefsPictures::logoBig());
        bool stayed = false;
        whenShown<windowAbout>([&](windowAbout* w) {
            QTest::keyClick(w, Qt::Key_Escape);
            stayed = w->isVisible();
            if (stayed) w->close();
        });
        b->init("5.0");
        EXPECT_FALSE(stayed);
    }
    for (const Case& c :
         {Case{"confirm Escape", Qt::Key_Escape, false}, Case{"confirm Return", Qt::Key_Return, true}}) {
        SCOPED_TRACE(c.name);
        bool stayed = false;
        whenShown<WindowPrefConfirm>([&](WindowPrefConfirm* d) {
            QTest::keyClick(d, c.key);
            stayed = d->isVisible();
            if (stayed) d->cancel_but->click();
        });
        const bool answer = WindowPrefConfirm::confirm(*prefs, "confirmDelete", "Delete?", nullptr);
        EXPECT_EQ(stayed, !c.closes);
        // For these two rows closing and a true answer go together: Return presses OK, while
        // Escape leaves the dialog up and the Cancel above gives false.
        EXPECT_EQ(answer, c.closes);
    }
}
