/*
 * Tests the list editor used for flickbacks and auto-replies, whose rows can be moved, sorted,
 * added, edited and deleted. Edits stay in the editor's tree widget until OK writes them to a
 * keyed store, with the row order kept as tab-joined names under the key "_". Results are read
 * from the widget, from the store in memory and from a second store loaded from the test folder,
 * because the three can differ. OK and Cancel both clear the window pointer in open; while it is
 * set, another open call returns the same editor.
 */
#include <QClipboard>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTest>

#include "common/testutil.h"
#include "editing/editfieldkeychecker.h"
#include "editors/windowpreferencesordered.h"
#include "editorsfixture.h"

using namespace editors;
using editorstest::EditorsTest;
using editorstest::openWindow;

namespace {

// Reads the rows from top to bottom as shown, whether or not they are stored. Column 0 holds the
// names and column 1 the texts.
QStringList rows(WindowPreferencesOrdered& w, int column = 0) {
    QStringList out;
    for (int i = 0; i < w.QRlist->topLevelItemCount(); ++i) out << w.QRlist->topLevelItem(i)->text(column);
    return out;
}

// The eight built-in names in the form the store keeps under "_", so it compares directly with
// joined rows and with storedOrder.
const QString defaultOrder = "Yes\tNo\tOK\tThanks\tI'm Busy\tTake Message\tI'll Take It\tHold";

class OrderedEditor : public EditorsTest {
protected:
    WindowPreferencesOrdered& openFlickbacks() { return *doEditFlickbacks(*services, open); }
    // Loads a separate store from the folder, so the answer is what reached the disk and not what
    // flickbacks holds in memory. Loading has effects of its own: it supplies the default order
    // when none is stored, and it can write missing default items back to the file.
    QString storedOrder() { return KVflickbacks::create(dir.path())->get("_").toString(); }
};

}  // namespace

TEST_F(OrderedEditor, DownOnYesThenOkStoresTheNewOrder) {
    WindowPreferencesOrdered& w = openFlickbacks();
    EXPECT_EQ(w.windowTitle(), "Flickbacks");
    EXPECT_EQ(rows(w).join("\t"), defaultOrder);
    w.selectRow(0);
    w.down_but->click();
    // The selection travels with the moved row, so repeated clicks on Down would carry the same
    // item further.
    EXPECT_EQ(w.selectedRow(), 1);
    editorstest::saveShot(&w, "orderededitor_flickbacks");
    EXPECT_EQ(testutil::unnamedControls(&w), "");
    w.OK_but->click();
    EXPECT_EQ(open.editFlickbacksWin, nullptr);

    auto reloaded = KVflickbacks::create(dir.path());
    EXPECT_EQ(reloaded->get("_").toString(), "No\tYes\tOK\tThanks\tI'm Busy\tTake Message\tI'll Take It\tHold");
    EXPECT_EQ(reloaded->get("Yes").toString(), flickbacks->get("Yes").toString());
    // Guards the comparison above, which two empty texts would also satisfy.
    EXPECT_FALSE(reloaded->get("Yes").toString().isEmpty());
}

// A list whose file can't be written is still taken (memory holds it for the
// next write), and the user is told with the caution alert.
TEST_F(OrderedEditor, OkWhoseWriteFailsTellsTheUser) {
    WindowPreferencesOrdered& w = openFlickbacks();
    // A path that runs through a plain file can't be created, so the write fails whatever rights
    // the test runs with. Changing the store's file after the editor is open leaves loading
    // unaffected.
    testutil::writeFile(dir.path() + "/plain", "not a folder");
    flickbacks->file = dir.path() + "/plain/flickbacks";
    w.selectRow(0);
    w.down_but->click();
    desktop.alerts.clear();
    w.OK_but->click();
    EXPECT_EQ(open.editFlickbacksWin, nullptr);
    EXPECT_EQ(desktop.alerts, QStringList{"2:The list could not be saved."});
    // The failed write doesn't undo the edit: the store in memory already has No before Yes.
    EXPECT_EQ(flickbacks->get("_").toString(), "No\tYes\tOK\tThanks\tI'm Busy\tTake Message\tI'll Take It\tHold");
}

TEST_F(OrderedEditor, DownThenUpRestoresTheListAndSelection) {
    WindowPreferencesOrdered& w = openFlickbacks();
    const QStringList names = rows(w), texts = rows(w, 1);
    // Row 3 goes to 4 and comes back. Both columns are compared, since a move that carried the
    // name without its text would otherwise pass.
    w.selectRow(3);
    w.down_but->click();
    w.up_but->click();
    EXPECT_EQ(rows(w), names);
    EXPECT_EQ(rows(w, 1), texts);
    EXPECT_EQ(w.selectedRow(), 3);
}

TEST_F(OrderedEditor, AnEmptyListStoresNoOrderAndTheDefaultsReturnAtTheNextLoad) {
    WindowPreferencesOrdered& w = openFlickbacks();
    while (w.QRlist->topLevelItemCount() > 0) {
        // Delete needs a selected row, so row 0 is chosen anew each time round until nothing is
        // left.
        w.selectRow(0);
        w.Delete_but->click();
    }
    w.OK_but->click();
    // OK on an empty list removes the order key instead of storing an empty string. That is why
    // the fresh load in storedOrder finds no order and falls back to the eight defaults.
    EXPECT_FALSE(flickbacks->defined("_"));
    EXPECT_EQ(flickbacks->len(), 0);
    EXPECT_EQ(storedOrder(), defaultOrder);
}

TEST_F(OrderedEditor, CancelStoresNothingAlsoAfterFactoryDefaults) {
    {
        WindowPreferencesOrdered& w = openFlickbacks();
        // Row 7 is Hold, the last default. Storing the list without it gives the file a state that
        // differs from the defaults, so an unwanted write by Cancel would show.
        w.selectRow(7);
        w.Delete_but->click();
        w.OK_but->click();
    }
    const QByteArray before = testutil::readFile(dir.filePath("Flickbacks"));
    ASSERT_FALSE(before.isEmpty());

    WindowPreferencesOrdered& w = openFlickbacks();
    EXPECT_EQ(w.QRlist->topLevelItemCount(), 7);
    w.factory_but->click();
    EXPECT_EQ(rows(w).join("\t"), defaultOrder);
    w.Cancel_but->click();
    EXPECT_EQ(open.editFlickbacksWin, nullptr);
    // The bytes must be compared before storedOrder is called, because its load adds the missing
    // Hold item to the file. The later comparison uses bytes read after that load.
    EXPECT_EQ(testutil::readFile(dir.filePath("Flickbacks")), before);
    EXPECT_EQ(storedOrder(), "Yes\tNo\tOK\tThanks\tI'm Busy\tTake Message\tI'll Take It");
    // (loading it again put the missing default item back in the file, not in the order)
    const QByteArray reloaded = testutil::readFile(dir.filePath("Flickbacks"));

    // the window manager's close is a Cancel too
    WindowPreferencesOrdered& again = openFlickbacks();
    again.factory_but->click();
    again.close();
    EXPECT_FALSE(again.isVisible());
    EXPECT_EQ(open.editFlickbacksWin, nullptr);
    EXPECT_EQ(testutil::readFile(dir.filePath("Flickbacks")), reloaded);

    // Factory Defaults then OK brings the whole default list back
    WindowPreferencesOrdered& third = openFlickbacks();
    // The store still lacks Hold in its order here, so getting all eight names back depends on OK
    // storing the reset rows.
    third.factory_but->click();
    third.OK_but->click();
    EXPECT_EQ(storedOrder(), defaultOrder);
}

TEST_F(OrderedEditor, ButtonsFollowTheSelection) {
    // A row of -1 means nothing selected. Up needs a row above and Down a row below: row 0 of 8
    // allows Down, row 7 allows Up, and a single row allows neither. Delete needs a selection, and
    // with preventDeleteAll it also needs more than one row.
    struct Case {
        int row;
        bool preventDeleteAll;
        int rows;
        bool edit, del, up, down;
    } cases[] = {
        {-1, false, 8, false, false, false, false}, {0, false, 8, true, true, false, true},
        {3, false, 8, true, true, true, true},      {7, false, 8, true, true, true, false},
        {0, true, 1, true, false, false, false},    {0, false, 1, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " rows " << c.rows << " prevent " << c.preventDeleteAll);
        auto* w = WindowPreferencesOrdered::make(*services, std::make_unique<flickbacksHandler>(flickbacks, nullptr),
                                                 c.preventDeleteAll, true);
        while (w->QRlist->topLevelItemCount() > c.rows) delete w->QRlist->takeTopLevelItem(0);
        // Taking rows away can leave another one current or selected, so the selection is emptied
        // before the case picks its own.
        w->QRlist->clearSelection();
        if (c.row >= 0) w->selectRow(c.row);
        EXPECT_EQ(w->Edit_but->isEnabled(), c.edit);
        EXPECT_EQ(w->Delete_but->isEnabled(), c.del);
        EXPECT_EQ(w->up_but->isEnabled(), c.up);
        EXPECT_EQ(w->down_but->isEnabled(), c.down);
        EXPECT_TRUE(w->New_but->isEnabled() && w->factory_but->isEnabled() && w->OK_but->isEnabled() &&
                    w->Cancel_but->isEnabled());
        if (c.preventDeleteAll) {
            // Called directly because the button is disabled in this case. The method refuses by
            // itself, keeping the last row and beeping. The beep count runs through the whole
            // loop, and stays at 1 because a single case sets preventDeleteAll.
            w->deleteRow();
            EXPECT_EQ(w->QRlist->topLevelItemCount(), 1);
            EXPECT_EQ(desktop.beeps, 1);
        }
        // Cancel leaves the store alone, so the next case starts from eight rows again.
        w->Cancel_but->click();
    }
}

TEST_F(OrderedEditor, AHeadingClickSortsAndOkStoresThatOrder) {
    WindowPreferencesOrdered& w = openFlickbacks();
    QHeaderView* header = w.QRlist->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionPosition(0) + 5, 5));
    EXPECT_EQ(rows(w).join("\t"), "Hold\tI'll Take It\tI'm Busy\tNo\tOK\tTake Message\tThanks\tYes");
    w.OK_but->click();
    EXPECT_EQ(storedOrder(), "Hold\tI'll Take It\tI'm Busy\tNo\tOK\tTake Message\tThanks\tYes");

    // without columnSortable a heading click leaves the order alone
    auto* fixed = WindowPreferencesOrdered::make(*services, std::make_unique<flickbacksHandler>(flickbacks, nullptr),
                                                 false, false);
    const QStringList before = rows(*fixed);
    // The rows are already in name order after the OK above, so sorting by name would change
    // nothing visible; the click goes to the text column instead.
    QTest::mouseClick(fixed->QRlist->header()->viewport(), Qt::LeftButton, {},
                      QPoint(fixed->QRlist->header()->sectionPosition(1) + 5, 5));
    EXPECT_EQ(rows(*fixed), before);
    fixed->Cancel_but->click();
}

TEST_F(OrderedEditor, ASecondOpenRaisesTheOpenEditorWithItsEdits) {
    WindowPreferencesOrdered& w = openFlickbacks();
    w.selectRow(0);
    w.Delete_but->click();
    WindowPreferencesOrdered& again = openFlickbacks();
    // Both names refer to one window, so the row deleted through w is also gone from again: 8 - 1
    // = 7. A fresh editor would show eight.
    EXPECT_EQ(&again, &w);
    EXPECT_EQ(again.QRlist->topLevelItemCount(), 7);
    // other kinds open beside it
    WindowPreferencesOrdered* replies = doEditAutoReplies(*services, open);
    EXPECT_NE(replies, &w);
    EXPECT_EQ(replies->windowTitle(), "AutoReplies");
}

TEST_F(OrderedEditor, TheAutoRepliesMenuFollowsOkOnly) {
    // The menu is built from the stored list, so it is filled once here to have a starting state
    // to compare with.
    autoReplies->updateMenu();
    const QStringList start = menuTexts();
    EXPECT_EQ(start.join("|"), "Unavailable|Gone Home|Back Soon|Gone To Lunch|On Vacation|-|&Edit...");

    WindowPreferencesOrdered* w = doEditAutoReplies(*services, open);
    // Row 4 is On Vacation. Moving it up puts it before Gone To Lunch, the one difference expected
    // in the menu after OK.
    w->selectRow(4);
    w->up_but->click();
    w->Cancel_but->click();
    EXPECT_EQ(menuTexts(), start);
    EXPECT_EQ(open.editAutoRepliesWin, nullptr);

    // The first editor ended with Cancel, so a new one is opened; its row 4 is On Vacation again
    // because the move was never stored.
    w = doEditAutoReplies(*services, open);
    w->selectRow(4);
    w->up_but->click();
    w->OK_but->click();
    EXPECT_EQ(menuTexts().join("|"), "Unavailable|Gone Home|Back Soon|On Vacation|Gone To Lunch|-|&Edit...");
    EXPECT_EQ(open.editAutoRepliesWin, nullptr);
}

TEST_F(OrderedEditor, EditOrDoubleClickWithoutASelectedRowDoesNothing) {
    WindowPreferencesOrdered& w = openFlickbacks();
    w.QRlist->clearSelection();
    w.edit();
    const QRect r = w.QRlist->visualItemRect(w.QRlist->topLevelItem(2));
    w.QRlist->clearSelection();
    // The signal is raised by hand with no item, a case the slot has to survive without opening a
    // dialog.
    emit w.QRlist->itemDoubleClicked(nullptr, 0);
    EXPECT_EQ(openWindow<WindowEditPreferencesOrdered>(), nullptr);
    // with a row, the double click opens the item dialog on it
    QTest::mouseClick(w.QRlist->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(w.QRlist->viewport(), Qt::LeftButton, {}, r.center());
    auto* dialog = openWindow<WindowEditPreferencesOrdered>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Edit Item");
    // OK here is the name of the flickback in row 2, not a button label.
    EXPECT_EQ(dialog->name->text(), "OK");
    dialog->Cancel_but->click();
}

// ---------------------------------------------------------------- the item dialog

namespace {
// One attempt in the item dialog: what is typed, whether OK is then enabled, and what pressing it
// does. For an edit the dialog is opened on row 0, Yes. An empty alert means that none may appear.
struct ItemCase {
    const char* label;
    bool isNew;
    QString name, text;
    bool okEnabled;
    bool accepted;  // after OK is pressed (when enabled)
    QString alert;
};
}  // namespace

TEST_F(OrderedEditor, ItemDialogTable) {
    // Names are compared without regard to case, leaving out the edited row itself: YES is fine
    // for the row Yes, while no collides with the row No.
    const QString dup = "2:There is already a Flickback with that name!";
    const ItemCase cases[] = {
        {"duplicate in other case", true, "yes", "t", true, false, dup},
        {"new name", true, "Maybe", "Perhaps", true, true, ""},
        {"own name kept", false, "Yes", "Sure", true, true, ""},
        {"own name in other case", false, "YES", "Sure", true, true, ""},
        {"renamed onto another", false, "no", "Sure", true, false, dup},
        {"empty name", true, "", "t", false, false, ""},
        {"empty text", true, "x", "", false, false, ""},
        {"order key", true, "_", "t", false, false, ""},
    };
    for (const ItemCase& c : cases) {
        SCOPED_TRACE(c.label);
        desktop.alerts.clear();
        WindowPreferencesOrdered& w = openFlickbacks();
        if (c.isNew) {
            w.New_but->click();
        } else {
            w.selectRow(0);
            w.Edit_but->click();
        }
        auto* d = openWindow<WindowEditPreferencesOrdered>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), c.isNew ? "New Item" : "Edit Item");
        d->name->setText(c.name);
        d->text->setPlainText(c.text);
        EXPECT_EQ(d->OK_but->isEnabled(), c.okEnabled);
        // Clicked even when disabled, where a Qt button ignores the click; the case then expects
        // no alert and a dialog that is still open.
        d->OK_but->click();
        EXPECT_EQ(desktop.alerts.join(","), c.alert);
        // A closed dialog is deleted through a posted event. Handling those events now keeps the
        // window search below from finding a dialog that has already ended.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (c.accepted) {
            EXPECT_EQ(openWindow<WindowEditPreferencesOrdered>(), nullptr);
            // A new item goes to the end of the list, row 8 of 9, while an edited one keeps its
            // place at row 0.
            const int row = c.isNew ? w.QRlist->topLevelItemCount() - 1 : 0;
            EXPECT_EQ(w.QRlist->topLevelItem(row)->text(0), c.name);
            EXPECT_EQ(w.QRlist->topLevelItem(row)->text(1), c.text);
            if (c.isNew) {
                EXPECT_EQ(w.QRlist->topLevelItemCount(), 9);
                EXPECT_FALSE(w.QRlist->topLevelItem(row)->isSelected());
            }
        } else {
            // the dialog stays with what was typed
            ASSERT_EQ(openWindow<WindowEditPreferencesOrdered>(), d);
            EXPECT_EQ(d->name->text(), c.name);
            EXPECT_EQ(d->text->toPlainText(), c.text);
            d->Cancel_but->click();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // Cancelling after a refusal must leave the editor's rows as they were, neither
            // renamed nor extended.
            EXPECT_EQ(rows(w).join("\t"), defaultOrder);
            EXPECT_EQ(w.QRlist->topLevelItem(0)->text(1), flickbacks->get("Yes").toString());
        }
        w.Cancel_but->click();
    }
}

TEST_F(OrderedEditor, ItemNamesRefuseSeparatorsTypedAndPasted) {
    WindowPreferencesOrdered& w = openFlickbacks();
    w.New_but->click();
    auto* d = openWindow<WindowEditPreferencesOrdered>();
    ASSERT_NE(d, nullptr);
    editorstest::saveShot(d, "itemdialog_new");
    EXPECT_EQ(testutil::unnamedControls(d), "");
    for (const QString& bad : {QString(";"), QString("|"), QString("\t")}) {
        SCOPED_TRACE(testutil::visible(bad.toUtf8()).toStdString());
        d->name->setText("ab");
        // The counter never goes back, so each separator is measured from here: one beep for the
        // typed character and one for the paste.
        const int beeps = desktop.beeps;
        // a Tab key moves the focus; as text it is refused like the others
        QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, bad);
        QCoreApplication::sendEvent(d->name, &typed);
        EXPECT_EQ(d->name->text(), "ab");
        QApplication::clipboard()->setText("x" + bad + "y");
        d->name->handle("EditPaste");
        // The paste is refused as a whole. Dropping just the separator would have put x and y into
        // the field.
        EXPECT_EQ(d->name->text(), "ab");
        EXPECT_EQ(desktop.beeps, beeps + 2);
    }
    QApplication::clipboard()->setText("line\nbreak");
    d->name->handle("EditPaste");
    EXPECT_EQ(d->name->text(), "ab");
    d->Cancel_but->click();
}

// Escape closes the editor as Cancel does (nothing stored); Return presses
// OK, its default button, which stores the edited order.
TEST_F(OrderedEditor, EscapeCancelsAndReturnAccepts) {
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(key == Qt::Key_Escape ? "Escape" : "Return");
        // Escape comes first and must leave the default order in place; Return then stores the
        // swap, which is why the order is read afresh in each round.
        const QString before = storedOrder();
        WindowPreferencesOrdered& w = openFlickbacks();
        w.selectRow(0);
        w.down_but->click();
        // The key goes to the focused control as a real one would, or to the window itself when
        // nothing has the focus.
        QTest::keyClick(w.focusWidget() ? w.focusWidget() : &w, key);
        EXPECT_EQ(open.editFlickbacksWin, nullptr);
        if (key == Qt::Key_Escape) EXPECT_EQ(storedOrder(), before);
        else EXPECT_TRUE(storedOrder().startsWith("No\tYes\t")) << storedOrder().toStdString();
    }
}
