#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>

#include "widgets/recipientsfixture.h"

namespace {
enum Pre { Same, Other, NotChosen };
struct ClickCase {
    bool command, shift, requireCmd;
    Pre bob;
    const char* after;
};
}  // namespace

// A click on Bob (row 1) with Ann chosen as cc, Cy as to, the Shift anchor on
// Ann and the current state To: every combination of keys, setting and Bob's
// choice.
TEST_F(RecipientsTest, ClickTable) {
    users({"Ann", "Bob", "Cy"});
    makeKV();
    const char* only = "Ann,Bob:to*,Cy";
    const char* off = "Ann:cc*,Bob,Cy:to*";
    const char* add = "Ann:cc*,Bob:to*,Cy:to*";
    const char* range = "Ann:to*,Bob:to*,Cy";
    const char* rangeAdd = "Ann:to*,Bob:to*,Cy:to*";
    const ClickCase cases[] = {
        // no key
        {false, false, true, Same, only},
        {false, false, true, Other, only},
        {false, false, true, NotChosen, only},
        {false, false, false, Same, off},
        {false, false, false, Other, add},
        {false, false, false, NotChosen, add},
        // Command
        {true, false, true, Same, off},
        {true, false, true, Other, add},
        {true, false, true, NotChosen, add},
        {true, false, false, Same, off},
        {true, false, false, Other, add},
        {true, false, false, NotChosen, add},
        // Shift
        {false, true, true, Same, range},
        {false, true, true, Other, range},
        {false, true, true, NotChosen, range},
        {false, true, false, Same, off},
        {false, true, false, Other, rangeAdd},
        {false, true, false, NotChosen, rangeAdd},
        // Command and Shift
        {true, true, true, Same, off},
        {true, true, true, Other, range},
        {true, true, true, NotChosen, range},
        {true, true, false, Same, off},
        {true, true, false, Other, rangeAdd},
        {true, true, false, NotChosen, rangeAdd},
    };
    for (const ClickCase& c : cases) {
        kv->selectNoDests();
        kv->selectDest("Ann", 2, 0);
        kv->selectDest("Cy", 1, 2);
        if (c.bob != NotChosen) kv->selectDest("Bob", c.bob == Same ? 1 : 2, 1);
        kv->setRequireCmdKey(c.requireCmd);
        kv->setState(1);
        kv->lastRowClicked = 0;
        kv->doMouseUp(1, c.command, c.shift);
        const QString where =
            QString("cmd=%1 shift=%2 require=%3 bob=%4").arg(c.command).arg(c.shift).arg(c.requireCmd).arg(int(c.bob));
        EXPECT_EQ(rowsOf(*kv).toStdString(), c.after) << where.toStdString();
        EXPECT_EQ(button.smallNum, kv->getCurrentSelectionCount()) << where.toStdString();
        EXPECT_EQ(viewSelection(*kv), kv->getCurrentSelections()) << where.toStdString();
        const bool unchose = QString(c.after) == off;
        EXPECT_EQ(kv->lastRowClicked, unchose ? -1 : 1) << where.toStdString();
        EXPECT_EQ(kv->lastRowHighlighted, unchose ? -1 : 1) << where.toStdString();
    }
}

// The walk of the first edge case: clicks, Command-clicks and a state change.
TEST_F(RecipientsTest, ClicksCountAndRanges) {
    users({"Ann", "Bob", "Cy"});
    makeKV();
    kv->doMouseUp(1, false, false);
    EXPECT_EQ(rowsOf(*kv), "Ann,Bob:to*,Cy");
    EXPECT_EQ(button.smallNum, 1);
    kv->doMouseUp(2, true, false);
    EXPECT_EQ(button.smallNum, 2);
    kv->doMouseUp(2, true, false);
    EXPECT_EQ(button.smallNum, 1);
    kv->setState(2);
    kv->doMouseUp(1, true, false);
    EXPECT_EQ(rowsOf(*kv), "Ann,Bob:cc*,Cy");
    EXPECT_EQ(button.smallNum, 1);
    // a range, then the next range from its end
    kv->setState(1);
    kv->doMouseUp(0, false, false);
    kv->doMouseUp(2, false, true);
    EXPECT_EQ(rowsOf(*kv), "Ann:to*,Bob:to*,Cy:to*");
    kv->doMouseUp(1, false, true);
    EXPECT_EQ(rowsOf(*kv), "Ann,Bob:to*,Cy:to*");
    // below the last row: everything goes (with the setting), no anchor left
    kv->doMouseUp(3, false, false);
    EXPECT_EQ(rowsOf(*kv), "Ann,Bob,Cy");
    EXPECT_EQ(kv->lastRowClicked, -1);
    kv->doMouseUp(1, false, false);
    kv->setRequireCmdKey(false);
    kv->doMouseUp(7, false, false);
    EXPECT_EQ(rowsOf(*kv), "Ann,Bob:to*,Cy");
    kv->doMouseUp(-1, false, false);
    EXPECT_EQ(rowsOf(*kv), "Ann,Bob:to*,Cy");
}

// Groups and "All" by names: replace, add with Command, toggle off when all chosen in the state.
TEST_F(RecipientsTest, GroupToggling) {
    users({"Ann", "Bob", "Cy", "Me"});
    setGroups({{"Sales", "ann;Cy;Zed"}});
    makeKV();
    kv->doMouseUp(1, false, false);  // Bob
    kv->selectDestsFromGroup("Sales");
    EXPECT_EQ(rowsOf(*kv), "Ann:to*,Bob,Cy:to*,Me");
    kv->selectDestsFromGroup("Sales");  // again with the mouse: the same choice
    EXPECT_EQ(rowsOf(*kv), "Ann:to*,Bob,Cy:to*,Me");
    EXPECT_EQ(kv->lastRowHighlighted, -1);
    desktop.modifiers = Qt::ControlModifier;
    kv->selectDestsFromGroup("Sales");  // with Command: all chosen already, so unchosen
    EXPECT_EQ(rowsOf(*kv), "Ann,Bob,Cy,Me");
    kv->doMouseUp(1, true, false);
    kv->selectDestsFromGroup("Sales");  // added to Bob
    EXPECT_EQ(rowsOf(*kv), "Ann:to*,Bob:to*,Cy:to*,Me");
    // partly in another state: chosen wholly in the current one
    desktop.modifiers = Qt::NoModifier;
    kv->selectDest("Cy", 3, -1);
    kv->selectDestsFromGroup("Sales");
    EXPECT_EQ(rowsOf(*kv), "Ann:to*,Bob,Cy:to*,Me");
    // without the setting: always added or toggled, others stay
    kv->setRequireCmdKey(false);
    kv->doMouseUp(1, false, false);
    kv->selectDestsFromGroup("Sales");
    EXPECT_EQ(rowsOf(*kv), "Ann,Bob:to*,Cy,Me");
    // an unknown group has no members: everything goes
    kv->selectDestsFromGroup("Nope");
    EXPECT_EQ(rowsOf(*kv), "Ann,Bob,Cy,Me");
    EXPECT_EQ(button.smallNum, 0);
    EXPECT_TRUE(kv->checkDestsFromStringAllCurrentlySelected("Zed;Nobody"));
    // "All" leaves oneself out
    kv->setRequireCmdKey(true);
    kv->selectDest("Me", 1, -1);
    kv->selectAllDests(true);
    EXPECT_EQ(rowsOf(*kv), "Ann:to*,Bob:to*,Cy:to*,Me");
    kv->selectDestsFromString("");
    EXPECT_EQ(rowsOf(*kv), "Ann,Bob,Cy,Me");
    EXPECT_EQ(button.smallNum, 0);
}

TEST_F(RecipientsTest, GetLists) {
    users({"Ann", "Bob", "Cy"});
    makeKV();
    QStringList to;
    QString cc, bcc;
    kv->getLists(to, cc, bcc);
    EXPECT_TRUE(to.isEmpty());
    kv->selectDest("Ann", 1, -1);
    kv->getLists(to, cc, bcc);
    EXPECT_EQ(to, QStringList({"Ann"}));
    EXPECT_EQ(cc, "");
    EXPECT_EQ(bcc, "");
    kv->selectDest("Bob", 2, -1);
    kv->selectDest("Cy", 3, -1);
    kv->getLists(to, cc, bcc);
    EXPECT_EQ(to, QStringList({"Ann", "Bob", "Cy"}));
    EXPECT_EQ(cc, "Bob");
    EXPECT_EQ(bcc, "Cy");
    EXPECT_EQ(kv->getCurrentSelections(), "Ann;Bob;Cy");
}

// Arrows: from nothing to row 0, stops at both ends, the highlight moves.
TEST_F(RecipientsTest, ArrowKeys) {
    users({"Ann", "Bob", "Cy"});
    makeKV();
    kv->doArrowKey(true);
    EXPECT_EQ(rowsOf(*kv), "Ann,Bob,Cy");
    kv->doArrowKey(false);
    EXPECT_EQ(rowsOf(*kv), "Ann:to*,Bob,Cy");
    kv->doArrowKey(true);  // at the top
    EXPECT_EQ(rowsOf(*kv), "Ann:to*,Bob,Cy");
    kv->doArrowKey(false);
    kv->doArrowKey(false);
    EXPECT_EQ(rowsOf(*kv), "Ann,Bob,Cy:to*");
    kv->doArrowKey(false);  // at the bottom
    EXPECT_EQ(rowsOf(*kv), "Ann,Bob,Cy:to*");
    EXPECT_EQ(kv->lastRowHighlighted, 2);
    // without the setting the other choices stay
    kv->setRequireCmdKey(false);
    kv->selectDest("Ann", 2, 0);
    kv->selectDest("Bob", 1, 1);
    kv->doArrowKey(false);
    EXPECT_EQ(rowsOf(*kv), "Ann:cc*,Bob,Cy:to*");
    EXPECT_EQ(button.smallNum, 2);
}

// The jump scroll puts a row below the visible ones at the top; arrows scroll by one.
TEST_F(RecipientsTest, JumpScroll) {
    QStringList names;
    for (int i = 0; i < 40; ++i) names << QString("User %1").arg(i, 2, 10, QChar('0'));
    users(names);
    makeKV();
    box.resize(200, 10 * box.verticalHeader()->defaultSectionSize() + 2 * box.frameWidth());
    box.show();
    QCoreApplication::processEvents();
    const int visible = kv->visibleRows();
    ASSERT_GT(visible, 3);
    EXPECT_EQ(kv->scrollPosition(), 0);
    kv->selectDestListStable("User 25", true);
    EXPECT_EQ(kv->scrollPosition(), 25);
    EXPECT_EQ(kv->lastRowHighlighted, 25);
    kv->selectDestListStable("User 27", true);  // visible already: no scroll
    EXPECT_EQ(kv->scrollPosition(), 25);
    kv->lastRowHighlighted = 25;
    kv->doArrowKey(true);
    EXPECT_EQ(kv->scrollPosition(), 24);
    kv->lastRowHighlighted = 24 + visible - 1;
    kv->doArrowKey(false);
    EXPECT_EQ(kv->scrollPosition(), 25);
    box.hide();
}

// A rebuild keeps every choice in its state on its new row and shows the count.
TEST_F(RecipientsTest, RebuildKeepsStates) {
    users({"Ann", "Bob", "Cy"});
    makeKV();
    kv->selectDest("Ann", 1, -1);
    kv->selectDest("Bob", 3, -1);
    button.setSmallNum(0);
    users({"Aaron"});
    turn();
    EXPECT_EQ(rowsOf(*kv), "Aaron,Ann:to*,Bob:bcc*,Cy");
    EXPECT_EQ(button.smallNum, 2);
    EXPECT_EQ(viewSelection(*kv), "Ann;Bob");
    EXPECT_EQ(kv->lastRowHighlighted, 2);
    EXPECT_EQ(kv->lastRowClicked, -1);
}

TEST_F(RecipientsTest, ClearAllSelections) {
    users({"Ann", "Bob", "Eve"});
    hide("Eve");
    makeKV();
    kv->setState(3);
    kv->doMouseUp(0, false, false);
    button.setText("bcc");
    kv->clearAllSelections();
    EXPECT_EQ(rowsOf(*kv), "Ann,Bob");
    EXPECT_EQ(button.text(), " To");
    EXPECT_EQ(button.smallNum, 0);
    EXPECT_EQ(kv->sendState, 1);
    EXPECT_EQ(kv->lastRowClicked, -1);
    kv->doMouseUp(1, false, false);
    EXPECT_EQ(rowsOf(*kv), "Ann,Bob:to*");
    // a hidden user chosen by name comes back as cc; a name without a row changes nothing
    kv->selectDest("Zed", 2, -1);
    kv->selectDest("Eve", 2, -1);
    EXPECT_EQ(rowsOf(*kv), "Ann,Bob:to*,Eve:cc*");
    EXPECT_EQ(button.smallNum, 2);
}
