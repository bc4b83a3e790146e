// The character-filtering fields, undoable and plain: one table of keys,
// pastes, drops and composed text for each kind of filter, then what differs
// between the two classes, and the password mode.
#include <gtest/gtest.h>

#include <QFormLayout>
#include <QLabel>
#include <QMenu>

#include "common/testutil.h"

#include "editing/editfieldkeychecker.h"
#include "editing/editfieldundoablekeychecker.h"
#include "editing/editfieldundoablelineedit.h"
#include "editing/editfieldundoabletextedit.h"
#include "fieldhost.h"

namespace {

// The plain filtering field in a window, with a counting desktop.
struct PlainHost {
    // The field is built on this desktop, so it is declared before the window: members are
    // destroyed in reverse order, and the window takes the field with it.
    platform::FakeDesktop desktop;
    QWidget window;
    // Owned by the window as its Qt parent.
    editFieldKeyChecker* field;
    PlainHost() {
        field = new editFieldKeyChecker(desktop, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        window.show();
        QApplication::setActiveWindow(&window);
        field->setFocus();
    }
};

// Type, Paste, Drop and Compose deliver the row's input by their own routes; Key presses the row's
// key and ignores the input.
enum class Op { Type, Key, Paste, Drop, Compose };

// With exclude false, characters lists what is allowed; with true, what is refused. When init is
// false neither is used, and the field stays as it was constructed. The beeps are those of the
// operation alone, not of setting the start text.
struct FilterCase {
    const char* name;
    bool init, exclude;
    QString characters;
    QString start;
    Op op;
    QString input;
    Qt::Key key;
    QString want;
    int beeps;
};

// Typing is judged key by key, while pasted, dropped and composed text passes or fails as a whole.
// So a;b|C typed leaves abC with two beeps, but 12a dropped leaves nothing and beeps once.
const FilterCase kTable[] = {
    {"DigitTyped", true, false, "0123456789", "", Op::Type, "7", {}, "7", 0},
    {"LetterRefused", true, false, "0123456789", "", Op::Type, "a", {}, "", 1},
    {"BackspaceWorks", true, false, "0123456789", "12", Op::Key, "", Qt::Key_Backspace, "1", 0},
    {"LeftAndRightWork", true, false, "0123456789", "12", Op::Key, "", Qt::Key_Left, "12", 0},
    {"TabWorks", true, false, "0123456789", "12", Op::Key, "", Qt::Key_Tab, "12", 0},
    {"UpArrowRefused", true, false, "0123456789", "12", Op::Key, "", Qt::Key_Up, "12", 1},
    {"ForwardDeleteAtTheEndDoesNothing", true, false, "0123456789", "12", Op::Key, "", Qt::Key_Delete, "12", 0},
    {"HomeWorks", true, false, "0123456789", "12", Op::Key, "", Qt::Key_Home, "12", 0},
    {"EndWorks", true, false, "0123456789", "12", Op::Key, "", Qt::Key_End, "12", 0},
    {"DroppedTextWithALetterRefusedWhole", true, false, "0123456789", "", Op::Drop, "12a", {}, "", 1},
    {"DroppedDigitsInserted", true, false, "0123456789", "", Op::Drop, "12", {}, "12", 0},
    {"ComposedLetterRefused", true, false, "0123456789", "", Op::Compose, "5a", {}, "", 1},
    {"AddressPasted", true, false, "0123456789.", "", Op::Paste, "192.168.1.2", {}, "192.168.1.2", 0},
    {"AddressWithASpaceRefusedWhole", true, false, "0123456789.", "", Op::Paste, "192.168.1.2 ", {}, "", 1},
    {"SemicolonAndBarDropped", true, true, ";|", "", Op::Type, "a;b|C", {}, "abC", 2},
    {"ArrowsWorkWhenExcluding", true, true, ";|", "ab", Op::Key, "", Qt::Key_Left, "ab", 0},
    {"PasteWithABarRefusedWhole", true, true, ";|", "", Op::Paste, "x|y", {}, "", 1},
    {"PasteWithoutThemInserted", true, true, ";|", "", Op::Paste, "x y", {}, "x y", 0},
    {"WithoutInitEveryKeyRefused", false, false, "", "", Op::Type, "1", {}, "", 1},
    {"WithoutInitBackspaceRefused", false, false, "", "12", Op::Key, "", Qt::Key_Backspace, "12", 1},
};

template <class Host>
void run(Host& h, const FilterCase& c) {
    if (c.init) h.field->init(c.exclude, c.characters);
    // Text set by the program is not filtered, and the cursor ends up behind it, which the rows
    // for Backspace and for Delete at the end rely on.
    h.field->setText(c.start);
    // From here on only the operation under test is counted.
    h.desktop.beeps = 0;
    switch (c.op) {
        case Op::Type: QTest::keyClicks(h.field, c.input); break;
        case Op::Key: QTest::keyClick(h.field, c.key); break;
        case Op::Paste:
            setClipboardText(c.input);
            // Not handled (an empty clipboard in the undoable field): the line
            // edit's own paste follows, as the menu chain ends.
            if (!h.field->handle("EditPaste")) h.field->paste();
            break;
        case Op::Drop: {
            // The events only refer to the data and do not take it over, so it has to live through
            // both and is deleted here afterwards.
            auto* md = new QMimeData;
            md->setText(c.input);
            QPoint p(5, h.field->height() / 2);
            QDragEnterEvent enter(p, Qt::CopyAction, md, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(h.field, &enter);
            QDropEvent drop(QPointF(p), Qt::CopyAction, md, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(h.field, &drop);
            delete md;
            break;
        }
        // Composed text comes as an input method event without any key press, so a filter that
        // looked at keys alone would let the 5a through.
        case Op::Compose: {
            QInputMethodEvent e;
            e.setCommitString(c.input);
            QApplication::sendEvent(h.field, &e);
            break;
        }
    }
    EXPECT_EQ(h.field->text(), c.want);
    EXPECT_EQ(h.desktop.beeps, c.beeps);
}

// Each row gets a new host, because init adds to a list of excluded characters instead of
// replacing it, and a shared field would still refuse what an earlier row had excluded.
TEST(FilteringFields, UndoableTable) {
    for (const auto& c : kTable) {
        SCOPED_TRACE(c.name);
        FieldHost<editFieldUndoableKeyChecker> h;
        run(h, c);
    }
}

TEST(FilteringFields, PlainTable) {
    for (const auto& c : kTable) {
        SCOPED_TRACE(c.name);
        PlainHost h;
        run(h, c);
    }
}

// The keys of a number field, pressed in turn on "123": the text and where
// the insertion point ends.
template <class Host>
void runKeys() {
    // In LeftDeleteThenEnd, for example, the cursor goes from 3 to 1 with two Lefts, Delete takes
    // the 2, and End moves behind the remaining 13, to 2.
    struct {
        const char* name;
        std::vector<Qt::Key> keys;
        QString want;
        int cursor;
    } cases[] = {
        {"HomeThenDelete", {Qt::Key_Home, Qt::Key_Delete}, "23", 0},
        {"HomeThenEnd", {Qt::Key_Home, Qt::Key_End}, "123", 3},
        {"HomeThenDigit", {Qt::Key_Home, Qt::Key_9}, "9123", 1},
        {"LeftDeleteThenEnd", {Qt::Key_Left, Qt::Key_Left, Qt::Key_Delete, Qt::Key_End}, "13", 2},
        {"EndThenBackspace", {Qt::Key_Home, Qt::Key_End, Qt::Key_Backspace}, "12", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host h;
        h.field->init(false, "0123456789");
        h.field->setText("123");
        h.desktop.beeps = 0;
        for (Qt::Key k : c.keys) QTest::keyClick(h.field, k);
        EXPECT_EQ(h.field->text(), c.want);
        EXPECT_EQ(h.field->cursorPosition(), c.cursor);
        // Home, End, Left, Delete and Backspace are not among the allowed digits, yet none of them
        // may be refused as a character.
        EXPECT_EQ(h.desktop.beeps, 0);
    }
}

TEST(FilteringFields, NumberFieldsTakeDeleteHomeAndEnd) {
    runKeys<FieldHost<editFieldUndoableKeyChecker>>();
    runKeys<PlainHost>();
}

TEST(FilteringFields, APasteThatPassesIsOneUndoStepOfItsOwn) {
    FieldHost<editFieldUndoableKeyChecker> h;
    h.field->init(false, "0123456789.");
    h.type("1");
    setClipboardText("0.2");
    EXPECT_TRUE(h.field->handle("EditPaste"));
    // The 5 joins the paste as it would in an unfiltered field, so the Undo takes 0.25 in one go
    // and leaves the typed 1.
    h.type("5");
    EXPECT_EQ(h.field->text(), "10.25");
    h.field->handle("EditUndo");
    EXPECT_EQ(h.field->text(), "1");
    setClipboardText("0.2x");
    EXPECT_TRUE(h.field->handle("EditPaste"));  // refused, but the command is done
    EXPECT_EQ(h.field->text(), "1");
    // The one step is the typed 1; a refused paste must not leave an empty step behind.
    EXPECT_EQ(h.undoDepth(), 1);
}

TEST(FilteringFields, AnEmptyClipboardIsPassedOnOrLeftToThePlatform) {
    FieldHost<editFieldUndoableKeyChecker> u;
    u.field->init(false, "0123456789");
    clearClipboard();
    // The two classes answer differently here: the undoable field passes the command on by
    // returning false, the plain one reports it as done. Neither beeps, since an empty clipboard
    // is not a refusal.
    EXPECT_FALSE(u.field->handle("EditPaste"));
    EXPECT_EQ(u.desktop.beeps, 0);
    PlainHost p;
    p.field->init(false, "0123456789");
    EXPECT_TRUE(p.field->handle("EditPaste"));  // empty text passes: the line edit's own paste
    EXPECT_EQ(p.field->text(), "");
    EXPECT_EQ(p.desktop.beeps, 0);
}

TEST(FilteringFields, ACommandKeyEmptiesAnInvalidUndoableField) {
    FieldHost<editFieldUndoableKeyChecker> h;
    h.field->init(false, "0123456789");
    h.field->setText("42");
    // The text passes the check, so a command key leaves it alone; with Control held, the 1 is not
    // typed either.
    h.key(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(h.field->text(), "42");
    h.field->setText("12a");  // set by the program, not checked
    // The command key makes the field check its whole text. The a in 12a fails, so everything
    // goes, the digits too, with a single beep.
    h.key(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(h.field->text(), "");
    EXPECT_EQ(h.desktop.beeps, 1);
    h.field->handle("EditUndo");  // the emptying is not a step, and the older steps are gone
    EXPECT_EQ(h.field->text(), "");

    PlainHost p;
    p.field->init(false, "0123456789");
    p.field->setText("12a");
    // The plain class makes no such check on a command key, so the same invalid text stays.
    QTest::keyClick(p.field, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(p.field->text(), "12a");
}

TEST(FilteringFields, TheWindowSeesNoKeyDownOfAnUndoableFilteringField) {
    FieldHost<editFieldUndoableKeyChecker> h;
    h.field->init(true, ";|");
    int seen = 0;
    // The hook counts but consumes nothing, so a count of 0 together with the text ab shows that
    // the keys went in without the hook being asked.
    h.field->onKeyDown = [&](const QString&) {
        ++seen;
        return false;
    };
    h.type("ab");
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(h.field->text(), "ab");
}

TEST(FilteringFields, InitAgainReplacesAllowedAndAppendsExcluded) {
    platform::FakeDesktop d;
    // The filter works on its own, without a field; it needs only a desktop.
    characterFilter f(d);
    f.init(false, "12");
    f.init(false, "34");
    EXPECT_FALSE(f.textOk("1"));
    EXPECT_TRUE(f.textOk("3"));
    f.init(true, ";|");
    f.init(true, "x");
    EXPECT_EQ(f.importantCharactersArray, (QStringList{";", "|", "x"}));
    EXPECT_EQ(f.ub, 0);
    EXPECT_FALSE(f.textOk("a;"));  // only the first entry is tested now
    EXPECT_TRUE(f.textOk("X"));
    EXPECT_TRUE(f.textOk("|"));
}

// Password mode: hidden echo, nothing to undo, no Cut or Copy by any route,
// and the text gone when the dialog closes.
TEST(PasswordMode, UndoableFilteringField) {
    FieldHost<editFieldUndoableKeyChecker> h;
    h.field->init(true, ";|");
    h.field->setPasswordMode(true);
    EXPECT_EQ(h.field->echoMode(), QLineEdit::Password);
    h.type("s3cret");
    EXPECT_EQ(h.field->text(), "s3cret");
    // Typing must leave no step, since a step would keep the characters of the password outside
    // the field's text.
    EXPECT_EQ(h.undoDepth(), 0);
    setClipboardText("clip");
    // Gives Cut and Copy something to act on, so that they are off because of the password mode
    // and not for want of a selection.
    h.field->doSelectAll();
    EXPECT_FALSE(enables(*h.field, h.desktop, "EditUndo"));
    EXPECT_FALSE(enables(*h.field, h.desktop, "EditCut"));
    EXPECT_FALSE(enables(*h.field, h.desktop, "EditCopy"));
    EXPECT_TRUE(enables(*h.field, h.desktop, "EditClear"));
    // Answers true although nothing is copied, so the command ends here and is not passed on to a
    // target that might carry it out.
    EXPECT_TRUE(h.field->handle("EditCopy"));
    EXPECT_TRUE(h.field->handle("EditCut"));
    h.key(Qt::Key_C, Qt::ControlModifier);
    h.key(Qt::Key_X, Qt::ControlModifier);
    // Checked after both the commands and the keys: whichever of the four had got through would
    // have replaced clip.
    EXPECT_EQ(QApplication::clipboard()->text(), "clip");
    EXPECT_EQ(h.field->text(), "s3cret");
    // The pop-up is one more route to Cut and Copy, after the commands and the keys; Paste stays
    // available.
    h.contextClick(2);
    EXPECT_EQ(h.menu.lastEntries(), (QStringList{"Cut-", "Copy-", "Paste+"}));
    h.field->handle("EditUndo");
    EXPECT_EQ(h.field->text(), "s3cret");
    // The window is closed but not destroyed, so the field still exists and its text can be read.
    h.window.close();
    EXPECT_EQ(h.field->text(), "");
}

// The plain field keeps Qt's own contextual menu; its Paste is checked like
// the Edit menu's, and a password offers no Undo, Cut or Copy.
TEST(FilteringFields, ThePlainFieldsOwnMenuPasteIsChecked) {
    PlainHost h;
    h.field->init(true, ";|");
    // Qt makes a new menu for each context event, so the actions have to be looked up again after
    // every opening.
    auto openMenu = [&] {
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), h.field->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(h.field, &e);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    };
    // Qt gives the actions of its standard menu object names, which find them whatever their order
    // or translated label. A missing menu gives null, which the assertions catch before an action
    // is used.
    auto action = [](QMenu* m, const char* name) { return m ? m->findChild<QAction*>(name) : nullptr; };
    setClipboardText("a|b");
    QMenu* menu = openMenu();
    ASSERT_TRUE(action(menu, "edit-paste"));
    action(menu, "edit-paste")->trigger();
    menu->close();
    EXPECT_EQ(h.field->text(), "");
    EXPECT_EQ(h.desktop.beeps, 1);
    setClipboardText("ab");
    menu = openMenu();
    action(menu, "edit-paste")->trigger();
    menu->close();
    EXPECT_EQ(h.field->text(), "ab");

    h.field->setPasswordMode(true);
    // A line edit's menu offers Cut and Copy only for a selection, so without this the checks
    // below would hold for the wrong reason.
    h.field->selectAll();
    menu = openMenu();
    ASSERT_TRUE(action(menu, "edit-copy"));
    EXPECT_FALSE(action(menu, "edit-copy")->isEnabled());
    EXPECT_FALSE(action(menu, "edit-cut")->isEnabled());
    EXPECT_FALSE(action(menu, "edit-undo")->isEnabled());
    menu->close();
    // Lets Qt finish with the closed menus while the host is still there.
    testutil::pumpEvents();
}

TEST(PasswordMode, PlainFilteringField) {
    PlainHost h;
    h.field->init(true, ";|");
    h.field->setPasswordMode(true);
    QTest::keyClicks(h.field, "pw");
    EXPECT_FALSE(enables(*h.field, h.desktop, "EditCopy"));
    EXPECT_FALSE(enables(*h.field, h.desktop, "EditUndo"));
    // The key is tried as well as the menu entry, because a line edit reacts to Ctrl+Z by itself;
    // pw must survive it.
    QTest::keyClick(h.field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(h.field->text(), "pw");
    EXPECT_TRUE(h.field->handle("EditCopy"));
    h.window.close();
    EXPECT_EQ(h.field->text(), "");
}

TEST(Screenshot, SingleLineMultiLineAndFilteringFields) {
    platform::FakeDesktop desktop;
    platform::FakeClock clock;
    QWidget window;
    window.setWindowTitle("Fields");
    auto* form = new QFormLayout(&window);
    auto* single = new editFieldUndoableLineEdit(desktop, clock, &window);
    auto* multi = new editFieldUndoableTextEdit(desktop, clock, &window);
    auto* port = new editFieldUndoableKeyChecker(desktop, clock, &window);
    auto* password = new editFieldUndoableKeyChecker(desktop, clock, &window);
    form->addRow("Name:", single);
    form->addRow("Message:", multi);
    form->addRow("Port:", port);
    form->addRow("Password:", password);
    window.resize(360, 240);
    window.show();
    single->setText("Office printer");
    multi->setText("Lunch at noon?\rThe usual place.\r\rSee you there");
    port->init(false, "0123456789");
    // The x is refused and the typing goes on behind it, which leaves 8080. QTest sends the keys
    // to the widget itself, so the field needs no focus.
    QTest::keyClicks(port, "80x80");
    password->init(true, ";|");
    password->setPasswordMode(true);
    QTest::keyClicks(password, "secret");
    EXPECT_EQ(port->text(), "8080");
    // The text was set with character 13 as its line end, and Qt hands the same lines back with
    // newlines, the empty line included.
    EXPECT_EQ(multi->toPlainText(), "Lunch at noon?\nThe usual place.\n\nSee you there");
    QString path = QCoreApplication::applicationDirPath() + "/editing_fields.png";
    // The test fails if the picture cannot be saved; what it shows is not compared with anything.
    ASSERT_TRUE(window.grab().save(path));
}

}  // namespace

// Ctrl+A selects the whole text in every kind of field, hidden or filtering
// ones included (a field of digits only too: the key is a command, not a
// letter to refuse); the text stays as it was and nothing beeps.
TEST(SelectAllKey, SelectsTheWholeTextInEveryField) {
    struct Case {
        const char* name;
        bool password;
        bool exclude;
        const char* characters;
        // Six characters in every row, which the fixed selection length in the checks below
        // depends on.
        const char* typed;
    };
    const Case cases[] = {
        {"plain", false, true, "", "s3cret"},
        {"filtering", false, true, ";|", "s3cret"},
        {"digits only", false, false, "0123456789", "123456"},
        {"password", true, true, "", "s3cret"},
        {"filtering password", true, true, ";|", "s3cret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            FieldHost<editFieldUndoableKeyChecker> h;
            // Needed in every row, the unfiltered ones too, since a filtering field that never had
            // init refuses every key.
            h.field->init(c.exclude, c.characters);
            h.field->setPasswordMode(c.password);
            h.type(c.typed);
            // Leaves the cursor inside the text with nothing selected, so the selection found
            // afterwards can only come from Ctrl+A.
            h.field->setCursorPosition(2);
            h.key(Qt::Key_A, Qt::ControlModifier);
            EXPECT_EQ(h.field->text(), c.typed);
            EXPECT_EQ(h.field->selStart(), 0);
            EXPECT_EQ(h.field->selLength(), 6);
            EXPECT_EQ(h.desktop.beeps, 0);
        }
        {
            PlainHost h;
            h.field->init(c.exclude, c.characters);
            h.field->setPasswordMode(c.password);
            QTest::keyClicks(h.field, c.typed);
            h.field->setCursorPosition(2);
            QTest::keyClick(h.field, Qt::Key_A, Qt::ControlModifier);
            EXPECT_EQ(h.field->text(), c.typed);
            // The plain class is asked through QLineEdit's own selection calls, the undoable one
            // through selStart and selLength.
            EXPECT_EQ(h.field->selectionStart(), 0);
            EXPECT_EQ(h.field->selectionLength(), 6);
            EXPECT_EQ(h.desktop.beeps, 0);
        }
    }
    for (bool password : {false, true}) {
        SCOPED_TRACE(password);
        // The line edit without a filter needs no init and takes keys at once, so only the
        // password mode varies here.
        FieldHost<editFieldUndoableLineEdit> h;
        h.field->setPasswordMode(password);
        h.type("s3cret");
        h.field->setCursorPosition(2);
        h.key(Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(h.field->selLength(), 6);
    }
    FieldHost<editFieldUndoableTextEdit> t;
    t.type("two words");
    t.key(Qt::Key_A, Qt::ControlModifier);
    // Nine counts the space between the words: the key takes the whole text and not just the word
    // at the caret.
    EXPECT_EQ(t.field->selLength(), 9);
}
