#include <QFocusEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "widgets/recipientsfixture.h"

namespace {
// The menu as the user sees it while it is up: texts with their keys, "-" for separators.
QStringList shownItems(const menus::RecordingMenuBackend& b) {
    QStringList out;
    if (const auto* m = b.menuWithId(HCMenu::rootId))
        for (const auto& i : m->items)
            out << i.text + (i.key ? QString("/%1%2").arg(QChar(i.key)).arg(i.modifiers) : QString());
    return out;
}
QStringList itemsOf(const HCMenu& m) {
    QStringList out;
    for (const auto& i : m.Items)
        out << i->Text + (i->commandKey.isEmpty() ? QString()
                                                  : "/" + i->commandKey + QString::number(i->commandKeyModifiers));
    return out;
}
}  // namespace

class AreaTest : public RecipientsTest {
protected:
    void key(Qt::Key k, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        desktop.modifiers = mods;
        QKeyEvent press(QEvent::KeyPress, k, mods, text);
        consumed = area->dests_lb_KeyDown(&press);
        desktop.modifiers = Qt::NoModifier;
    }
    void type(const QString& s) {
        for (QChar c : s) key(Qt::Key(c.toUpper().unicode()), QString(c));
    }
    QString hint() const { return area->destGuessField->knownText + "|" + area->destGuessField->guessText; }
    QString rows() { return rowsOf(*area->destsHandler); }
    // Chooses item (0-based) of a pop-up as the user would; -1 closes it without a choice.
    void choose(bevelPopUp* b, int item) {
        menus.chooseMenuId = item < 0 ? 0 : HCMenu::rootId;
        menus.chooseItem = item + 1;
        menus.whileOpen = [this] { lastShown = shownItems(menus); };
        b->Event_MouseDown(1, 1);
    }
    QPoint rowPoint(int row) { return area->dests_lb->visualRect(area->dests_lb->model()->index(row, 0)).center(); }
    void click(int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        desktop.modifiers = mods;
        QTest::mouseClick(area->dests_lb->viewport(), Qt::LeftButton, mods, rowPoint(row));
        desktop.modifiers = Qt::NoModifier;
    }
    bool consumed = false;
    QStringList lastShown;
};

// Type-ahead on Ann, Bea, Bob: the guess moves, refused keys, Backspace, the hint's two parts.
TEST_F(AreaTest, TypeAhead) {
    users({"Ann", "Bea", "Bob"});
    makeArea();
    type("b");
    EXPECT_TRUE(consumed);
    EXPECT_EQ(rows(), "Ann,Bea:to*,Bob");
    EXPECT_EQ(hint(), "B|ea");
    type("o");
    EXPECT_EQ(rows(), "Ann,Bea,Bob:to*");
    EXPECT_EQ(hint(), "Bo|b");
    type("x");  // refused: clue stays "bo", guess emptied, hint and list unchanged
    EXPECT_TRUE(consumed);
    EXPECT_EQ(area->destClue, "bo");
    EXPECT_EQ(area->destGuess, "");
    EXPECT_EQ(hint(), "Bo|b");
    EXPECT_EQ(rows(), "Ann,Bea,Bob:to*");
    type("b");
    EXPECT_EQ(rows(), "Ann,Bea,Bob:to*");
    EXPECT_EQ(hint(), "Bob|");
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    EXPECT_EQ(area->destClue, "b");
    EXPECT_EQ(rows(), "Ann,Bea:to*,Bob");  // the guess moved back to Bea, Bob left
    key(Qt::Key_Backspace);
    EXPECT_EQ(rows(), "Ann,Bea,Bob");
    EXPECT_EQ(hint(), "|");
    key(Qt::Key_Backspace);  // an empty clue: no change
    EXPECT_EQ(rows(), "Ann,Bea,Bob");
    // Return and Shift-Return with nothing typed: the first row
    key(Qt::Key_Return, "\r");
    EXPECT_EQ(rows(), "Ann:to*,Bea,Bob");
    key(Qt::Key_Return, "\r", Qt::ShiftModifier);
    EXPECT_EQ(rows(), "Ann,Bea,Bob");
    // ";" accepts like Return and resets
    type("be");
    key(Qt::Key_Semicolon, ";");
    EXPECT_EQ(rows(), "Ann,Bea:to*,Bob");
    EXPECT_EQ(area->destClue, "");
    EXPECT_EQ(hint(), "|");
    // a modifier key alone types nothing and chooses nothing
    key(Qt::Key_Shift, "", Qt::ShiftModifier);
    EXPECT_FALSE(consumed);
    EXPECT_EQ(rows(), "Ann,Bea:to*,Bob");
    // Command combinations are the menus'
    key(Qt::Key_A, "a", Qt::ControlModifier);
    EXPECT_FALSE(consumed);
    EXPECT_EQ(area->destClue, "");
}

// Tab, focus, arrows: each resets the type-ahead its own way.
TEST_F(AreaTest, TabFocusAndArrows) {
    users({"Ann", "Bea", "Bob"});
    makeArea();
    type("b");
    key(Qt::Key_Tab, "\t");
    EXPECT_FALSE(consumed);
    EXPECT_EQ(area->destClue, "");
    EXPECT_EQ(hint(), "|");
    EXPECT_EQ(rows(), "Ann,Bea:to*,Bob");  // the guessed row stays
    type("bo");
    // The window manager's activation gives the focus too: no activity.
    QFocusEvent activated(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(area->dests_lb, &activated);
    EXPECT_EQ(inactivityResets, 0);
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(area->dests_lb, &in);
    EXPECT_EQ(area->destClue, "");
    EXPECT_EQ(hint(), "Bo|b");  // getting the focus keeps the hint
    EXPECT_EQ(inactivityResets, 1);
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(area->dests_lb, &out);
    EXPECT_EQ(hint(), "|");
    type("a");
    key(Qt::Key_Down);
    EXPECT_EQ(area->destClue, "");
    EXPECT_EQ(rows(), "Ann,Bea:to*,Bob");
    EXPECT_GT(enables, 0);  // every selection change re-evaluates the Send buttons
}

// Clicks take the row under the pointer; a double click sends only while Send is enabled.
TEST_F(AreaTest, ClicksAndDoubleClicks) {
    QStringList names;
    for (int i = 0; i < 30; ++i) names << QString("User %1").arg(i, 2, 10, QChar('0'));
    users(names);
    makeArea();
    area->resize(220, 240);
    area->show();
    QCoreApplication::processEvents();
    area->dests_lb->verticalScrollBar()->setValue(5);  // the row under the pointer, scrolled
    click(7);
    EXPECT_EQ(area->destsHandler->getCurrentSelections(), "User 07");
    clock.fake.advance(2000);
    click(8, Qt::ControlModifier);
    EXPECT_EQ(area->destsHandler->getCurrentSelections(), "User 07;User 08");
    clock.fake.advance(2000);
    // double click with Send disabled: the first click toggles, nothing is sent
    sendEnabled = false;
    click(9);
    click(9);
    EXPECT_EQ(area->destsHandler->getCurrentSelections(), "User 09");
    EXPECT_TRUE(sent.isEmpty());
    clock.fake.advance(2000);
    sendEnabled = true;
    click(9);
    EXPECT_EQ(area->destsHandler->getCurrentSelections(), "User 09");  // chosen in the current state: stays
    click(9);
    EXPECT_EQ(sent, QStringList({"mail"}));
    clock.fake.advance(2000);
    click(9);
    click(9, Qt::AltModifier);
    EXPECT_EQ(sent, QStringList({"mail", "alert"}));
    // a press on the scroll bar is the scroll bar's
    clock.fake.advance(2000);
    QScrollBar* bar = area->dests_lb->verticalScrollBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 20));
    EXPECT_EQ(area->destsHandler->getCurrentSelections(), "User 09");
    EXPECT_GT(bar->value(), 5);
}

// The To/Cc/Bcc pop-up: its three items, " cc" makes later choices Cc, closing changes nothing.
TEST_F(AreaTest, ToCcBccPopUp) {
    users({"Ann", "Bob"});
    makeArea();
    EXPECT_EQ(itemsOf(*area->to_bvb->Menu), QStringList({"To/t1", "cc/c1", "bcc/b1"}));
    EXPECT_EQ(area->to_bvb->text(), " To");
    area->destsHandler->doMouseUp(0, false, false);
    choose(area->to_bvb, 1);
    EXPECT_EQ(area->to_bvb->text(), " cc");
    EXPECT_EQ(area->destsHandler->sendState, 2);
    EXPECT_EQ(area->to_bvb->Menu->SelectedItem, 0);
    area->destsHandler->doMouseUp(1, true, false);
    EXPECT_EQ(rows(), "Ann:to*,Bob:cc*");
    EXPECT_EQ(area->to_bvb->smallNum, 2);
    const int resets = inactivityResets;
    choose(area->to_bvb, -1);
    EXPECT_EQ(area->to_bvb->text(), " cc");
    EXPECT_EQ(area->destsHandler->sendState, 2);
    EXPECT_EQ(inactivityResets, resets + 1);
    choose(area->to_bvb, 2);
    EXPECT_EQ(area->to_bvb->text(), "bcc");
    EXPECT_EQ(rows(), "Ann:to*,Bob:cc*");
}

// The groups pop-up with no groups, two and twelve; "All" leaves oneself out;
// choices go by position, whatever a group is called; setAllGroups rebuilds in place.
TEST_F(AreaTest, GroupsPopUp) {
    users({"Ann", "Bob", "Cy", "Me"});
    makeArea();
    EXPECT_EQ(itemsOf(*area->groups_bvb->Menu), QStringList({"All/01", "-", "Edit Groups\u2026/J0"}));
    const std::shared_ptr<HCMenu> menu = area->groups_bvb->Menu;
    setGroups({{"Sales", "Bob;Cy"}, {"Admin", "Ann"}});
    EXPECT_EQ(area->groups_bvb->Menu, menu);  // rebuilt in place
    EXPECT_EQ(itemsOf(*menu), QStringList({"All/01", "-", "Admin/11", "Sales/21", "-", "Edit Groups\u2026/J0"}));
    choose(area->groups_bvb, 3);
    EXPECT_EQ(rows(), "Ann,Bob:to*,Cy:to*,Me");
    choose(area->groups_bvb, -1);  // closed without a choice
    EXPECT_EQ(rows(), "Ann,Bob:to*,Cy:to*,Me");
    area->destsHandler->selectDest("Me", 1, -1);
    choose(area->groups_bvb, 0);  // All, oneself left out
    EXPECT_EQ(rows(), "Ann:to*,Bob:to*,Cy:to*,Me");
    choose(area->groups_bvb, 0);  // again with the mouse: the same choice
    EXPECT_EQ(rows(), "Ann:to*,Bob:to*,Cy:to*,Me");
    desktop.modifiers = Qt::ControlModifier;  // with Command while all are chosen: unchosen
    choose(area->groups_bvb, 0);
    desktop.modifiers = Qt::NoModifier;
    EXPECT_EQ(rows(), "Ann,Bob,Cy,Me");
    choose(area->groups_bvb, 5);
    EXPECT_EQ(editGroups, 1);
    EXPECT_EQ(rows(), "Ann,Bob,Cy,Me");
    EXPECT_EQ(menu->SelectedItem, 0);

    // twelve groups: keys for the first nine only; odd names are groups like any other
    QList<QPair<QString, QString>> twelve;
    for (int i = 1; i <= 9; ++i) twelve.append(qMakePair(QString("G%1").arg(i, 2, 10, QChar('0')), QString("Ann")));
    twelve.append(qMakePair(QString("Edit Groups\u2026"), QString("Bob")));
    twelve.append(qMakePair(QString("-"), QString("Cy")));
    twelve.append(qMakePair(QString("R&D"), QString("Ann;Cy")));
    setGroups(twelve);
    const QStringList items = itemsOf(*menu);
    ASSERT_EQ(items.size(), 12 + 4);
    EXPECT_EQ(items[0], "All/01");
    EXPECT_EQ(items[2], "\u2010/11");  // "-" as a group, not a separator
    EXPECT_EQ(items[3], "Edit Groups\u2026/21");
    EXPECT_EQ(items[10], "G07/91");
    EXPECT_EQ(items[11], "G08");
    EXPECT_EQ(items[12], "G09");
    EXPECT_EQ(items[13], "R&D");
    choose(area->groups_bvb, 3);  // the group named "Edit Groups…"
    EXPECT_EQ(editGroups, 1);
    EXPECT_EQ(rows(), "Ann,Bob:to*,Cy,Me");
    choose(area->groups_bvb, 2);  // the group named "-"
    EXPECT_EQ(rows(), "Ann,Bob,Cy:to*,Me");
    // what the user sees: the names as they stand, a separator only where one belongs
    EXPECT_EQ(lastShown[1], "-");
    ASSERT_EQ(lastShown.size(), 16);
    EXPECT_TRUE(lastShown[2].startsWith("\u2010/1")) << lastShown[2].toStdString();
    EXPECT_EQ(lastShown[13], "R&D");
    EXPECT_EQ(lastShown[14], "-");
    choose(area->groups_bvb, 15);  // the real Edit Groups… at the end
    EXPECT_EQ(editGroups, 2);
}

// A screenshot of the area with chosen rows, pictures and the hint.
TEST_F(AreaTest, Screenshot) {
    users({"Ann Archer", "Bea Brown", "Bob Baker", "Cy Cole", "Dee Dunn", "Me"}, {"Cy Cole"});
    makeArea();
    area->destsHandler->setShowOnOff(true);
    area->destsHandler->selectDest("Ann Archer", 1, -1);
    area->destsHandler->selectDest("Cy Cole", 2, -1);
    area->resize(230, 220);
    area->show();
    QTest::keyClicks(area->dests_lb, "bo");  // through the list's own key events
    EXPECT_EQ(hint(), "Bo|b Baker");
    area->show();
    QCoreApplication::processEvents();
    const QImage shot = area->grab().toImage();
    EXPECT_TRUE(shot.save(shotPath("recipients_area.png")));
}
