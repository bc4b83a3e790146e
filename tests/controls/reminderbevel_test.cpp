// The reminder pop-up: its menu, every fixed choice against fixed moments,
// "Custom…" confirmed and cancelled, dismissal, check mark and icon.
#include "controls/reminderbevel.h"

#include <QMenu>
#include <QPainter>
#include <gtest/gtest.h>

#include "controlstest.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using controls::reminderBevel;
using platform::DateValue;

namespace {
QString show(double totalSeconds) {
    const DateValue d = DateValue::fromTotalSeconds(totalSeconds);
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(),
                             d.hour(), d.minute(), d.second());
}

QPixmap clockPicture(QColor face) {
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setBrush(face);
    g.setPen(QPen(Qt::black, 1.2));
    g.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    g.drawLine(QPointF(8, 8), QPointF(8, 4));
    g.drawLine(QPointF(8, 8), QPointF(11, 8));
    return p;
}

struct BevelHost {
    explicit BevelHost(QDateTime now = QDateTime(QDate(2024, 1, 10), QTime(10, 15, 29)))
        : clock(now),  // the fake clock reads one second on
          bevel(clock, {clockPicture(Qt::white), clockPicture(QColor(0xE0, 0x40, 0x30))},
                [this](double& when, QWidget* parent) {
                    ++dialogs;
                    dialogParent = parent;
                    if (!confirm) return false;
                    when = customWhen;
                    return true;
                }) {
        QObject::connect(&bevel, &reminderBevel::Open, [this] { ++opens; });
        QObject::connect(&bevel, &reminderBevel::changed, [this] { ++changes; });
        QObject::connect(&bevel, &reminderBevel::completed, [this](double w) { completions << w; });
        bevel.open();
    }
    platform::FakeClock clock;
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
    const QStringList expected = {
        "In 5 Minutes", "In 10 Minutes", "In 15 Minutes", "In 30 Minutes", "In 1 Hour",
        "In 2 Hours", "In 6 Hours", "In 12 Hours", "In 24 Hours", "Tomorrow at 8:00 am",
        "Tomorrow at noon", "In 2 Days", "In 3 Days", "In 4 Days", "In 5 Days", "In 6 Days",
        "In 7 Days", "Next Monday", "Next Tuesday", "Next Wednesday", "Next Thursday",
        "Next Friday", "Next Saturday", "Next Sunday", "One Month From Now",
        "On the First of Next Month", "-", QString::fromUtf8("Custom\u2026")};
    EXPECT_EQ(controls::reminderChoices::menuTexts(), expected);
    const QList<QAction*> actions = h.bevel.Menu()->actions();
    ASSERT_EQ(actions.size(), 28);
    for (int i = 0; i < 28; ++i) {
        if (i == 26)
            EXPECT_TRUE(actions[i]->isSeparator());
        else
            EXPECT_EQ(actions[i]->text(), expected[i]) << i;
    }
    EXPECT_EQ(h.opens, 1);
    EXPECT_EQ(h.bevel.iconPicture().toImage(), h.bevel.pictures().clock.toImage());
    EXPECT_EQ(h.bevel.reminderDelay, 0);
}

TEST(ReminderBevel, FixedChoicesAgainstFixedMoments) {
    // Columns: Wednesday 10, Sunday 7 and Saturday 13 January 2024, Saturday
    // 30 December 2023, Sunday 31 March 2024, 31 January 2023 and 2024 and
    // 15 December 2024, each at 10:15:30.
    const DateValue moments[] = {{2024, 1, 10, 10, 15, 30}, {2024, 1, 7, 10, 15, 30},
                                 {2024, 1, 13, 10, 15, 30}, {2023, 12, 30, 10, 15, 30},
                                 {2024, 3, 31, 10, 15, 30}, {2023, 1, 31, 10, 15, 30},
                                 {2024, 1, 31, 10, 15, 30}, {2024, 12, 15, 10, 15, 30}};
    struct Row {
        int index;
        const char* at[8];
    } rows[] = {
        {0, {"2024-01-10 10:20:30", "2024-01-07 10:20:30", "2024-01-13 10:20:30", "2023-12-30 10:20:30", "2024-03-31 10:20:30", "2023-01-31 10:20:30", "2024-01-31 10:20:30", "2024-12-15 10:20:30"}},
        {1, {"2024-01-10 10:25:30", "2024-01-07 10:25:30", "2024-01-13 10:25:30", "2023-12-30 10:25:30", "2024-03-31 10:25:30", "2023-01-31 10:25:30", "2024-01-31 10:25:30", "2024-12-15 10:25:30"}},
        {2, {"2024-01-10 10:30:30", "2024-01-07 10:30:30", "2024-01-13 10:30:30", "2023-12-30 10:30:30", "2024-03-31 10:30:30", "2023-01-31 10:30:30", "2024-01-31 10:30:30", "2024-12-15 10:30:30"}},
        {3, {"2024-01-10 10:45:30", "2024-01-07 10:45:30", "2024-01-13 10:45:30", "2023-12-30 10:45:30", "2024-03-31 10:45:30", "2023-01-31 10:45:30", "2024-01-31 10:45:30", "2024-12-15 10:45:30"}},
        {4, {"2024-01-10 11:15:30", "2024-01-07 11:15:30", "2024-01-13 11:15:30", "2023-12-30 11:15:30", "2024-03-31 11:15:30", "2023-01-31 11:15:30", "2024-01-31 11:15:30", "2024-12-15 11:15:30"}},
        {5, {"2024-01-10 12:15:30", "2024-01-07 12:15:30", "2024-01-13 12:15:30", "2023-12-30 12:15:30", "2024-03-31 12:15:30", "2023-01-31 12:15:30", "2024-01-31 12:15:30", "2024-12-15 12:15:30"}},
        {6, {"2024-01-10 16:15:30", "2024-01-07 16:15:30", "2024-01-13 16:15:30", "2023-12-30 16:15:30", "2024-03-31 16:15:30", "2023-01-31 16:15:30", "2024-01-31 16:15:30", "2024-12-15 16:15:30"}},
        {7, {"2024-01-10 22:15:30", "2024-01-07 22:15:30", "2024-01-13 22:15:30", "2023-12-30 22:15:30", "2024-03-31 22:15:30", "2023-01-31 22:15:30", "2024-01-31 22:15:30", "2024-12-15 22:15:30"}},
        {8, {"2024-01-11 10:15:30", "2024-01-08 10:15:30", "2024-01-14 10:15:30", "2023-12-31 10:15:30", "2024-04-01 10:15:30", "2023-02-01 10:15:30", "2024-02-01 10:15:30", "2024-12-16 10:15:30"}},
        {9, {"2024-01-11 08:00:00", "2024-01-08 08:00:00", "2024-01-14 08:00:00", "2023-12-31 08:00:00", "2024-04-01 08:00:00", "2023-02-01 08:00:00", "2024-02-01 08:00:00", "2024-12-16 08:00:00"}},
        {10, {"2024-01-11 12:00:00", "2024-01-08 12:00:00", "2024-01-14 12:00:00", "2023-12-31 12:00:00", "2024-04-01 12:00:00", "2023-02-01 12:00:00", "2024-02-01 12:00:00", "2024-12-16 12:00:00"}},
        {11, {"2024-01-12 10:15:30", "2024-01-09 10:15:30", "2024-01-15 10:15:30", "2024-01-01 10:15:30", "2024-04-02 10:15:30", "2023-02-02 10:15:30", "2024-02-02 10:15:30", "2024-12-17 10:15:30"}},
        {12, {"2024-01-13 10:15:30", "2024-01-10 10:15:30", "2024-01-16 10:15:30", "2024-01-02 10:15:30", "2024-04-03 10:15:30", "2023-02-03 10:15:30", "2024-02-03 10:15:30", "2024-12-18 10:15:30"}},
        {13, {"2024-01-14 10:15:30", "2024-01-11 10:15:30", "2024-01-17 10:15:30", "2024-01-03 10:15:30", "2024-04-04 10:15:30", "2023-02-04 10:15:30", "2024-02-04 10:15:30", "2024-12-19 10:15:30"}},
        {14, {"2024-01-15 10:15:30", "2024-01-12 10:15:30", "2024-01-18 10:15:30", "2024-01-04 10:15:30", "2024-04-05 10:15:30", "2023-02-05 10:15:30", "2024-02-05 10:15:30", "2024-12-20 10:15:30"}},
        {15, {"2024-01-16 10:15:30", "2024-01-13 10:15:30", "2024-01-19 10:15:30", "2024-01-05 10:15:30", "2024-04-06 10:15:30", "2023-02-06 10:15:30", "2024-02-06 10:15:30", "2024-12-21 10:15:30"}},
        {16, {"2024-01-17 10:15:30", "2024-01-14 10:15:30", "2024-01-20 10:15:30", "2024-01-06 10:15:30", "2024-04-07 10:15:30", "2023-02-07 10:15:30", "2024-02-07 10:15:30", "2024-12-22 10:15:30"}},
        {17, {"2024-01-15 10:15:30", "2024-01-15 10:15:30", "2024-01-15 10:15:30", "2024-01-01 10:15:30", "2024-04-08 10:15:30", "2023-02-06 10:15:30", "2024-02-05 10:15:30", "2024-12-23 10:15:30"}},
        {18, {"2024-01-16 10:15:30", "2024-01-16 10:15:30", "2024-01-16 10:15:30", "2024-01-02 10:15:30", "2024-04-09 10:15:30", "2023-02-07 10:15:30", "2024-02-06 10:15:30", "2024-12-24 10:15:30"}},
        {19, {"2024-01-17 10:15:30", "2024-01-17 10:15:30", "2024-01-17 10:15:30", "2024-01-03 10:15:30", "2024-04-10 10:15:30", "2023-02-08 10:15:30", "2024-02-07 10:15:30", "2024-12-25 10:15:30"}},
        {20, {"2024-01-18 10:15:30", "2024-01-18 10:15:30", "2024-01-18 10:15:30", "2024-01-04 10:15:30", "2024-04-11 10:15:30", "2023-02-09 10:15:30", "2024-02-08 10:15:30", "2024-12-26 10:15:30"}},
        {21, {"2024-01-19 10:15:30", "2024-01-19 10:15:30", "2024-01-19 10:15:30", "2024-01-05 10:15:30", "2024-04-12 10:15:30", "2023-02-10 10:15:30", "2024-02-09 10:15:30", "2024-12-27 10:15:30"}},
        {22, {"2024-01-20 10:15:30", "2024-01-20 10:15:30", "2024-01-20 10:15:30", "2024-01-06 10:15:30", "2024-04-13 10:15:30", "2023-02-11 10:15:30", "2024-02-10 10:15:30", "2024-12-28 10:15:30"}},
        {23, {"2024-01-21 10:15:30", "2024-01-21 10:15:30", "2024-01-21 10:15:30", "2024-01-07 10:15:30", "2024-04-14 10:15:30", "2023-02-12 10:15:30", "2024-02-11 10:15:30", "2024-12-29 10:15:30"}},
        {24, {"2024-02-10 10:15:30", "2024-02-07 10:15:30", "2024-02-13 10:15:30", "2024-01-30 10:15:30", "2024-05-01 10:15:30", "2023-03-03 10:15:30", "2024-03-02 10:15:30", "2025-01-15 10:15:30"}},
        {25, {"2024-02-01 10:15:30", "2024-02-01 10:15:30", "2024-02-01 10:15:30", "2024-01-01 10:15:30", "2024-04-01 10:15:30", "2023-02-01 10:15:30", "2024-02-01 10:15:30", "2025-01-01 10:15:30"}},
    };
    ASSERT_EQ(std::size(rows), size_t(controls::reminderChoices::fixedCount));
    for (const auto& r : rows)
        for (int m = 0; m < 8; ++m)
            EXPECT_EQ(show(controls::reminderChoices::timeFor(r.index, moments[m])), r.at[m])
                << "entry " << r.index << " at moment " << m;
    // "In 24 Hours" is exactly a day of seconds on.
    EXPECT_EQ(controls::reminderChoices::timeFor(8, moments[0]), moments[0].totalSeconds() + 86400);
    EXPECT_EQ(controls::reminderChoices::timeFor(26, moments[0]), 0);
    EXPECT_EQ(controls::reminderChoices::timeFor(27, moments[0]), 0);
}

TEST(ReminderBevel, AFixedChoiceSetsTheTimeCheckMarkAndIcon) {
    BevelHost h;  // Wednesday 10 January 2024, 10:15:30
    h.bevel.Menu()->actions()[17]->trigger();  // Next Monday
    EXPECT_EQ(show(h.bevel.reminderDelay), "2024-01-15 10:15:30");
    EXPECT_TRUE(h.bevel.isChecked(17));
    EXPECT_TRUE(h.bevel.Menu()->actions()[17]->isChecked());
    EXPECT_EQ(h.bevel.iconPicture().toImage(), h.bevel.pictures().clockon.toImage());
    EXPECT_EQ(h.changes, 1);
    ASSERT_EQ(h.completions.size(), 1);
    EXPECT_EQ(h.completions[0], h.bevel.reminderDelay);
    // Choosing the checked entry again keeps it checked.
    h.bevel.Menu()->actions()[17]->trigger();
    EXPECT_TRUE(h.bevel.Menu()->actions()[17]->isChecked());
    h.bevel.Menu()->actions()[0]->trigger();
    EXPECT_FALSE(h.bevel.isChecked(17));
    EXPECT_FALSE(h.bevel.Menu()->actions()[17]->isChecked());
    EXPECT_TRUE(h.bevel.isChecked(0));
    EXPECT_EQ(h.dialogs, 0);
}

TEST(ReminderBevel, CustomConfirmedAndCancelled) {
    BevelHost h;
    QWidget window;
    h.bevel.setParent(&window);
    // Cancelled with no earlier choice: nothing is checked, the plain clock stays.
    h.bevel.Menu()->actions()[27]->trigger();
    EXPECT_EQ(h.dialogs, 1);
    EXPECT_EQ(h.dialogParent, &window);
    EXPECT_EQ(h.bevel.reminderDelay, 0);
    EXPECT_FALSE(h.bevel.isChecked(27));
    EXPECT_FALSE(h.bevel.Menu()->actions()[27]->isChecked());
    EXPECT_EQ(h.bevel.iconPicture().toImage(), h.bevel.pictures().clock.toImage());
    EXPECT_EQ(h.changes, 1);
    EXPECT_TRUE(h.completions.isEmpty());
    // In 5 Minutes, then Custom… cancelled: the time stays, the check moves to Custom….
    h.bevel.Event_Change(0);
    const double fiveMinutes = h.bevel.reminderDelay;
    EXPECT_EQ(show(fiveMinutes), "2024-01-10 10:20:30");
    h.bevel.Event_Change(27);
    EXPECT_EQ(h.bevel.reminderDelay, fiveMinutes);
    EXPECT_TRUE(h.bevel.isChecked(27));
    EXPECT_FALSE(h.bevel.isChecked(0));
    EXPECT_EQ(h.completions.size(), 1);
    // Confirmed: the dialog's time.
    h.confirm = true;
    h.customWhen = DateValue(2024, 2, 29, 17, 45, 0).totalSeconds();
    h.bevel.Event_Change(27);
    EXPECT_EQ(h.bevel.reminderDelay, h.customWhen);
    EXPECT_TRUE(h.bevel.isChecked(27));
    ASSERT_EQ(h.completions.size(), 2);
    EXPECT_EQ(h.completions[1], h.customWhen);
    EXPECT_EQ(h.changes, 4);
    h.bevel.setParent(nullptr);
}

TEST(ReminderBevel, DismissedMenuRaisesNothing) {
    BevelHost h;
    h.bevel.Event_Change(3);
    const double before = h.bevel.reminderDelay;
    ASSERT_TRUE(controlstest::showActive(&h.bevel));
    QTest::mouseClick(&h.bevel, Qt::LeftButton);
    ASSERT_TRUE(h.bevel.Menu()->isVisible());
    h.bevel.Menu()->hide();
    h.bevel.Event_Change(-1);
    EXPECT_EQ(h.bevel.reminderDelay, before);
    EXPECT_TRUE(h.bevel.isChecked(3));
    EXPECT_EQ(h.bevel.iconPicture().toImage(), h.bevel.pictures().clockon.toImage());
    EXPECT_EQ(h.changes, 1);
    EXPECT_EQ(h.completions.size(), 1);
    EXPECT_FALSE(h.bevel.isDown());
}

TEST(ReminderBevel, Screenshot) {
    BevelHost h;
    h.bevel.Event_Change(10);
    h.bevel.resize(32, 24);
    ASSERT_TRUE(controlstest::showActive(&h.bevel));
    controlstest::saveShot(&h.bevel, "reminderBevel");
    QTest::mouseClick(&h.bevel, Qt::LeftButton);
    ASSERT_TRUE(h.bevel.Menu()->isVisible());
    controlstest::saveShot(h.bevel.Menu(), "reminderBevelMenu");
    h.bevel.Menu()->hide();
}
