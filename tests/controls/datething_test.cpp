// The segmented field through the date field: keys, clicks, focus, undo and
// the clipboard; then the date field's own typing, stepping and forms.
#include "controls/datething.h"

#include <QAction>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "controls/datetimearrows.h"
#include "controlstest.h"

// gtest finds PrintTo through the namespace of the argument's type, so it has to stand in Qt's
// namespace when Qt was built with one. Failures then show the text in quotes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using controls::dateThing;
using controls::dateTimeArrows;
namespace kc = controls::keyCodes;

namespace {

// keyDown takes a string, so a single key code is wrapped in one.
QString k(char16_t c) { return QString(QChar(c)); }

// A window with an ordinary field before and after the date field and its arrows.
struct DateHost {
    // The defaults fix both the form and the day: British order and 15 March 2004, which is why so
    // many tests start from "15/03/04".
    explicit DateHost(const QLocale& locale = QLocale(QStringLiteral("en_GB")),
                      QDateTime now = QDateTime(QDate(2004, 3, 15), QTime(10, 0)))
        : clock(now) {
        auto* lay = new QHBoxLayout(&window);
        before = new QLineEdit(&window);
        field = new dateThing(desktop, clock, &window, locale);
        arrows = new dateTimeArrows(&window);
        after = new QLineEdit(&window);
        lay->addWidget(before);
        lay->addWidget(field);
        lay->addWidget(arrows);
        lay->addWidget(after);
        // Connected before open(), so that the signals raised while opening are counted too.
        QObject::connect(field, &controls::dateTimeThing::valueChanged, [this] { ++changes; });
        // Keeps how many changes had been seen when moreOpen came; -1 means it has not come.
        QObject::connect(field, &controls::dateTimeThing::moreOpen, [this] { moreOpenAt = changes; });
        field->open();
        arrows->attachTo(field);
    }
    // The sub-field is selected after the text is set, so the test starts from the given selection
    // whatever setText did to it.
    void show(const QString& text, int cf) {
        field->setText(text);
        field->highlightField(cf);
    }
    // Members are destroyed in reverse order, so the window and the field it owns go before the
    // desktop and clock the field was given.
    platform::FakeDesktop desktop;
    platform::FakeClock clock;
    QWidget window;
    // The four widgets are children of the window, which deletes them.
    QLineEdit* before;
    dateThing* field;
    dateTimeArrows* arrows;
    QLineEdit* after;
    int changes = 0;
    int moreOpenAt = -1;
};

}  // namespace

TEST(DateTimeThing, OpenShowsTodayAndRaisesValueChangedBeforeMoreOpen) {
    DateHost h;
    EXPECT_EQ(h.field->text(), "15/03/04");
    EXPECT_EQ(h.field->oldText, "15/03/04");
    EXPECT_EQ(h.field->lastText, "15/03/04");
    // At least 1 proves the order: a change had already been counted when moreOpen arrived. Had
    // moreOpen not been raised, the value would still be -1.
    EXPECT_GE(h.moreOpenAt, 1);
    EXPECT_FALSE(h.field->inOpen);
}

TEST(DateTimeThing, KeyTable) {
    // Tab and Shift-Tab send the same key code and differ by the modifier alone, so the table uses
    // a marker of its own that the loop turns back into Tab.
    const char16_t shiftTab = 0xFFFF;  // marker: Tab with Shift held
    struct Case {
        QString start;
        // 0 to 2 number the sub-fields from the left; 5 means that the whole text is selected.
        int cf;
        char16_t key;
        // Shift reverses the direction of Tab and of the left and right arrows: with Shift, right
        // goes from 2 to 1 and left from 0 to 1.
        bool shift;
        // What keyDown returns. False leaves the key to the caller, as with Return, with Tab on
        // the last sub-field and with Shift-Tab on the first.
        bool consumed;
        int cfAfter;
        // A digit is shifted in from the right, and stands alone when the pair is out of range.
        // Over the day 15, a 2 would give 52 and so gives 02. Over the month 03, a 1 gives 01,
        // since there is no month 31; over 01 it gives 11.
        QString textAfter;
        // Keys that are refused beep once. The letters a and P are taken silently although a date
        // has no use for them.
        int beeps;
    } cases[] = {
        {"15/03/04", 0, kc::returnKey, false, false, 0, "15/03/04", 0},
        {"15/03/04", 2, kc::tab, false, false, 0, "15/03/04", 0},
        {"15/03/04", 0, kc::tab, false, true, 1, "15/03/04", 0},
        {"15/03/04", 1, kc::tab, false, true, 2, "15/03/04", 0},
        {"15/03/04", 0, shiftTab, true, false, 0, "15/03/04", 0},
        {"15/03/04", 2, shiftTab, true, true, 1, "15/03/04", 0},
        {"15/03/04", 2, kc::right, false, true, 2, "15/03/04", 0},
        {"15/03/04", 0, kc::right, false, true, 1, "15/03/04", 0},
        {"15/03/04", 2, kc::right, true, true, 1, "15/03/04", 0},
        {"15/03/04", 0, kc::right, true, true, 0, "15/03/04", 0},
        {"15/03/04", 0, kc::left, false, true, 0, "15/03/04", 0},
        {"15/03/04", 2, kc::left, false, true, 1, "15/03/04", 0},
        {"15/03/04", 0, kc::left, true, true, 1, "15/03/04", 0},
        {"15/03/04", 2, kc::left, true, true, 2, "15/03/04", 0},
        {"15/03/04", 0, u'2', false, true, 0, "02/03/04", 0},
        {"15/03/04", 1, u'1', false, true, 1, "15/01/04", 0},
        {"15/01/04", 1, u'1', false, true, 1, "15/11/04", 0},
        {"15/03/04", 0, u'a', false, true, 0, "15/03/04", 0},
        {"15/03/04", 1, u'P', false, true, 1, "15/03/04", 0},
        {"15/03/04", 0, kc::up, false, true, 0, "16/03/04", 0},
        {"15/03/04", 0, kc::down, false, true, 0, "14/03/04", 0},
        {"15/03/04", 0, kc::backspace, false, true, 0, "15/03/04", 1},
        {"15/03/04", 0, kc::forwardDelete, false, true, 0, "15/03/04", 1},
        {"15/03/04", 0, kc::escape, false, true, 0, "15/03/04", 1},
        {"15/03/04", 0, u'x', false, true, 0, "15/03/04", 1},
        {"15/03/04", 5, kc::tab, false, false, 5, "15/03/04", 0},
        {"15/03/04", 5, u'7', false, true, 5, "15/03/04", 1},
        {"15/03/04", 5, kc::left, false, true, 5, "15/03/04", 1},
        {"15/03/04", 5, kc::up, false, true, 5, "16/03/04", 0},
        {"15/03/04", 5, kc::returnKey, false, false, 5, "15/03/04", 0},
    };
    for (const auto& c : cases) {
        // A new host for each row, so that text, selection and beeps do not carry over.
        DateHost h;
        h.show(c.start, c.cf);
        // keyDown receives just the character, so the state of Shift reaches the field through the
        // fake desktop.
        h.desktop.modifiers = c.shift ? Qt::ShiftModifier : Qt::NoModifier;
        const char16_t key = c.key == shiftTab ? kc::tab : c.key;
        const QString what = QStringLiteral("key %1 shift %2 in field %3").arg(int(key)).arg(c.shift).arg(c.cf);
        EXPECT_EQ(h.field->keyDown(k(key)), c.consumed) << what.toStdString();
        EXPECT_EQ(h.field->currentField, c.cfAfter) << what.toStdString();
        EXPECT_EQ(h.field->text(), c.textAfter) << what.toStdString();
        EXPECT_EQ(h.desktop.beeps, c.beeps) << what.toStdString();
        if (c.cfAfter != 5 && c.consumed) {
            // Two digits and a divider make three characters, so the sub-fields begin at 0, 3 and
            // 6.
            EXPECT_EQ(h.field->selectionStart(), 3 * c.cfAfter) << what.toStdString();
        }
    }
}

TEST(DateTimeThing, HighlightFieldSelectsTwoCharactersOrTheWholeText) {
    DateHost h;
    struct Case {
        int n, start, length, cf;
    } cases[] = {{0, 0, 2, 0}, {1, 3, 2, 1}, {2, 6, 2, 2}, {5, 0, 8, 5}};
    for (const auto& c : cases) {
        h.field->highlightField(c.n);
        EXPECT_EQ(h.field->selectionStart(), c.start);
        EXPECT_EQ(h.field->selectedText().size(), c.length);
        EXPECT_EQ(h.field->currentField, c.cf);
    }
    // Sub-field 1 differs from the last case of the table, so the loop below can tell an ignored
    // number from one that was applied: 4, -1 and 6 must leave the selection alone.
    h.field->highlightField(1);
    for (int n : {4, -1, 6}) {
        h.field->highlightField(n);
        EXPECT_EQ(h.field->currentField, 1);
        EXPECT_EQ(h.field->selectionStart(), 3);
    }
}

TEST(DateTimeThing, QtKeysReachTheFieldTabBeforeTheFocusMoves) {
    DateHost h;
    // Keyboard focus moves only in an active window, so the window is shown and activated before
    // any key is sent.
    ASSERT_TRUE(controlstest::showActive(&h.window));
    h.before->setFocus(Qt::TabFocusReason);
    // A real Tab key brings the focus here, because the field chooses its sub-field by the way the
    // focus arrives.
    QTest::keyClick(h.before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), h.field);
    EXPECT_EQ(h.field->currentField, 0);
    QTest::keyClick(h.field, Qt::Key_Tab);  // within the field: next sub-field
    EXPECT_EQ(QApplication::focusWidget(), h.field);
    EXPECT_EQ(h.field->currentField, 1);
    QTest::keyClick(h.field, Qt::Key_2);
    EXPECT_EQ(h.field->text(), "15/02/04");  // 32 is no month: 02
    // The month is still selected after typing, so Up takes 02 to 03.
    QTest::keyClick(h.field, Qt::Key_Up);
    EXPECT_EQ(h.field->text(), "15/03/04");
    // The first Tab goes from the month to the year, the second leaves the field.
    QTest::keyClick(h.field, Qt::Key_Tab);
    QTest::keyClick(h.field, Qt::Key_Tab);  // from the last sub-field: on to the next control
    EXPECT_EQ(QApplication::focusWidget(), h.after);
    // Leaving forwards resets the sub-field to 0, even though the focus is now elsewhere.
    EXPECT_EQ(h.field->currentField, 0);
    // Shift-Tab back from the next control into the never-clicked field: the last sub-field.
    QTest::keyClick(h.after, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), h.field);
    // The 0 left by the Tab above does not count here: as the field was not clicked, arriving
    // backwards selects the last sub-field.
    EXPECT_EQ(h.field->currentField, 2);
    QTest::keyClick(h.field, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(h.field->currentField, 1);
    EXPECT_EQ(QApplication::focusWidget(), h.field);
    // Input-method text is typed key by key.
    QInputMethodEvent im;
    // Two characters in one commit must act as two keys: over 03 the first 1 gives 01 and the
    // second gives 11.
    im.setCommitString(QStringLiteral("11"));
    QApplication::sendEvent(h.field, &im);
    EXPECT_EQ(h.field->text(), "15/11/04");
    // Command keys are not the field's: nothing changes and nothing beeps.
    QTest::keyClick(h.field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(h.field->text(), "15/11/04");
    EXPECT_EQ(h.desktop.beeps, 0);
    EXPECT_EQ(h.field->contextMenuPolicy(), Qt::NoContextMenu);
}

namespace {
// A point inside the field that the line edit maps to character position p.
QPoint pointAt(QLineEdit* f, int p) {
    // Moving the cursor lets the line edit itself report where position p lies on the screen,
    // whatever the font. It also drops the selection, so the point is fetched before the click and
    // not after it.
    f->setCursorPosition(p);
    const QPoint pt = f->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    return pt;
}
}  // namespace

TEST(DateTimeThing, ClickMapWithThreeSubFields) {
    DateHost h;
    ASSERT_TRUE(controlstest::showActive(&h.window));
    // The expected sub-field is p / 3: a click on the divider at 2 belongs to the day, one on the
    // divider at 5 to the month, and the end of the text at 8 to the year.
    const int expected[] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
    for (int p = 0; p <= 8; ++p) {
        // One second is 60 ticks, well beyond the 25 of a double click, so every click here is a
        // single one.
        h.clock.advance(1000);
        const QPoint pt = pointAt(h.field, p);
        // Confirms that the point maps back to p before the click relies on it.
        ASSERT_EQ(h.field->cursorPositionAt(pt), p);
        QTest::mouseClick(h.field, Qt::LeftButton, {}, pt);
        EXPECT_EQ(h.field->currentField, expected[p]) << "position " << p;
        EXPECT_EQ(h.field->selectedText().size(), 2);
    }
    EXPECT_EQ(QApplication::focusWidget(), h.field);
}

TEST(DateTimeThing, DoubleClickWithin25TicksSelectsTheWholeText) {
    DateHost h;
    ASSERT_TRUE(controlstest::showActive(&h.window));
    // Position 4 lies inside the month, so a single click gives sub-field 1.
    const QPoint pt = pointAt(h.field, 4);
    QTest::mouseClick(h.field, Qt::LeftButton, {}, pt);
    EXPECT_EQ(h.field->currentField, 1);
    // The fake clock counts milliseconds and a tick is a sixtieth of a second: 400 x 60 / 1000 is
    // 24, just inside the limit.
    h.clock.advance(400);  // 24 ticks
    QTest::mouseClick(h.field, Qt::LeftButton, {}, pt);
    EXPECT_EQ(h.field->currentField, 5);
    EXPECT_EQ(h.field->selectedText(), "15/03/04");
    h.clock.advance(500);  // 30 ticks: a new single click
    QTest::mouseClick(h.field, Qt::LeftButton, {}, pt);
    EXPECT_EQ(h.field->currentField, 1);
    // Whole text selected: digits beep, the up arrow steps a day.
    h.clock.advance(100);
    // 100 ms is 6 ticks after the single click above, so this click completes a new double click.
    QTest::mouseClick(h.field, Qt::LeftButton, {}, pt);
    ASSERT_EQ(h.field->currentField, 5);
    h.field->keyDown("4");
    EXPECT_EQ(h.desktop.beeps, 1);
    h.field->keyDown(k(kc::up));
    EXPECT_EQ(h.field->text(), "16/03/04");
    h.field->clear();  // keep the clipboard out of this test
}

TEST(DateTimeThing, FocusRules) {
    {  // never clicked: Tab gives sub-field 0, Shift-Tab the last
        // Each block builds its own host, because the field remembers that it was clicked and
        // behaves differently from then on.
        DateHost h;
        ASSERT_TRUE(controlstest::showActive(&h.window));
        h.before->setFocus();
        QTest::keyClick(h.before, Qt::Key_Tab);
        EXPECT_EQ(h.field->currentField, 0);
        EXPECT_TRUE(h.field->hasKeyFocus);
        h.after->setFocus();
        EXPECT_FALSE(h.field->hasKeyFocus);
        QTest::keyClick(h.after, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(h.field->currentField, 2);
    }
    {  // clicked: every later arrival selects currentField again
        DateHost h;
        ASSERT_TRUE(controlstest::showActive(&h.window));
        // The click selects the month and also marks the field as clicked, which the arrivals
        // below depend on.
        QTest::mouseClick(h.field, Qt::LeftButton, {}, pointAt(h.field, 4));
        ASSERT_EQ(h.field->currentField, 1);
        h.after->setFocus();
        QTest::keyClick(h.after, Qt::Key_Backtab, Qt::ShiftModifier);
        // Backwards arrival gave sub-field 2 in the block above; after a click it gives back the
        // month.
        EXPECT_EQ(h.field->currentField, 1);
        // Leaving by Tab from the last sub-field sets 0, which the next arrival selects.
        h.field->highlightField(2);
        QTest::keyClick(h.field, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), h.after);
        QTest::keyClick(h.after, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(h.field->currentField, 0);
    }
    {  // the arrows: focus through giveMeFocus selects defaultField, then steps it
        DateHost h;
        ASSERT_TRUE(controlstest::showActive(&h.window));
        h.after->setFocus();
        // Two pixels from the top hits the up arrow; two pixels from the bottom, further down,
        // hits the down arrow.
        QTest::mouseClick(h.arrows, Qt::LeftButton, {}, QPoint(h.arrows->width() / 2, 2));
        EXPECT_EQ(QApplication::focusWidget(), h.field);
        EXPECT_EQ(h.field->currentField, 0);  // the day, first in en_GB
        // One click does both: it brings the focus, which selects the day, and steps the day from
        // 15 to 16.
        EXPECT_EQ(h.field->text(), "16/03/04");
        // With the focus already there, the selected sub-field is stepped and stays.
        h.field->highlightField(1);
        QTest::mouseClick(h.arrows, Qt::LeftButton, {}, QPoint(h.arrows->width() / 2, h.arrows->height() - 2));
        EXPECT_EQ(h.field->text(), "16/02/04");
        EXPECT_EQ(h.field->currentField, 1);
        // The arrows take no focus themselves, so a click on them does not pull it out of the
        // field.
        EXPECT_EQ(h.arrows->focusPolicy(), Qt::NoFocus);
    }
}

TEST(DateTimeThing, ArrowsBeforeAttachToDoNothing) {
    platform::FakeDesktop desktop;
    platform::FakeClock clock;
    dateTimeArrows arrows;
    // The arrows are not shown or laid out here, so they get a size by hand: 3 lies in the upper
    // half of the 22 pixels and 19 in the lower.
    arrows.resize(15, 22);
    QTest::mouseClick(&arrows, Qt::LeftButton, {}, QPoint(7, 3));
    QTest::mouseClick(&arrows, Qt::LeftButton, {}, QPoint(7, 19));
    // With no field attached the pointer is null, and both clicks must get by without using it.
    EXPECT_EQ(arrows.myDateTimeThing, nullptr);
}

TEST(DateTimeThing, UndoAndRedoKeepOneStep) {
    DateHost h;
    h.show("15/01/04", 1);
    h.field->keyDown("1");
    ASSERT_EQ(h.field->text(), "15/11/04");
    EXPECT_TRUE(h.field->undoEnabled());
    // The selection is moved away from the month first, so that undo has to bring sub-field 1 back
    // and cannot merely find it there.
    h.field->highlightField(0);
    EXPECT_TRUE(h.field->editUndo());
    EXPECT_EQ(h.field->text(), "15/01/04");
    EXPECT_EQ(h.field->currentField, 1);  // the sub-field of the undone change
    // There is a single step to go back, so undo is off once it is used, and redo is what returns
    // the text.
    EXPECT_FALSE(h.field->undoEnabled());
    EXPECT_TRUE(h.field->editRedo());
    EXPECT_EQ(h.field->text(), "15/11/04");
    EXPECT_EQ(h.field->currentField, 1);
    // A step by the arrows is undone the same way.
    h.field->keyDown(k(kc::up));
    EXPECT_EQ(h.field->text(), "15/12/04");
    h.field->editUndo();
    EXPECT_EQ(h.field->text(), "15/11/04");
    EXPECT_EQ(h.desktop.beeps, 0);
}

TEST(DateTimeThing, CommandKeysGoToTheMenuShortcuts) {
    DateHost h;
    QAction undo(&h.window);
    undo.setShortcut(QKeySequence::Undo);
    // The shortcut works through the window that holds the action, which is why the action is
    // added to it.
    h.window.addAction(&undo);
    int undos = 0;
    QObject::connect(&undo, &QAction::triggered, [&] { ++undos; });
    ASSERT_TRUE(controlstest::showActive(&h.window));
    h.field->setFocus();
    h.field->highlightField(0);
    QTest::keyClick(h.field, Qt::Key_2);
    ASSERT_EQ(h.field->text(), "02/03/04");
    // A plain QLineEdit claims the undo key for itself before shortcuts see it; this field must
    // let it pass.
    QTest::keyClick(h.field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undos, 1);  // the Edit item, not the line edit's own undo
    // The action only counts, so the typed 02 stays. An undo by the line edit would have changed
    // the text.
    EXPECT_EQ(h.field->text(), "02/03/04");
}

TEST(DateTimeThing, CopyTakesTheWholeTextPasteOnlyOverTheWholeText) {
    DateHost h;
    // The clipboard belongs to the whole process, so it is cleared at the end of the test.
    QClipboard* cb = QGuiApplication::clipboard();
    h.show("15/03/04", 1);
    // The month alone is selected, yet the copy holds the full date.
    EXPECT_TRUE(h.field->editCopy());
    EXPECT_EQ(cb->text(), "15/03/04");

    cb->setText(QStringLiteral("2/1/2004"));
    EXPECT_FALSE(h.field->pasteEnabled());
    h.field->editPaste();
    EXPECT_EQ(h.field->text(), "15/03/04");  // a single sub-field never takes a whole text

    h.field->highlightField(5);
    EXPECT_TRUE(h.field->pasteEnabled());
    h.field->editPaste();
    // The pasted text is read as a date and written again in the field's own form: "2/1/2004"
    // becomes "02/01/04".
    EXPECT_EQ(h.field->text(), "02/01/04");
    EXPECT_EQ(h.field->myTotalSeconds, platform::DateValue(2004, 1, 2).totalSeconds());
    EXPECT_EQ(h.field->currentField, 5);
    h.field->editUndo();
    EXPECT_EQ(h.field->text(), "15/03/04");

    struct Refused {
        // In turn: no date at all, a day February does not have, a character too many, a month in
        // letters, and a year of one digit.
        const char* text;
    } refused[] = {{"hello"}, {"31/02/04"}, {"02/01/2004x"}, {"2 Jan 04"}, {"2/1/4"}};
    for (const auto& r : refused) {
        // Pasting needs the whole text selected, so the selection is renewed for each case.
        h.field->highlightField(5);
        // The fake desktop keeps counting through the loop, so the beeps are compared with the
        // count just before the paste.
        const int beeps = h.desktop.beeps;
        cb->setText(QString::fromLatin1(r.text));
        h.field->editPaste();
        EXPECT_EQ(h.field->text(), "15/03/04") << r.text;
        EXPECT_GT(h.desktop.beeps, beeps) << r.text;
    }
    cb->clear();
}

// ---- the date field ----

TEST(DateThing, LearnsItsFormFromTheLocale) {
    struct Case {
        const char* locale;
        bool dayMonthOrder;
        const char* first;
        const char* last;
        // Learned from the locale but not used for showing: the rows with true also show the year
        // in two digits.
        bool fullYear;
        // The place of the day: 0 where the day comes first, 1 where the month does.
        int defaultField;
        const char* shown;  // 2 January 2004
    } cases[] = {
        {"en_GB", true, "/", "/", true, 0, "02/01/04"},
        {"en_US", false, "/", "/", false, 1, "01/02/04"},
        {"de_DE", true, ".", ".", false, 0, "02.01.04"},
        {"nl_NL", true, "-", "-", true, 0, "02-01-04"},
        // Year-first forms keep their day/month order and dividers, year last.
        {"sv_SE", false, "-", "-", true, 1, "01-02-04"},
        {"ja_JP", false, "/", "/", true, 1, "01/02/04"},
        {"hu_HU", false, ".", ".", true, 1, "01.02.04"},  // dividers ". " become "."
    };
    for (const auto& c : cases) {
        platform::FakeDesktop desktop;
        platform::FakeClock clock;
        dateThing f(desktop, clock, nullptr, QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(f.dayMonthOrder, c.dayMonthOrder) << c.locale;
        EXPECT_EQ(f.firstDivider, c.first) << c.locale;
        EXPECT_EQ(f.lastDivider, c.last) << c.locale;
        EXPECT_EQ(f.fullYear, c.fullYear) << c.locale;
        EXPECT_EQ(f.defaultField, c.defaultField) << c.locale;
        EXPECT_EQ(f.fieldUB, 2);
        // 2 January has different numbers for day and month, so a swapped order shows at once as
        // 01/02 instead of 02/01.
        EXPECT_EQ(f.getShortDate(platform::DateValue(2004, 1, 2)), c.shown) << c.locale;
    }
    // Without a locale given, the default one.
    controlstest::ScopedLocale us(QStringLiteral("en_US"));
    platform::FakeDesktop desktop;
    platform::FakeClock clock;
    // Without a locale argument the field follows QLocale's default, set to en_US above;
    // month-first order proves it.
    dateThing f(desktop, clock);
    EXPECT_FALSE(f.dayMonthOrder);
}

TEST(DateThing, ShowsDatesWithTwoDigitYears) {
    DateHost h;
    EXPECT_EQ(h.field->getShortDate({2004, 1, 2}), "02/01/04");
    // Showing drops the century and reading a two-digit year adds 2000. So 25/12/1999 is shown as
    // 25/12/99 and read back as 2099; a date in 1999 has to be typed with four digits.
    EXPECT_EQ(h.field->getShortDate({1999, 12, 25}), "25/12/99");
    // Two-digit years read as 2000-2099.
    platform::DateValue d;
    ASSERT_TRUE(h.field->parseDate("25/12/99", &d));
    EXPECT_EQ(d, platform::DateValue(2099, 12, 25));
    ASSERT_TRUE(h.field->parseDate("1/2/1999", &d));
    EXPECT_EQ(d, platform::DateValue(1999, 2, 1));
    // 2005 is no leap year and 2004 is, so the same day and month fail in one and pass in the
    // other.
    EXPECT_FALSE(h.field->parseDate("29/02/05", &d));
    EXPECT_TRUE(h.field->parseDate("29/02/04", &d));
    EXPECT_FALSE(h.field->parseDate("00/01/04", &d));
    EXPECT_FALSE(h.field->parseDate("01/13/04", &d));
}

TEST(DateThing, TypingShiftsDigitsAndFallsBack) {
    struct Step {
        char key;
        const char* text;
        // The total since the host was made, not the beeps of this step alone.
        int beeps;
    };
    struct Case {
        const char* locale;
        const char* start;
        int cf;
        // Two kinds of misfit differ. After 29, a 0 makes neither 90 nor 00 a day, so the text
        // stays without a beep. On 30/03/04 a 2 makes a good month, 02, but there is no 30
        // February, so the text stays and the field beeps. In the same way a 5 over the year 04
        // gives 45, and 2045 has no 29 February.
        std::vector<Step> steps;
    } cases[] = {
        {"en_GB", "15/03/04", 0, {{'2', "02/03/04", 0}, {'9', "29/03/04", 0}, {'0', "29/03/04", 0}}},
        {"en_GB", "30/03/04", 1, {{'2', "30/03/04", 1}}},
        {"en_GB", "29/02/04", 2, {{'5', "29/02/04", 1}}},
        {"en_GB", "15/03/04", 2, {{'9', "15/03/49", 0}, {'7', "15/03/97", 0}}},
        {"en_GB", "15/03/04", 1, {{'a', "15/03/04", 0}, {'P', "15/03/04", 0}}},
        {"en_US", "03/15/04", 0, {{'1', "01/15/04", 0}, {'2', "12/15/04", 0}}},
        {"en_US", "03/15/04", 1, {{'3', "03/03/04", 0}, {'1', "03/31/04", 0}}},
        {"en_US", "02/29/04", 2, {{'5', "02/29/04", 1}}},
    };
    for (const auto& c : cases) {
        DateHost h{QLocale(QString::fromLatin1(c.locale))};
        h.show(QString::fromLatin1(c.start), c.cf);
        for (const auto& s : c.steps) {
            h.field->keyDown(QString(QChar(s.key)));
            EXPECT_EQ(h.field->text(), s.text) << c.locale << " " << c.start << " key " << s.key;
            EXPECT_EQ(h.desktop.beeps, s.beeps) << c.locale << " " << c.start << " key " << s.key;
            // Typing does not move on by itself, not even after two digits.
            EXPECT_EQ(h.field->currentField, c.cf);
        }
    }
}

TEST(DateThing, SteppingCarriesLikeACalendar) {
    struct Case {
        const char* locale;
        const char* start;
        // The same Up key steps a day, a month or a year according to this sub-field; with 5, the
        // whole text, it steps a day.
        int cf;
        int key;
        // Days that do not exist run over into the next month and are not cut to its last day. 31
        // January plus a month is 31 February, which in 2004, with 29 days, is 2 March. 29
        // February plus a year is 1 March 2005.
        const char* result;
    } cases[] = {
        {"en_GB", "31/01/04", 0, kc::up, "01/02/04"},
        {"en_GB", "31/01/04", 1, kc::up, "02/03/04"},
        {"en_GB", "29/02/04", 2, kc::up, "01/03/05"},
        {"en_GB", "15/12/04", 1, kc::up, "15/01/05"},
        {"en_GB", "31/12/04", 5, kc::up, "01/01/05"},
        {"en_GB", "01/03/04", 0, kc::down, "29/02/04"},
        {"en_GB", "01/03/05", 0, kc::down, "28/02/05"},
        {"en_US", "01/02/04", 0, kc::up, "02/02/04"},  // sub-field 0 is the month
        {"en_US", "01/31/04", 1, kc::up, "02/01/04"},
        {"en_US", "01/31/04", 0, kc::up, "03/02/04"},
        {"sv_SE", "12-31-04", 0, kc::up, "01-31-05"},
        {"sv_SE", "02-28-04", 1, kc::up, "02-29-04"},
        {"sv_SE", "02-29-04", 2, kc::down, "03-01-03"},
    };
    for (const auto& c : cases) {
        DateHost h{QLocale(QString::fromLatin1(c.locale))};
        h.show(QString::fromLatin1(c.start), c.cf);
        // Stops here if setText refused the start text, since the step would then begin from
        // another date.
        ASSERT_EQ(h.field->text(), c.start) << c.locale;
        h.field->keyDown(k(char16_t(c.key)));
        EXPECT_EQ(h.field->text(), c.result) << c.locale << " " << c.start << " field " << c.cf;
        // lastText holds the text from before the step.
        EXPECT_EQ(h.field->lastText, c.start);
        EXPECT_EQ(h.field->currentField, c.cf);
        EXPECT_EQ(h.desktop.beeps, 0);
    }
}

TEST(DateThing, YearFirstLocaleShowsTypesAndStepsValidDates) {
    // With the form learned from "the first character of 2 January 2004", a
    // year-first locale was read as day-first and the field refused its own text.
    controlstest::ScopedLocale sv(QStringLiteral("sv_SE"));
    platform::FakeDesktop desktop;
    platform::FakeClock clock(QDateTime(QDate(2024, 1, 31), QTime(9, 0)));
    dateThing f(desktop, clock);
    f.open();
    // Month, day, year: the Swedish form here keeps its dash but puts the year last.
    EXPECT_EQ(f.text(), "01-31-24");
    EXPECT_EQ(f.myTotalSeconds, platform::DateValue(2024, 1, 31).totalSeconds());
    f.highlightField(0);
    // Sub-field 0 is the month: 31 February 2024 runs over the 29 days to 2 March.
    f.keyDown(k(kc::up));
    EXPECT_EQ(f.text(), "03-02-24");  // 31 January plus a month, leap year
    f.highlightField(1);
    // The day is 02, so a 1 gives 21, and the 5 after it gives 15.
    f.keyDown("1");
    f.keyDown("5");
    EXPECT_EQ(f.text(), "03-15-24");
    // Starts as a different date with a time of day, so a getDate that left it untouched would
    // fail the comparison.
    platform::DateValue d(1999, 7, 7, 13, 14, 15);
    f.getDate(d);
    EXPECT_EQ(d, platform::DateValue(2024, 3, 15));
    EXPECT_EQ(desktop.beeps, 0);
}

TEST(DateThing, MakeEndDateMeansTheLastSecondOfTheDay) {
    DateHost h;
    h.field->fillWithSpecifiedInfo(platform::DateValue(2004, 1, 2, 15, 0, 0).totalSeconds());
    EXPECT_EQ(h.field->text(), "02/01/04");
    const double midnight = platform::DateValue(2004, 1, 2).totalSeconds();
    // The 15:00 given above is dropped: the field keeps the first second of the day.
    EXPECT_EQ(h.field->myTotalSeconds, midnight);
    // Called before the next fill, which then counts to the end of its day.
    h.field->makeEndDate();
    h.field->fillWithSpecifiedInfo(platform::DateValue(2004, 1, 3));
    // 86400 seconds lead from 2 to 3 January, and 86399 more to 23:59:59 on that day.
    EXPECT_EQ(h.field->myTotalSeconds, midnight + 86400 + 86399);
    EXPECT_EQ(h.field->amEndDate, 1);
}

TEST(DateThing, CallerSettingAnInvalidTextIsRefused) {
    DateHost h;
    // Taken after the host has opened, so the signals raised by opening are not counted.
    int before = h.changes;
    h.field->setText(QStringLiteral("32/01/04"));
    EXPECT_EQ(h.field->text(), "15/03/04");
    EXPECT_EQ(h.desktop.beeps, 1);
    // A refused text still raises valueChanged, so a listener hears of it although the date is the
    // old one.
    EXPECT_GT(h.changes, before);
    h.field->setText(QStringLiteral("1/2/04"));  // one-digit day and month are accepted and rewritten
    EXPECT_EQ(h.field->text(), "01/02/04");
}

TEST(DateThing, Screenshot) {
    DateHost h;
    h.field->highlightField(1);
    h.window.resize(360, 40);
    ASSERT_TRUE(controlstest::showActive(&h.window));
    h.field->setFocus();
    // Arriving focus chooses a sub-field of its own, so the month is selected again before the
    // picture is taken.
    h.field->highlightField(1);
    controlstest::saveShot(&h.window, "dateThing");
}
