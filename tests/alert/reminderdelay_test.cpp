/*
 * Tests the dialog that picks the moment of a reminder, partly by calling its methods without
 * showing it and partly by running it modally. preset() turns the stored reminderDefault into the
 * state of the controls, and finish() turns the controls into a moment and stores the choice. The
 * stored text is "0" for a fixed moment, or "d", an amount, a dot and a unit index for a time from
 * now. The fake clock stands still unless advanced, so moments can be compared exactly.
 */
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTest>
#include <QTimer>

#include "alert/windowkvreminderdelaywindow.h"
#include "alertfixture.h"
#include "common/testutil.h"
#include "controls/datething.h"
#include "controls/timething.h"
#include "editing/editfieldundoablekeychecker.h"
#include "platform/datevalue.h"

using namespace alerttest;

namespace {
class ReminderTest : public AlertTest {
protected:
    std::unique_ptr<WindowKVreminderDelayWindow> dialog() {
        return std::make_unique<WindowKVreminderDelayWindow>(prefs, desktop, clock);
    }
};
}  // namespace

TEST_F(ReminderTest, OpensPresetFromTheLastChoice) {
    // A missing or unknown unit, as in "d5", "d5.7" and "d5.-1", drops the whole choice and gives
    // amount 1 with unit 2. An empty or zero amount is kept as stored but leaves OK disabled, and
    // leading zeros survive.
    const struct {
        const char* stored;
        bool after;
        const char* value;
        int unit;
        bool okOn;
    } cases[] = {
        {"d1.2", true, "1", 2, true},     {"d90.0", true, "90", 0, true}, {"d2.3", true, "2", 3, true},
        {"d007.1", true, "007", 1, true}, {"d0.1", true, "0", 1, false},  {"d00.0", true, "00", 0, false},
        {"d.2", true, "", 2, false},      {"d5", true, "1", 2, true},     {"d5.7", true, "1", 2, true},
        {"d5.-1", true, "1", 2, true},    {"0", false, "", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        prefs->set("reminderDefault", Value(QString(c.stored)));
        auto d = dialog();
        d->preset();
        EXPECT_EQ(d->delta_rad->isChecked(), c.after);
        EXPECT_EQ(d->absoulte_rad->isChecked(), !c.after);
        EXPECT_EQ(d->deltaVal_txt->text(), c.value);
        EXPECT_EQ(d->deltaUnit_pop->currentIndex(), c.unit);
        EXPECT_EQ(d->ok_but->isEnabled(), c.okOn);
        EXPECT_EQ(d->deltaVal_txt->isEnabled(), c.after);
        EXPECT_EQ(d->dateThing1->isEnabled(), !c.after);
        EXPECT_TRUE(d->cancel_but->isEnabled());
    }
}

TEST_F(ReminderTest, OKInAfterModeGivesNowPlusTheAmountAndStoresTheChoice) {
    const struct {
        const char* value;
        int unit;
        double seconds;
        const char* stored;
    } cases[] = {
        {"1", 2, 86400, "d1.2"}, {"90", 0, 5400, "d90.0"}, {"2", 3, 1209600, "d2.3"}, {"007", 1, 25200, "d007.1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        auto d = dialog();
        d->preset();
        // The qualified call runs QLineEdit's own setter, whatever the field's class defines under
        // that name.
        d->deltaVal_txt->QLineEdit::setText(c.value);
        d->deltaUnit_pop->setCurrentIndex(c.unit);
        // Time passes between opening and finishing, so the result shows that the amount counts
        // from the moment of finish() and not from that of preset().
        clock.advance(30000);
        const double t = clock.totalSeconds();
        // Set by hand, as no button is pressed here.
        d->ok = true;
        double when = 0;
        d->finish(when);
        EXPECT_EQ(when, t + c.seconds);
        EXPECT_EQ(prefs->get("reminderDefault").toString(), c.stored);
    }
    auto again = dialog();
    again->preset();
    EXPECT_EQ(again->deltaVal_txt->text(), "007");
    EXPECT_EQ(again->deltaUnit_pop->currentIndex(), 1);
}

TEST_F(ReminderTest, AtModeNeedsAMomentAMinuteAheadAndStoresZero) {
    prefs->set("reminderDefault", Value(QString("0")));
    auto d = dialog();
    d->preset();
    EXPECT_TRUE(d->absoulte_rad->isChecked());
    EXPECT_FALSE(d->ok_but->isEnabled());
    const platform::DateValue ahead = platform::DateValue::fromTotalSeconds(clock.totalSeconds() + 60);
    d->timeThing1->fillWithSpecifiedInfo(ahead);
    d->dateThing1->fillWithSpecifiedInfo(ahead);
    EXPECT_TRUE(d->ok_but->isEnabled());
    // Back to "after": enabled again by its value once one is typed.
    d->delta_rad->setChecked(true);
    // The stored "0" left the amount empty, so this mode has nothing to accept yet.
    EXPECT_FALSE(d->ok_but->isEnabled());
    d->deltaVal_txt->QLineEdit::setText("5");
    EXPECT_TRUE(d->ok_but->isEnabled());
    d->absoulte_rad->setChecked(true);
    // The moment chosen before the switch is still there, so OK needs no new entry.
    EXPECT_TRUE(d->ok_but->isEnabled());
    d->ok = true;
    double when = 0;
    d->finish(when);
    platform::DateValue want = ahead;
    // The dialog works in whole minutes and drops the seconds. At 10:14:42 the moment a minute
    // ahead is 10:15:42, and the result is 10:15:00.
    want.setSecond(0);
    EXPECT_EQ(when, want.totalSeconds());
    EXPECT_EQ(prefs->get("reminderDefault").toString(), "0");
    saveShot(d.get(), "reminderdelay_at");
}

TEST_F(ReminderTest, CancelChangesNothingAndOKAnswersTrue) {
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    prefs->set("reminderDefault", Value(QString("d90.0")));
    // An arbitrary value that must come back untouched when the dialog is cancelled.
    double when = 123;
    // run() returns only when the dialog is closed, so the click is queued beforehand and is
    // carried out by the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<WindowKVreminderDelayWindow*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        saveShot(d, "reminderdelay");
        EXPECT_EQ(testutil::unnamedControls(d), "");
        d->cancel_but->click();
    });
    EXPECT_FALSE(WindowKVreminderDelayWindow::run(prefs, desktop, clock, when, &parent));
    EXPECT_EQ(when, 123);
    EXPECT_EQ(prefs->get("reminderDefault").toString(), "d90.0");

    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<WindowKVreminderDelayWindow*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        EXPECT_EQ(d->windowModality(), Qt::WindowModal);
        d->ok_but->click();
    });
    const double t = clock.totalSeconds();
    EXPECT_TRUE(WindowKVreminderDelayWindow::run(prefs, desktop, clock, when, &parent));
    EXPECT_EQ(when, t + 5400);
}

namespace {

// Escape closes the dialog as Cancel does; Return presses OK, its default.
TEST_F(ReminderTest, EscapeCancelsAndReturnAccepts) {
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    prefs->set("reminderDefault", Value(QString("d90.0")));
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(key == Qt::Key_Escape ? "Escape" : "Return");
        double when = 123;
        bool stayed = false;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<WindowKVreminderDelayWindow*>(QApplication::activeModalWidget());
            ASSERT_TRUE(d);
            // The key goes to the widget with the focus, as a real one would, or to the dialog
            // itself when none has it.
            QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, key);
            stayed = d->isVisible();
            // If the key did not close the dialog, Cancel does, so the test fails on stayed
            // instead of waiting for ever in run().
            if (stayed) d->cancel_but->click();
        });
        const double t = clock.totalSeconds();
        EXPECT_EQ(WindowKVreminderDelayWindow::run(prefs, desktop, clock, when, &parent), key == Qt::Key_Return);
        EXPECT_FALSE(stayed);
        EXPECT_EQ(when, key == Qt::Key_Return ? t + 5400 : 123);
    }
}

}  // namespace
