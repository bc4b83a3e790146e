// The reminder pop-up: its menu, every fixed choice against fixed moments,
// "Custom…" confirmed and cancelled, dismissal, check mark and icon. The menu
// is shown through the menus' recording back end, which plays the user.
#include "controls/reminderbevel.h"

#include <QMenu>
#include <QPainter>
#include <gtest/gtest.h>

#include "menus/menubackend.h"
#include "menus/qmenupresenter.h"

#include "controlstest.h"

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace QString
// belongs to, which these macros open when Qt was built with one.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using controls::reminderBevel;
using platform::DateValue;

namespace {
// Turns a moment in total seconds into fixed-width text, so that a failed comparison prints a
// readable date instead of a large number.
QString show(double totalSeconds) {
    const DateValue d = DateValue::fromTotalSeconds(totalSeconds);
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), d.hour(), d.minute(),
                             d.second());
}

// Draws a clock showing three o'clock on a transparent ground. Only the face colour varies, which
// is enough for the icon comparisons to tell the plain picture from the one for a set reminder.
QImage clockPicture(QColor face) {
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setBrush(face);
    g.setPen(QPen(Qt::black, 1.2));
    g.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    g.drawLine(QPointF(8, 8), QPointF(8, 4));
    g.drawLine(QPointF(8, 8), QPointF(11, 8));
    // The painter has to let go of the pixmap before the pixmap is converted and destroyed.
    g.end();
    return p.toImage();
}

// Fixture that wires a bevel to a fake clock, a recording back end and a scripted Custom… dialog,
// and counts what comes out. The callbacks capture this, so the host must stay where it was
// constructed.
struct BevelHost {
    explicit BevelHost(QDateTime now = QDateTime(QDate(2024, 1, 10), QTime(10, 15, 29)))
        : clock(now),  // the fake clock reads one second on
          bevel(clock, backend, {clockPicture(Qt::white), clockPicture(QColor(0xE0, 0x40, 0x30))},
                [this](double& when, QWidget* parent) {
                    // Counted before the decision, so cancelled dialogs show up in the total as
                    // well.
                    ++dialogs;
                    dialogParent = parent;
                    // A cancelled dialog returns without touching the time it was handed.
                    if (!confirm) return false;
                    when = customWhen;
                    return true;
                }) {
        // The signals are connected before open() is called, so anything raised from there on is
        // counted.
        QObject::connect(&bevel, &reminderBevel::Open, [this] { ++opens; });
        QObject::connect(&bevel, &reminderBevel::changed, [this] { ++changes; });
        QObject::connect(&bevel, &reminderBevel::completed, [this](double w) { completions << w; });
        bevel.resize(32, 24);
        bevel.open();
    }
    // The user presses the button and picks the entry at index (-1: none).
    void choose(int index) {
        // The back end numbers items from 1 while the tests count from 0, so Next Monday, index
        // 17, is chosen as item 18. A menu id of 0 stands for no choice, and -1 then gives item 0.
        backend.chooseMenuId = index < 0 ? 0 : HCMenu::rootId;
        backend.chooseItem = index + 1;
        // Calls the handler directly, so the bevel need not be shown. The scripted answer is used
        // during the call, and the outcome can be checked as soon as it returns.
        bevel.Event_MouseDown(1, 1);
    }
    // The entries the back end last built that carry the check mark (0-based).
    QList<int> shownChecks() const {
        QList<int> out;
        // A recorded call splits at spaces into name, menu, item and state, so "checkMenuItem 1 18
        // 1" yields 17. Calls pile up from one menu to the next, so a test clears the record
        // before the press it wants to inspect.
        for (const QString& call : backend.callsStartingWith("checkMenuItem"))
            if (call.endsWith(" 1")) out << call.section(' ', 2, 2).toInt() - 1;
        return out;
    }
    // The clock and the back end are declared ahead of the bevel because members are built in
    // declaration order and destroyed in reverse: both exist before the bevel receives them and
    // outlive it.
    platform::FakeClock clock;
    menus::RecordingMenuBackend backend;
    reminderBevel bevel;
    int dialogs = 0;
    QWidget* dialogParent = nullptr;
    bool confirm = false;
    double customWhen = 0;
    int opens = 0, changes = 0;
    QList<double> completions;
};
}  // namespace

TEST(ReminderBevel, MenuHasTwentyEightEntries) {
    BevelHost h;
    // Positions in this list are the indexes used throughout these tests: 0 to 25 are the fixed
    // choices, 26 is the separator and 27 is Custom….
    const QStringList expected = {"In 5 Minutes",
                                  "In 10 Minutes",
                                  "In 15 Minutes",
                                  "In 30 Minutes",
                                  "In 1 Hour",
                                  "In 2 Hours",
                                  "In 6 Hours",
                                  "In 12 Hours",
                                  "In 24 Hours",
                                  "Tomorrow at 8:00 am",
                                  "Tomorrow at noon",
                                  "In 2 Days",
                                  "In 3 Days",
                                  "In 4 Days",
                                  "In 5 Days",
                                  "In 6 Days",
                                  "In 7 Days",
                                  "Next Monday",
                                  "Next Tuesday",
                                  "Next Wednesday",
                                  "Next Thursday",
                                  "Next Friday",
                                  "Next Saturday",
                                  "Next Sunday",
                                  "One Month From Now",
                                  "On the First of Next Month",
                                  "-",
                                  QString::fromUtf8("Custom\u2026")};
    EXPECT_EQ(controls::reminderChoices::menuTexts(), expected);
    ASSERT_TRUE(h.bevel.Menu);
    // Stops the test here if the size differs, since the loop below indexes 28 entries without a
    // check of its own.
    ASSERT_EQ(h.bevel.Menu->Items.size(), 28u);
    for (int i = 0; i < 28; ++i) EXPECT_EQ(h.bevel.Menu->Items[size_t(i)]->Text, expected[i]) << i;
    // The press builds one native menu of the entries under the button.
    h.choose(-1);
    QStringList appended;
    for (const QString& t : expected) appended << "appendMenuItemText 1 " + t;
    EXPECT_EQ(h.backend.callsStartingWith("appendMenuItemText"), appended);
    EXPECT_EQ(h.backend.callsStartingWith("popUpMenuSelect").size(), 1);
    // The native menu is released even though nothing was picked, so repeated presses leave none
    // behind.
    EXPECT_EQ(h.backend.liveMenus(), 0);
    // Opening the menu is reported although it was dismissed, while the icon and the time stay at
    // their initial values.
    EXPECT_EQ(h.opens, 1);
    EXPECT_EQ(h.bevel.getIcon(), h.bevel.pictures().clock);
    EXPECT_EQ(h.bevel.reminderDelay, 0);
}

// Checks the date arithmetic alone, without a bevel: each fixed choice is computed from eight
// moments picked for their edges, such as weekends, the last days of a month or year, and January
// before a short and a leap February.
TEST(ReminderBevel, FixedChoicesAgainstFixedMoments) {
    // Columns: Wednesday 10, Sunday 7 and Saturday 13 January 2024, Saturday
    // 30 December 2023, Sunday 31 March 2024, 31 January 2023 and 2024 and
    // 15 December 2024, each at 10:15:30.
    const DateValue moments[] = {{2024, 1, 10, 10, 15, 30},  {2024, 1, 7, 10, 15, 30},  {2024, 1, 13, 10, 15, 30},
                                 {2023, 12, 30, 10, 15, 30}, {2024, 3, 31, 10, 15, 30}, {2023, 1, 31, 10, 15, 30},
                                 {2024, 1, 31, 10, 15, 30},  {2024, 12, 15, 10, 15, 30}};
    // One row per menu entry; at[m] is the result expected from moments[m], so both arrays must
    // keep the same order and length. The weekday rows, 17 to 23, count weeks from Sunday to
    // Saturday and land in the Monday-to-Sunday run after the current one: Saturday the 13th gives
    // Monday the 15th, but so does Sunday the 7th, not the 8th. Row 24 lets a missing day spill
    // over: 31 January plus a month is 3 March in 2023 and 2 March in 2024.
    struct Row {
        int index;
        const char* at[8];
    } rows[] = {
        {0,
         {"2024-01-10 10:20:30", "2024-01-07 10:20:30", "2024-01-13 10:20:30", "2023-12-30 10:20:30",
          "2024-03-31 10:20:30", "2023-01-31 10:20:30", "2024-01-31 10:20:30", "2024-12-15 10:20:30"}},
        {1,
         {"2024-01-10 10:25:30", "2024-01-07 10:25:30", "2024-01-13 10:25:30", "2023-12-30 10:25:30",
          "2024-03-31 10:25:30", "2023-01-31 10:25:30", "2024-01-31 10:25:30", "2024-12-15 10:25:30"}},
        {2,
         {"2024-01-10 10:30:30", "2024-01-07 10:30:30", "2024-01-13 10:30:30", "2023-12-30 10:30:30",
          "2024-03-31 10:30:30", "2023-01-31 10:30:30", "2024-01-31 10:30:30", "2024-12-15 10:30:30"}},
        {3,
         {"2024-01-10 10:45:30", "2024-01-07 10:45:30", "2024-01-13 10:45:30", "2023-12-30 10:45:30",
          "2024-03-31 10:45:30", "2023-01-31 10:45:30", "2024-01-31 10:45:30", "2024-12-15 10:45:30"}},
        {4,
         {"2024-01-10 11:15:30", "2024-01-07 11:15:30", "2024-01-13 11:15:30", "2023-12-30 11:15:30",
          "2024-03-31 11:15:30", "2023-01-31 11:15:30", "2024-01-31 11:15:30", "2024-12-15 11:15:30"}},
        {5,
         {"2024-01-10 12:15:30", "2024-01-07 12:15:30", "2024-01-13 12:15:30", "2023-12-30 12:15:30",
          "2024-03-31 12:15:30", "2023-01-31 12:15:30", "2024-01-31 12:15:30", "2024-12-15 12:15:30"}},
        {6,
         {"2024-01-10 16:15:30", "2024-01-07 16:15:30", "2024-01-13 16:15:30", "2023-12-30 16:15:30",
          "2024-03-31 16:15:30", "2023-01-31 16:15:30", "2024-01-31 16:15:30", "2024-12-15 16:15:30"}},
        {7,
         {"2024-01-10 22:15:30", "2024-01-07 22:15:30", "2024-01-13 22:15:30", "2023-12-30 22:15:30",
          "2024-03-31 22:15:30", "2023-01-31 22:15:30", "2024-01-31 22:15:30", "2024-12-15 22:15:30"}},
        {8,
         {"2024-01-11 10:15:30", "2024-01-08 10:15:30", "2024-01-14 10:15:30", "2023-12-31 10:15:30",
          "2024-04-01 10:15:30", "2023-02-01 10:15:30", "2024-02-01 10:15:30", "2024-12-16 10:15:30"}},
        {9,
         {"2024-01-11 08:00:00", "2024-01-08 08:00:00", "2024-01-14 08:00:00", "2023-12-31 08:00:00",
          "2024-04-01 08:00:00", "2023-02-01 08:00:00", "2024-02-01 08:00:00", "2024-12-16 08:00:00"}},
        {10,
         {"2024-01-11 12:00:00", "2024-01-08 12:00:00", "2024-01-14 12:00:00", "2023-12-31 12:00:00",
          "2024-04-01 12:00:00", "2023-02-01 12:00:00", "2024-02-01 12:00:00", "2024-12-16 12:00:00"}},
        {11,
         {"2024-01-12 10:15:30", "2024-01-09 10:15:30", "2024-01-15 10:15:30", "2024-01-01 10:15:30",
          "2024-04-02 10:15:30", "2023-02-02 10:15:30", "2024-02-02 10:15:30", "2024-12-17 10:15:30"}},
        {12,
         {"2024-01-13 10:15:30", "2024-01-10 10:15:30", "2024-01-16 10:15:30", "2024-01-02 10:15:30",
          "2024-04-03 10:15:30", "2023-02-03 10:15:30", "2024-02-03 10:15:30", "2024-12-18 10:15:30"}},
        {13,
         {"2024-01-14 10:15:30", "2024-01-11 10:15:30", "2024-01-17 10:15:30", "2024-01-03 10:15:30",
          "2024-04-04 10:15:30", "2023-02-04 10:15:30", "2024-02-04 10:15:30", "2024-12-19 10:15:30"}},
        {14,
         {"2024-01-15 10:15:30", "2024-01-12 10:15:30", "2024-01-18 10:15:30", "2024-01-04 10:15:30",
          "2024-04-05 10:15:30", "2023-02-05 10:15:30", "2024-02-05 10:15:30", "2024-12-20 10:15:30"}},
        {15,
         {"2024-01-16 10:15:30", "2024-01-13 10:15:30", "2024-01-19 10:15:30", "2024-01-05 10:15:30",
          "2024-04-06 10:15:30", "2023-02-06 10:15:30", "2024-02-06 10:15:30", "2024-12-21 10:15:30"}},
        {16,
         {"2024-01-17 10:15:30", "2024-01-14 10:15:30", "2024-01-20 10:15:30", "2024-01-06 10:15:30",
          "2024-04-07 10:15:30", "2023-02-07 10:15:30", "2024-02-07 10:15:30", "2024-12-22 10:15:30"}},
        {17,
         {"2024-01-15 10:15:30", "2024-01-15 10:15:30", "2024-01-15 10:15:30", "2024-01-01 10:15:30",
          "2024-04-08 10:15:30", "2023-02-06 10:15:30", "2024-02-05 10:15:30", "2024-12-23 10:15:30"}},
        {18,
         {"2024-01-16 10:15:30", "2024-01-16 10:15:30", "2024-01-16 10:15:30", "2024-01-02 10:15:30",
          "2024-04-09 10:15:30", "2023-02-07 10:15:30", "2024-02-06 10:15:30", "2024-12-24 10:15:30"}},
        {19,
         {"2024-01-17 10:15:30", "2024-01-17 10:15:30", "2024-01-17 10:15:30", "2024-01-03 10:15:30",
          "2024-04-10 10:15:30", "2023-02-08 10:15:30", "2024-02-07 10:15:30", "2024-12-25 10:15:30"}},
        {20,
         {"2024-01-18 10:15:30", "2024-01-18 10:15:30", "2024-01-18 10:15:30", "2024-01-04 10:15:30",
          "2024-04-11 10:15:30", "2023-02-09 10:15:30", "2024-02-08 10:15:30", "2024-12-26 10:15:30"}},
        {21,
         {"2024-01-19 10:15:30", "2024-01-19 10:15:30", "2024-01-19 10:15:30", "2024-01-05 10:15:30",
          "2024-04-12 10:15:30", "2023-02-10 10:15:30", "2024-02-09 10:15:30", "2024-12-27 10:15:30"}},
        {22,
         {"2024-01-20 10:15:30", "2024-01-20 10:15:30", "2024-01-20 10:15:30", "2024-01-06 10:15:30",
          "2024-04-13 10:15:30", "2023-02-11 10:15:30", "2024-02-10 10:15:30", "2024-12-28 10:15:30"}},
        {23,
         {"2024-01-21 10:15:30", "2024-01-21 10:15:30", "2024-01-21 10:15:30", "2024-01-07 10:15:30",
          "2024-04-14 10:15:30", "2023-02-12 10:15:30", "2024-02-11 10:15:30", "2024-12-29 10:15:30"}},
        {24,
         {"2024-02-10 10:15:30", "2024-02-07 10:15:30", "2024-02-13 10:15:30", "2024-01-30 10:15:30",
          "2024-05-01 10:15:30", "2023-03-03 10:15:30", "2024-03-02 10:15:30", "2025-01-15 10:15:30"}},
        {25,
         {"2024-02-01 10:15:30", "2024-02-01 10:15:30", "2024-02-01 10:15:30", "2024-01-01 10:15:30",
          "2024-04-01 10:15:30", "2023-02-01 10:15:30", "2024-02-01 10:15:30", "2025-01-01 10:15:30"}},
    };
    // A fixed choice added to the program without a row here fails at this point instead of going
    // untested.
    ASSERT_EQ(std::size(rows), size_t(controls::reminderChoices::fixedCount));
    for (const auto& r : rows)
        for (int m = 0; m < 8; ++m)
            EXPECT_EQ(show(controls::reminderChoices::timeFor(r.index, moments[m])), r.at[m])
                << "entry " << r.index << " at moment " << m;
    // "In 24 Hours" is exactly a day of seconds on.
    EXPECT_EQ(controls::reminderChoices::timeFor(8, moments[0]), moments[0].totalSeconds() + 86400);
    // The separator and Custom… have no time of their own, and 0 says so.
    EXPECT_EQ(controls::reminderChoices::timeFor(26, moments[0]), 0);
    EXPECT_EQ(controls::reminderChoices::timeFor(27, moments[0]), 0);
}

// Follows the check mark through several picks. It is looked at in two places: the bevel's own
// state, and what the back end was told when a menu was built.
TEST(ReminderBevel, AFixedChoiceSetsTheTimeCheckMarkAndIcon) {
    BevelHost h;   // Wednesday 10 January 2024, 10:15:30
    h.choose(17);  // Next Monday
    EXPECT_EQ(show(h.bevel.reminderDelay), "2024-01-15 10:15:30");
    EXPECT_TRUE(h.bevel.itemChecked(17));
    EXPECT_EQ(h.bevel.getIcon(), h.bevel.pictures().clockon);
    // A pick raises changed once and completed once, the latter carrying the time that was just
    // stored.
    EXPECT_EQ(h.changes, 1);
    ASSERT_EQ(h.completions.size(), 1);
    EXPECT_EQ(h.completions[0], h.bevel.reminderDelay);
    // The next menu shows the mark; choosing the checked entry again keeps it.
    h.backend.calls.clear();
    // The menu is built before the pick takes effect, so the marks recorded here come from the
    // earlier choice of 17.
    h.choose(17);
    EXPECT_EQ(h.shownChecks(), QList<int>{17});
    EXPECT_TRUE(h.bevel.itemChecked(17));
    // The mark moves instead of adding up: 17 loses it as 0 gains it.
    h.choose(0);
    EXPECT_FALSE(h.bevel.itemChecked(17));
    EXPECT_TRUE(h.bevel.itemChecked(0));
    h.backend.calls.clear();
    // A dismissed press serves as a look at the menu: it makes the back end build one with the
    // current marks and changes nothing.
    h.choose(-1);
    EXPECT_EQ(h.shownChecks(), QList<int>{0});
    EXPECT_EQ(h.dialogs, 0);
    // The owner's reset after sending.
    h.bevel.UncheckAll();
    EXPECT_FALSE(h.bevel.itemChecked(0));
}

// Walks Custom… through three outcomes in one bevel, each relying on the state the last one left:
// cancelled with no time set, cancelled over an existing time, and confirmed.
TEST(ReminderBevel, CustomConfirmedAndCancelled) {
    BevelHost h;
    QWidget window;
    // Gives the bevel a parent so the test can see which widget is handed to the dialog.
    h.bevel.setParent(&window);
    // Cancelled with no earlier choice: nothing is checked, the plain clock stays.
    h.choose(27);
    EXPECT_EQ(h.dialogs, 1);
    EXPECT_EQ(h.dialogParent, &window);
    EXPECT_EQ(h.bevel.reminderDelay, 0);
    // With the time still 0 after the cancel, no reminder is set, so Custom… does not keep a mark.
    EXPECT_FALSE(h.bevel.itemChecked(27));
    EXPECT_EQ(h.bevel.getIcon(), h.bevel.pictures().clock);
    // A cancelled dialog still raises changed; only completed is held back.
    EXPECT_EQ(h.changes, 1);
    EXPECT_TRUE(h.completions.isEmpty());
    // In 5 Minutes, then Custom… cancelled: the time stays, the check moves to Custom….
    h.choose(0);
    const double fiveMinutes = h.bevel.reminderDelay;
    EXPECT_EQ(show(fiveMinutes), "2024-01-10 10:20:30");
    h.choose(27);
    // The time left from In 5 Minutes is kept, and because it is not 0 the mark stays on Custom…
    // this time.
    EXPECT_EQ(h.bevel.reminderDelay, fiveMinutes);
    EXPECT_TRUE(h.bevel.itemChecked(27));
    EXPECT_FALSE(h.bevel.itemChecked(0));
    EXPECT_EQ(h.completions.size(), 1);
    // Confirmed: the dialog's time.
    h.confirm = true;
    h.customWhen = DateValue(2024, 2, 29, 17, 45, 0).totalSeconds();
    h.choose(27);
    EXPECT_EQ(h.bevel.reminderDelay, h.customWhen);
    EXPECT_TRUE(h.bevel.itemChecked(27));
    ASSERT_EQ(h.completions.size(), 2);
    EXPECT_EQ(h.completions[1], h.customWhen);
    // Four picks in all, two of them cancelled: changed counts each one, while completed counts
    // only In 5 Minutes and the confirmed dialog.
    EXPECT_EQ(h.changes, 4);
    // The window is destroyed before the host and would delete its children, but the bevel is a
    // member of the host and not a heap object, so it has to be detached first.
    h.bevel.setParent(nullptr);
}

// Starts from a chosen reminder, so that an unwanted reset by the dismissal would be visible in
// the time, the mark or the icon.
TEST(ReminderBevel, DismissedMenuRaisesNothing) {
    BevelHost h;
    h.choose(3);
    const double before = h.bevel.reminderDelay;
    // The click below is a simulated mouse event sent to the widget, unlike the direct handler
    // call in choose(), so the bevel is shown first.
    ASSERT_TRUE(controlstest::showActive(&h.bevel));
    bool pressedWhileOpen = false;
    // Runs while the menu is up, the only time the pressed look can be sampled; by the time the
    // click returns the button is up again.
    h.backend.whileOpen = [&] { pressedWhileOpen = h.bevel.isChecked(); };
    // Set by hand because choose() would also press the button. The item number left by choose(3)
    // no longer matters once the menu id is 0.
    h.backend.chooseMenuId = 0;  // the user clicks outside the menu
    QTest::mouseClick(&h.bevel, Qt::LeftButton);
    EXPECT_TRUE(pressedWhileOpen);
    EXPECT_EQ(h.bevel.reminderDelay, before);
    EXPECT_TRUE(h.bevel.itemChecked(3));
    EXPECT_EQ(h.bevel.getIcon(), h.bevel.pictures().clockon);
    // Both counts are still the ones from choose(3).
    EXPECT_EQ(h.changes, 1);
    EXPECT_EQ(h.completions.size(), 1);
    EXPECT_FALSE(h.bevel.isChecked());
    // The separator, chosen by a script, changes nothing either.
    h.choose(controls::reminderChoices::separatorIndex);
    EXPECT_EQ(h.changes, 1);
    EXPECT_TRUE(h.bevel.itemChecked(3));
}

// Runs the bevel with the presenter that builds real QMenu objects, so the pictures show actual
// widgets.
TEST(ReminderBevel, Screenshot) {
    platform::FakeClock clock(QDateTime(QDate(2024, 1, 10), QTime(10, 15, 29)));
    menus::QMenuPresenter presenter;
    QImage menuShot;
    // Stands in for the blocking menu loop: it sizes and grabs the menu, then returns the action
    // the user would have clicked. Actions line up with the entries, so 10 is the same index that
    // is checked below.
    presenter.exec = [&](QMenu* menu, QPoint, QAction*) -> QAction* {
        menu->adjustSize();
        menuShot = menu->grab().toImage();
        controlstest::saveShot(menu, "reminderBevelMenu");
        return menu->actions().value(10);  // Tomorrow at noon
    };
    // The custom dialog callback is left empty, which is enough here because Custom… is not
    // picked.
    reminderBevel bevel(clock, presenter, {clockPicture(Qt::white), clockPicture(QColor(0xE0, 0x40, 0x30))}, {});
    bevel.resize(32, 24);
    bevel.open();
    ASSERT_TRUE(controlstest::showActive(&bevel));
    QTest::mouseClick(&bevel, Qt::LeftButton);
    // The first click stores the choice after its menu was already drawn, so it takes another menu
    // for the mark to appear; menuShot then holds this later picture.
    QTest::mouseClick(&bevel, Qt::LeftButton);  // the second menu shows the mark
    EXPECT_FALSE(menuShot.isNull());
    EXPECT_TRUE(bevel.itemChecked(10));
    EXPECT_EQ(bevel.getIcon(), bevel.pictures().clockon);
    controlstest::saveShot(&bevel, "reminderBevel");
}
