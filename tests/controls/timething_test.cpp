// The time field: parsing, typing, stepping across midnight and reading back.
#include "controls/timething.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "controls/datetimearrows.h"
#include "controlstest.h"

// googletest looks PrintTo up in the namespace of the argument's type, and Qt can be built inside
// a namespace of its own; these macros put the overload where QString lives. With it a failed
// comparison prints readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using controls::timeThing;
namespace kc = controls::keyCodes;

namespace {
// lastField is the index of the last sub-field: 2 gives hour, minute and AM/PM, 3 puts seconds
// before AM/PM.
struct TimeHost {
    explicit TimeHost(int lastField = 2)
        : clock(QDateTime(QDate(2024, 3, 5), QTime(9, 12, 43))) {  // the fake clock reads one second on
        field = new timeThing(desktop, clock, &window);
        auto* lay = new QHBoxLayout(&window);
        lay->addWidget(field);
        arrows = new controls::dateTimeArrows(&window);
        lay->addWidget(arrows);
        field->open();
        // open() has already filled the field without seconds, so after init() it is filled again
        // to get the longer text, 09:12:44 AM instead of 09:12 AM.
        if (lastField != 2) {
            field->init(lastField);
            field->fillWithTodaysInfo();
        }
        arrows->attachTo(field);
    }
    void show(const QString& text, int cf) {
        field->setText(text);
        field->highlightField(cf);
    }
    // The desktop and clock come before the window because members are destroyed in reverse order:
    // the window deletes the field while both objects it was built on still exist.
    platform::FakeDesktop desktop;
    platform::FakeClock clock;
    QWidget window;
    timeThing* field;
    controls::dateTimeArrows* arrows;
};
QString k(char16_t c) { return QString(QChar(c)); }
}  // namespace

TEST(TimeThing, OpensWithTheCurrentTimeWithoutSeconds) {
    TimeHost h;
    EXPECT_EQ(h.field->text(), "09:12 AM");
    // The 44 seconds the clock reads are dropped, not just hidden: the total is 33120, not 33164.
    EXPECT_EQ(h.field->myTotalSeconds, 9 * 3600 + 12 * 60);
    EXPECT_EQ(h.field->defaultField, 1);
    EXPECT_FALSE(h.field->useSeconds);
    TimeHost s(3);
    EXPECT_EQ(s.field->text(), "09:12:44 AM");
    EXPECT_TRUE(s.field->useSeconds);
    EXPECT_EQ(s.field->secondsDivider, ":");
    EXPECT_EQ(s.field->myTotalSeconds, 9 * 3600 + 12 * 60 + 44);
}

TEST(TimeThing, CheckingTable) {
    // An hour of 12 counts as 0 before the PM half day is added: 12:59 AM is 3540 seconds and
    // 12:00 PM 43200. The hour needs two digits from 01 to 12, minutes and seconds stop at 59, and
    // a field with seconds refuses a text without them.
    struct Case {
        const char* text;
        bool seconds;
        const char* shown;  // nullptr: refused, the field keeps 09:12 AM / 09:12:44 AM
        double total;
    } cases[] = {
        {"12:00 AM", false, "12:00 AM", 0},
        {"12:00 PM", false, "12:00 PM", 43200},
        {"12:59 AM", false, "12:59 AM", 59 * 60},
        {"12:30 am", false, "12:30 AM", 30 * 60},
        {"10:30PM", false, "10:30 PM", 22 * 3600 + 30 * 60},
        {"01:05 pm", false, "01:05 PM", 13 * 3600 + 300},
        {"1:30 PM", false, nullptr, 0},
        {"13:00 PM", false, nullptr, 0},
        {"00:30 AM", false, nullptr, 0},
        {"11:60 AM", false, nullptr, 0},
        {"11:30 XM", false, nullptr, 0},
        {"11:30:59 PM", true, "11:30:59 PM", 23 * 3600 + 30 * 60 + 59},
        {"11:30:59PM", true, "11:30:59 PM", 23 * 3600 + 30 * 60 + 59},
        {"11:30:60 AM", true, nullptr, 0},
        {"11:30 AM", true, nullptr, 0},
    };
    for (const auto& c : cases) {
        TimeHost h(c.seconds ? 3 : 2);
        const QString before = h.field->text();
        h.field->setText(QString::fromLatin1(c.text));
        if (c.shown) {
            EXPECT_EQ(h.field->text(), c.shown) << c.text;
            EXPECT_EQ(h.field->myTotalSeconds, c.total) << c.text;
            EXPECT_EQ(h.field->oldText, c.shown) << c.text;
            EXPECT_EQ(h.desktop.beeps, 0) << c.text;
        } else {
            EXPECT_EQ(h.field->text(), before) << c.text;
            EXPECT_EQ(h.desktop.beeps, 1) << c.text;
        }
    }
}

TEST(TimeThing, ParseRewritesAndConvertsTo24Hours) {
    TimeHost h;
    // The text is passed by reference and comes back rewritten: the letters after pm are cut off,
    // and pm is put in capitals. The hour is 10 + 12 = 22.
    QString t = QStringLiteral("10:30 pmxyz");
    int hour = -1, minute = -1;
    EXPECT_TRUE(h.field->parseTimeNoSec(t, hour, minute));
    EXPECT_EQ(t, "10:30 PM");
    EXPECT_EQ(hour, 22);
    EXPECT_EQ(minute, 30);
    t = QStringLiteral("1:30 PM");
    // Reset to -1 so that the check below shows a refused text leaving the hour alone.
    hour = minute = -1;
    EXPECT_FALSE(h.field->parseTimeNoSec(t, hour, minute));
    EXPECT_EQ(t, "1:30  PM");  // seven characters: a blank was put back before AM/PM
    EXPECT_EQ(hour, -1);
    t = QStringLiteral("12:59 AM");
    EXPECT_TRUE(h.field->parseTimeNoSec(t, hour, minute));
    EXPECT_EQ(hour, 0);
    EXPECT_EQ(minute, 59);
}

TEST(TimeThing, Typing) {
    struct Step {
        char key;
        const char* text;
        // Beeps since the host was made, not for this key alone.
        int beeps;
    };
    // A digit moves in from the right when the result is in range, else it stands alone: in the
    // minute, 34 and 7 give 47, then 47 and 5 would make 75, so 05 is shown. A 0 in the hour
    // leaves 12 on show until the 5 makes 05. A letter in a number beeps, while a digit in AM/PM
    // is ignored silently.
    struct Case {
        int lastField;
        const char* start;
        int cf;
        std::vector<Step> steps;
    } cases[] = {
        {2, "12:34 PM", 0, {{'1', "01:34 PM", 0}, {'0', "10:34 PM", 0}}},
        {2, "12:34 PM", 0, {{'0', "12:34 PM", 0}, {'5', "05:34 PM", 0}}},
        {2, "12:34 PM", 1, {{'7', "12:47 PM", 0}, {'5', "12:05 PM", 0}}},
        {2, "12:34 PM", 2, {{'3', "12:34 PM", 0}, {'a', "12:34 AM", 0}, {'P', "12:34 PM", 0}}},
        {2, "12:34 PM", 0, {{'x', "12:34 PM", 1}}},
        {2, "12:34 PM", 1, {{'a', "12:34 PM", 1}}},
        {3, "12:34:56 PM", 2, {{'1', "12:34:01 PM", 0}, {'1', "12:34:11 PM", 0}}},
        {3, "12:34:56 PM", 2, {{'x', "12:34:56 PM", 1}}},
        {3, "12:34:56 PM", 3, {{'a', "12:34:56 AM", 0}, {'9', "12:34:56 AM", 0}}},
        {3, "12:34:56 PM", 0, {{'1', "01:34:56 PM", 0}, {'1', "11:34:56 PM", 0}}},
    };
    for (const auto& c : cases) {
        TimeHost h(c.lastField);
        h.show(QString::fromLatin1(c.start), c.cf);
        ASSERT_EQ(h.field->text(), c.start);
        for (const auto& s : c.steps) {
            h.field->keyDown(QString(QChar(s.key)));
            EXPECT_EQ(h.field->text(), s.text) << c.start << " key " << s.key;
            EXPECT_EQ(h.desktop.beeps, s.beeps) << c.start << " key " << s.key;
            EXPECT_EQ(h.field->currentField, c.cf);
        }
    }
}

TEST(TimeThing, SteppingWrapsAroundMidnight) {
    // The results wrap at 86400 seconds: 11:15 PM is 83700, an hour more is 87300, less 86400
    // leaves 900, or 12:15 AM. AM/PM moves by twelve hours both ways, and cf 5, past the last
    // sub-field, steps the minute.
    struct Case {
        int lastField;
        const char* start;
        int cf;
        int key;
        const char* result;
        double total;
    } cases[] = {
        {2, "11:15 PM", 0, kc::up, "12:15 AM", 15 * 60},       {2, "11:30 PM", 0, kc::up, "12:30 AM", 30 * 60},
        {2, "12:00 AM", 1, kc::down, "11:59 PM", 86340},       {2, "10:59 AM", 1, kc::up, "11:00 AM", 39600},
        {2, "10:00 AM", 2, kc::up, "10:00 PM", 79200},         {2, "10:00 PM", 2, kc::up, "10:00 AM", 36000},
        {2, "10:00 AM", 5, kc::up, "10:01 AM", 36060},         {3, "11:59:59 PM", 2, kc::up, "12:00:00 AM", 0},
        {3, "10:00:00 AM", 3, kc::down, "10:00:00 PM", 79200},
    };
    for (const auto& c : cases) {
        TimeHost h(c.lastField);
        h.show(QString::fromLatin1(c.start), c.cf);
        h.field->keyDown(k(char16_t(c.key)));
        EXPECT_EQ(h.field->text(), c.result) << c.start << " field " << c.cf;
        EXPECT_EQ(h.field->myTotalSeconds, c.total) << c.start << " field " << c.cf;
        EXPECT_EQ(h.field->lastText, c.start);
        EXPECT_EQ(h.field->currentField, c.cf);
    }
}

TEST(TimeThing, FillWithTotalSecondsShowsOnlyTheTimeOfDay) {
    TimeHost h;
    // Minus 60 counts back from midnight to 86340, and 90000 below leaves 3600.
    h.field->fillWithSpecifiedInfo(-60.0);
    EXPECT_EQ(h.field->text(), "11:59 PM");
    h.field->fillWithSpecifiedInfo(86400.0 + 3600);
    EXPECT_EQ(h.field->text(), "01:00 AM");
    EXPECT_EQ(h.field->myTotalSeconds, 3600);
}

TEST(TimeThing, GetTimeKeepsTheDate) {
    TimeHost h;
    h.field->setText(QStringLiteral("03:20 PM"));
    // The 44 seconds must go: a field without seconds writes 0 there and leaves the date alone.
    platform::DateValue d(2024, 3, 5, 9, 12, 44);
    h.field->getTime(d);
    EXPECT_EQ(d, platform::DateValue(2024, 3, 5, 15, 20, 0));
    TimeHost s(3);
    s.field->setText(QStringLiteral("12:00:09 AM"));
    s.field->getTime(d);
    EXPECT_EQ(d, platform::DateValue(2024, 3, 5, 0, 0, 9));
}

TEST(TimeThing, ClickMapWithFourSubFields) {
    TimeHost h(3);
    ASSERT_TRUE(controlstest::showActive(&h.window));
    // The text is 09:12:44 AM, eleven characters and so twelve cursor positions. A sub-field gets
    // three of them: 0 to 2 are the hour, so a click just before the colon still counts for the
    // hour, and 3 begins the minute.
    const int expected[] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
    for (int p = 0; p <= 11; ++p) {
        h.clock.advance(1000);
        h.field->setCursorPosition(p);
        const QPoint pt = h.field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        ASSERT_EQ(h.field->cursorPositionAt(pt), p);
        QTest::mouseClick(h.field, Qt::LeftButton, {}, pt);
        EXPECT_EQ(h.field->currentField, expected[p]) << "position " << p;
    }
}

TEST(TimeThing, ArrowsFocusTheMinuteAndStepIt) {
    TimeHost h;
    auto* other = new QLineEdit(&h.window);
    h.window.layout()->addWidget(other);
    ASSERT_TRUE(controlstest::showActive(&h.window));
    other->setFocus();
    ASSERT_FALSE(h.field->hasKeyFocus);
    // Two pixels from the top is in the upper arrow, so the minute goes up from 12 to 13. The
    // click also has to bring the focus back from the other field.
    QTest::mouseClick(h.arrows, Qt::LeftButton, {}, QPoint(h.arrows->width() / 2, 2));
    EXPECT_EQ(h.field->currentField, 1);
    EXPECT_EQ(h.field->text(), "09:13 AM");
    controlstest::saveShot(&h.window, "timeThing");
}
