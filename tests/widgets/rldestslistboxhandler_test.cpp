#include <QSignalSpy>

#include "widgets/recipientsfixture.h"

// An empty destination list: no rows, no guess, no names.
TEST_F(RecipientsTest, EmptyList) {
    makeRL();
    EXPECT_EQ(box.model()->rowCount(), 0);
    EXPECT_EQ(rl->getDestGuess(""), -1);
    EXPECT_EQ(rl->getDestRow("Ann"), -1);
    EXPECT_EQ(rl->getCurrentSelections(), "");
    EXPECT_EQ(rl->getAllDestinations(false), "");
    EXPECT_EQ(rl->selectDest("Nobody"), -1);
}

// The rows follow the list's sorted names, hidden users left out but counted in
// the destinations' index; names and status tags fill the name column.
TEST_F(RecipientsTest, RowsAndIndexes) {
    users({"Cy", "ann", "Bob", "Eve"}, {"Bob"});
    hide("Eve");
    makeRL();
    EXPECT_EQ(rowsOf(*rl), "ann,Bob,Cy");
    EXPECT_EQ(box.model()->columnCount(), 2);
    EXPECT_EQ(box.model()->index(1, 0).data(destsTableModel::StatusRole).toString(), "2");
    EXPECT_EQ(box.model()->index(0, 0).data(destsTableModel::StatusRole).toString(), "1");
    EXPECT_EQ(l->dest("Cy")->index, 2);
    EXPECT_EQ(l->dest("Eve")->index, 3);
    EXPECT_EQ(rl->getDestRow("ANN"), 0);  // letter case ignored
    EXPECT_EQ(rl->getAllDestinations(false), "ann;Bob;Cy");
}

// The selection is kept by name across a rebuild; a user who became hidden loses it.
TEST_F(RecipientsTest, RebuildKeepsSelectionByName) {
    users({"Ann", "Bob", "Cy"});
    makeRL();
    rl->setCurrentSelections("Bob;Cy");
    hide("Bob");
    EXPECT_EQ(rowsOf(*rl), "Ann,Bob*,Cy*");  // the refresh waits for the next turn
    turn();
    EXPECT_EQ(rowsOf(*rl), "Ann,Cy*");
    EXPECT_EQ(rl->getCurrentSelections(), "Cy");
    EXPECT_EQ(viewSelection(*rl), "Cy");
    // Bob comes back unselected
    l->changeData("Bob", "h", "", "");
    turn();
    EXPECT_EQ(rl->getCurrentSelections(), "Cy");
}

// Names joined by ";": exactly the named rows, unknown names and empty pieces ignored.
TEST_F(RecipientsTest, SetCurrentSelectionsByNames) {
    users({"Ann", "Bob"});
    makeRL();
    rl->setCurrentSelections("Ann");
    rl->setCurrentSelections("bob;Zed;");
    EXPECT_EQ(rl->getCurrentSelections(), "Bob");
    EXPECT_EQ(viewSelection(*rl), "Bob");
    rl->selectDestsFromString("ann;BOB");
    EXPECT_EQ(rl->getCurrentSelections(), "Ann;Bob");
    EXPECT_EQ(rl->getCurrentSelectionCount(), 2);
    rl->clearAllSelections();
    EXPECT_EQ(rl->getCurrentSelectionCount(), 0);
    EXPECT_EQ(viewSelection(*rl), "");
}

// The type-ahead's guess: the first row beginning with the clue, case ignored.
TEST_F(RecipientsTest, DestGuess) {
    users({"Ann", "Bea", "Bob", "bert"});
    makeRL();
    struct Case {
        const char* clue;
        int row;
    } cases[] = {
        {"", 0}, {"b", 1}, {"B", 1}, {"bo", 3}, {"BER", 2}, {"x", -1}, {"Annie", -1}, {"ann", 0},
    };
    EXPECT_EQ(rowsOf(*rl), "Ann,Bea,bert,Bob");
    for (const auto& c : cases) EXPECT_EQ(rl->getDestGuess(c.clue), c.row) << c.clue;
    EXPECT_EQ(rl->getCurrentSelectionCount(), 0);  // guessing selects nothing
}

// Selecting a hidden user shows her again, keeps the former selection and answers her new row.
TEST_F(RecipientsTest, SelectHiddenUser) {
    users({"Ann", "Bob", "Eve"});
    hide("Eve");
    makeRL();
    rl->setCurrentSelections("Ann");
    const int before = rl->rebuildCount();
    EXPECT_EQ(rl->selectDest("eve"), 2);
    EXPECT_EQ(rl->rebuildCount(), before + 1);  // at once, not a turn later
    EXPECT_EQ(l->dest("Eve")->getData("h"), "");
    EXPECT_EQ(rl->getCurrentSelections(), "Ann;Eve");
    EXPECT_EQ(rl->selectDest("Zed"), -1);
    EXPECT_EQ(rl->getCurrentSelections(), "Ann;Eve");
}

// A status change touches the tag and the picture of one row: one dataChanged,
// one statusChange, no reset, no selection change.
TEST_F(RecipientsTest, StatusChangeTouchesOneRow) {
    users({"Ann", "Bob"});
    makeRL(true);
    rl->setCurrentSelections("Bob");
    QSignalSpy changed(box.model(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(box.model(), &QAbstractItemModel::modelReset);
    QSignalSpy status(&box, &controls::destsListBox::statusChange);
    QSignalSpy selection(box.selectionModel(), &QItemSelectionModel::selectionChanged);
    const QImage onPic = box.model()->index(1, 0).data(Qt::DecorationRole).value<QImage>();
    l->setUnavailable("Bob");
    turn();
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(status.size(), 1);
    EXPECT_EQ(selection.size(), 0);
    EXPECT_EQ(box.model()->index(1, 0).data(destsTableModel::StatusRole).toString(), "2");
    EXPECT_NE(box.model()->index(1, 0).data(Qt::DecorationRole).value<QImage>(), onPic);
    EXPECT_EQ(rl->getCurrentSelections(), "Bob");
    // a name without a row: nothing, no statusChange
    rl->destinationStatusChanged("Zed", "1");
    EXPECT_EQ(status.size(), 1);
}

// Pictures follow showOnOff; with it off a status change changes only the tag.
TEST_F(RecipientsTest, ShowOnOff) {
    users({"Ann", "Bob"}, {"Bob"});
    makeRL();
    auto pic = [&](int r) { return box.model()->index(r, 0).data(Qt::DecorationRole).value<QImage>(); };
    EXPECT_TRUE(pic(0).isNull());
    QSignalSpy changed(box.model(), &QAbstractItemModel::dataChanged);
    rl->setShowOnOff(true);
    rl->setShowOnOff(true);
    EXPECT_EQ(changed.size(), 1);  // drawn once
    EXPECT_EQ(pic(0), rl->getAvailableIcon("1"));
    EXPECT_EQ(pic(1), rl->getAvailableIcon("2"));
    EXPECT_FALSE(rl->getAvailableIcon("3").isNull());
    EXPECT_TRUE(rl->getAvailableIcon("4").isNull());
    rl->setShowOnOff(false);
    EXPECT_TRUE(pic(0).isNull());
    EXPECT_EQ(box.model()->index(1, 0).data(destsTableModel::StatusRole).toString(), "2");
}

// Oneself: left out of "All", of the lists with excludeSelf, and of selectAllOnDestinations.
TEST_F(RecipientsTest, OwnNameLeftOut) {
    users({"Ann", "Me", "Bob"}, {"Bob"});
    makeRL();
    rl->setCurrentSelections("Me;Ann");
    EXPECT_EQ(rl->getAllDestinations(true), "Ann;Bob");
    EXPECT_EQ(rl->getAllDestinations(false), "Ann;Bob;Me");
    EXPECT_EQ(rl->getCurrentSelectionsAsList(true), QStringList({"Ann"}));
    EXPECT_EQ(rl->getCurrentSelectionsAsList(false), QStringList({"Ann", "Me"}));
    rl->selectAllOnDestinations();
    EXPECT_EQ(rl->getCurrentSelections(), "Ann;Bob");
    EXPECT_EQ(viewSelection(*rl), "Ann;Bob");
    EXPECT_EQ(rl->getDestAsList(2), QStringList({"Me"}));
}

// selectOnlyRow: the others go; the row itself is chosen only when on line ("1").
TEST_F(RecipientsTest, SelectOnlyRow) {
    users({"Ann", "Bob", "Cy"}, {"Bob"});
    makeRL();
    rl->setCurrentSelections("Ann;Cy");
    rl->selectOnlyRow(1);  // Bob's tag is "2": he stays as he was
    EXPECT_EQ(rl->getCurrentSelections(), "");
    rl->setCurrentSelections("Ann;Bob");
    rl->selectOnlyRow(1);
    EXPECT_EQ(rl->getCurrentSelections(), "Bob");
    rl->selectOnlyRow(2);  // Cy is on line
    EXPECT_EQ(rl->getCurrentSelections(), "Cy");
}

// Last-name order, switched at once; the selection stays.
TEST_F(RecipientsTest, LastNameOrder) {
    users({"Zoe Adams", "Al Young", "Mia Brown"});
    makeRL();
    EXPECT_EQ(rowsOf(*rl), "Al Young,Mia Brown,Zoe Adams");
    rl->setCurrentSelections("Al Young");
    const int before = rl->rebuildCount();
    rl->setSortByLastName(true);
    EXPECT_EQ(rl->rebuildCount(), before + 1);
    EXPECT_EQ(rowsOf(*rl), "Zoe Adams,Mia Brown,Al Young*");
    rl->setSortByLastName(true);
    EXPECT_EQ(rl->rebuildCount(), before + 1);
}

// A selection made in the view itself (the template editor's list) is the controller's.
TEST_F(RecipientsTest, ViewSelectionIsRead) {
    users({"Ann", "Bob"});
    makeRL();
    box.selectionModel()->select(box.model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(rl->getCurrentSelections(), "Bob");
    EXPECT_EQ(rl->getCurrentSelectionCount(), 1);
}

// After cleanup the list's callbacks no longer reach the controller.
TEST_F(RecipientsTest, CleanupUnregisters) {
    users({"Ann"});
    makeRL();
    rl->cleanup();
    users({"Bob"});
    turn();
    EXPECT_EQ(rowsOf(*rl), "Ann");
}
