// Templates in the main window: when choosing a template refills the compose
// area, the recipients a template brings, the Templates menu, and the window
// following the templates store after an edit.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "composefixture.h"
#include "mainwindow/menuitems.h"

using namespace composetest;

namespace {

// The icon's colour is derived from the body, with % 200 keeping the red part inside the 0 to 255
// that QColor accepts. Without dests and group the template brings no recipients.
std::shared_ptr<KVtemplate> tpl(const QString& body, const QString& dests = "", const QString& group = "") {
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(QColor(qHash(body) % 200, 80, 160));
    return std::make_shared<KVtemplate>(body, dests, group, icon);
}

class TemplatesTest : public ComposeTest {};

}  // namespace

// Nine keystrokes and ten lie on either side of the limit: at nine the new template still replaces
// the text, at ten the text stays unless Option is held.
TEST_F(TemplatesTest, ChoosingATemplateRefillsUnlessTheUserTypedTenChanges) {
    setTemplates({{"One", tpl("One: ")}, {"Two", tpl("Two: ")}});
    makeWindow();
    struct Case {
        int typed;
        bool option;
        bool refilled;
    } cases[] = {{0, false, true}, {9, false, true}, {10, false, false}, {12, false, false}, {10, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 %2").arg(c.typed).arg(c.option).toStdString());
        // The previous case ended on template 1, perhaps with its typed text kept. Selecting
        // template 0 alone could keep that text again, so the compose area is also cleared
        // explicitly, which puts the keystroke count back to zero before typing.
        w->compose().iconsStrip()->setSelected(0, false);
        w->compose().clearOutBoxToCurrentTemplate();
        type(QString(c.typed, 'x'));
        EXPECT_EQ(w->compose().outBoxKeyStrokes(), c.typed);
        // An attachment and a reply ID are put in place so that a refill can be seen to drop them
        // along with the text.
        w->compose().attachmentsAdd(file("a.txt"));
        w->compose().setReplying("r", w->compose().replyingDests());
        // The modifier is held only around the selection, so that it does not affect the steps
        // that follow.
        desktop.modifiers = c.option ? Qt::AltModifier : Qt::NoModifier;
        w->compose().iconsStrip()->setSelected(1, false);
        desktop.modifiers = Qt::NoModifier;
        // The selected icon changes in both outcomes; the limit only decides whether the compose
        // area follows.
        EXPECT_EQ(w->compose().iconsStrip()->selected(), 1);
        if (c.refilled) {
            EXPECT_EQ(w->compose().outBox()->toPlainText(), "Two: ");
            EXPECT_EQ(w->compose().outBoxKeyStrokes(), 0);
            EXPECT_EQ(w->compose().attachments(), nullptr);
            EXPECT_TRUE(w->compose().replyingToID().isEmpty());
        } else {
            EXPECT_EQ(w->compose().outBox()->toPlainText(), "One: " + QString(c.typed, 'x'));
            EXPECT_NE(w->compose().attachments(), nullptr);
        }
    }
    // The one already chosen changes nothing; a double click always refills.
    type("more than ten changes");
    // Template 1 is still selected from the last case, so this selects the current template again
    // without a modifier.
    w->compose().iconsStrip()->setSelected(1, false);
    EXPECT_TRUE(w->compose().outBox()->toPlainText().endsWith("changes"));
    // The 21 typed characters are well over the limit, which the double click disregards.
    w->compose().iconsStrip()->onDoubleClick();
    EXPECT_EQ(w->compose().outBox()->toPlainText(), "Two: ");
    // Option-clicking the current one reloads it even after typing.
    type("more than ten changes");
    desktop.modifiers = Qt::AltModifier;
    w->compose().iconsStrip()->setSelected(1, true);
    desktop.modifiers = Qt::NoModifier;
    EXPECT_EQ(w->compose().outBox()->toPlainText(), "Two: ");
}

// A group decides over the listed names: "Sales" brings Ann and Bea but not its own Cy, and a
// group that no longer exists brings nobody rather than falling back on Cy.
TEST_F(TemplatesTest, TheRecipientsATemplateBrings) {
    setGroups({{"Sales", "Ann;Bea"}});
    setTemplates({{"Plain", tpl("No fields here")},
                  {"Named", tpl("N: ", "Bob;Cy")},
                  {"Everybody", tpl("E: ", "Bob", "all")},
                  {"Sales", tpl("S: ", "Cy", "Sales")},
                  {"Gone", tpl("G: ", "Cy", "Deleted group")}});
    makeWindow();
    struct Case {
        int index;
        // The expected selection replaces what was chosen before the template, so Ann appears only
        // where the template itself brings her.
        QString chosen;
        // Three is the position just after "N: " and its like; 14 is the length of "No fields
        // here".
        int caret;
    } cases[] = {{1, "Bob;Cy", 3}, {2, "Ann;Bea;Bob;Cy", 3}, {3, "Ann;Bea", 3}, {4, "", 3}, {0, "", 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Ann is chosen first so that replacing the recipients can be told from adding to them.
        dests().selectDest("Ann", 1, -1);
        w->compose().iconsStrip()->setSelected(c.index, false);
        EXPECT_EQ(dests().getCurrentSelections(), c.chosen);
        EXPECT_EQ(w->compose().outBox()->selStart(), c.caret);  // the first field, or the end without one
    }
    // With Command held (a command-digit), the template's recipients are added,
    // and taken away when all of them are chosen already.
    w->compose().iconsStrip()->setSelected(0, false);
    dests().selectDest("Ann", 1, -1);
    // Qt reports the Command key as ControlModifier on macOS.
    desktop.modifiers = Qt::ControlModifier;
    w->compose().iconsStrip()->setSelected(1, false);
    EXPECT_EQ(dests().getCurrentSelections(), "Ann;Bob;Cy");
    // Passing through template 0 makes the next choice of template 1 a real change instead of a
    // selection of the current one.
    w->compose().iconsStrip()->setSelected(0, false);
    desktop.modifiers = Qt::NoModifier;
    dests().selectDest("Bob", 1, -1);
    dests().selectDest("Cy", 1, -1);
    desktop.modifiers = Qt::ControlModifier;
    // Bob and Cy are all the recipients of this template, so this choice removes them and nobody
    // is left.
    w->compose().iconsStrip()->setSelected(1, false);
    desktop.modifiers = Qt::NoModifier;
    EXPECT_EQ(dests().getCurrentSelections(), "");
}

// Twelve templates are more than the digits 1 to 9 can serve, and the menu adds a separator and
// "Edit..." to reach 14 items.
TEST_F(TemplatesTest, TwelveTemplatesInTheMenu) {
    QList<QPair<QString, std::shared_ptr<KVtemplate>>> list;
    for (int i = 1; i <= 12; ++i)
        list.append({QString("T%1%2").arg(i).arg(i == 3 ? "&co" : ""), tpl(QString("B%1: ").arg(i))});
    setTemplates(list);
    makeWindow();
    const QList<QAction*> items = w->compose().theTemplateMenu()->actions();
    ASSERT_EQ(items.size(), 14);
    for (int i = 0; i < 12; ++i) {
        // The data is the template's position from 0, whereas names and shortcuts count from 1:
        // "T1" holds 0 and has Ctrl+1. The last three templates have no shortcut.
        EXPECT_EQ(items[i]->data().toInt(), i);
        EXPECT_EQ(items[i]->shortcut(), i < 9 ? QKeySequence(QString("Ctrl+%1").arg(i + 1)) : QKeySequence()) << i;
    }
    // A single ampersand in an action's text marks a mnemonic, so the one in the name has to be
    // doubled to be displayed.
    EXPECT_EQ(items[2]->text(), "T3&&co");
    // The cast is asserted first because the next line dereferences its result. The tag -1 cannot
    // be confused with a template position, which is 0 or more.
    ASSERT_NE(dynamic_cast<mainwindow::templateMenuItem*>(items[13]), nullptr);
    EXPECT_EQ(dynamic_cast<mainwindow::templateMenuItem*>(items[13])->tag(), -1);
    EXPECT_TRUE(items[12]->isSeparator());
    EXPECT_EQ(items[13]->text(), "Edit...");
    EXPECT_EQ(items[13]->shortcut(), QKeySequence("Ctrl+T"));
    // A template item selects its icon; "Edit..." opens the editor and changes nothing.
    items[10]->trigger();
    // Position 10 is the eleventh template, whose body is "B11: ".
    EXPECT_EQ(w->compose().iconsStrip()->selected(), 10);
    EXPECT_EQ(w->compose().outBox()->toPlainText(), "B11: ");
    // Five keystrokes are below the limit of ten, so if "Edit..." selected another template by
    // mistake, the text would be replaced and the check would fail.
    type("typed");
    items[13]->trigger();
    EXPECT_EQ(app.editTemplates, 1);
    EXPECT_EQ(w->compose().outBox()->toPlainText(), "B11: typed");
    // Building again gives the same items.
    w->compose().fillTemplateMenu(w->compose().theTemplateMenu());
    // The count stays at 14 instead of growing to 28, so filling has to remove the old items
    // first.
    EXPECT_EQ(w->compose().theTemplateMenu()->actions().size(), 14);
}

// Each step replaces the stored list and then calls updateMenu, after which the window must
// already agree with the store.
TEST_F(TemplatesTest, TheWindowFollowsTheStoreAfterAnEdit) {
    setTemplates({{"Mail", tpl("Subject: ")}, {"Phone", tpl("From: ")}, {"Note", tpl("Note: ")}});
    makeWindow();
    w->compose().iconsStrip()->setSelected(1, false);
    ASSERT_EQ(w->compose().outBox()->toPlainText(), "From: ");
    // Edited text, nothing typed: shown at once.
    app.templatesStore->curTemplate = "Phone";
    setTemplates({{"Mail", tpl("Subject: ")}, {"Phone", tpl("Caller: ")}, {"Note", tpl("Note: ")}});
    app.templatesStore->updateMenu();
    EXPECT_EQ(w->compose().iconsStrip()->selected(), 1);
    EXPECT_EQ(w->compose().outBox()->toPlainText(), "Caller: ");
    // Moved: it stays current at its new place.
    setTemplates({{"Mail", tpl("Subject: ")}, {"Note", tpl("Note: ")}, {"Phone", tpl("Caller: ")}});
    // The current template is followed by its name: "Phone" is now at position 2, while its old
    // position 1 holds "Note".
    app.templatesStore->updateMenu();
    EXPECT_EQ(w->compose().iconsStrip()->selected(), 2);
    // Deleted: the first template becomes current and refills the compose area.
    setTemplates({{"Mail", tpl("Subject: ")}, {"Phone", tpl("Caller: ")}, {"Note", tpl("Note: ")}});
    app.templatesStore->updateMenu();
    // Asserted so that the fall to position 0 below is a change caused by the deletion.
    ASSERT_EQ(w->compose().iconsStrip()->selected(), 1);
    app.templatesStore->curTemplate = "Phone";
    setTemplates({{"Mail", tpl("Subject: ")}, {"Note", tpl("Note: ")}});
    app.templatesStore->updateMenu();
    // Position 1 still exists in the shorter list, as "Note", so this tells a return to the first
    // template from merely keeping the old position.
    EXPECT_EQ(w->compose().iconsStrip()->selected(), 0);
    EXPECT_EQ(w->compose().outBox()->toPlainText(), "Subject: ");
    // Two templates, the separator and "Edit...".
    EXPECT_EQ(w->compose().theTemplateMenu()->actions().size(), 4);
    EXPECT_EQ(w->compose().iconsStrip()->count(), 2);
}
