#include <QCoreApplication>
#include <QStandardItemModel>

#include "controls/selectalllists.h"
#include "editors/editorservices.h"
#include "editors/handlerdestschooser.h"
#include "node/listfixture.h"

using namespace editors;

// The recipients lists' names come from the destination list: every known
// user sorted (by last name when asked), the hidden ones only where wanted.
TEST_F(ListTest, RecipientNamesFromTheDestinationList) {
    hello("Zoe Adams", "10.0.0.2");
    hello("Al Young", "10.0.0.3");
    hello("Hidden Person", "10.0.0.4");
    l->changeData("Hidden Person", "h", "1", "");
    bool byLast = false;
    userNamesFn names = namesFromDestinationList(l, [&] { return byLast; });
    EXPECT_EQ(names(true).join(",").toStdString(), "Al Young,Hidden Person,Zoe Adams");
    EXPECT_EQ(names(false).join(",").toStdString(), "Al Young,Zoe Adams");
    byLast = true;
    EXPECT_EQ(names(false).join(",").toStdString(), "Zoe Adams,Al Young");

    // the plain chooser over those names: chosen rows by name, letter case ignored
    controls::destsListBox box;
    auto chooser = makeNodeDestsChooser(box, destsListOptions{true, false}, names);
    int changes = 0;
    chooser->changed = [&] { changes++; };
    EXPECT_EQ(chooser->rowCount(), 2);
    chooser->setCurrentSelections("al young;nobody;ZOE ADAMS");
    EXPECT_EQ(chooser->getCurrentSelections().toStdString(), "Zoe Adams;Al Young");
    EXPECT_EQ(changes, 1);
    chooser->setCurrentSelections("Al Young;Zoe Adams");
    EXPECT_EQ(changes, 1);  // nothing changed, nothing told
    chooser->clearAllSelections();
    EXPECT_EQ(chooser->getCurrentSelections(), "");
    EXPECT_EQ(changes, 2);
}

// The recipients controller serving an editor's plain list: rows follow the
// destination list while the editor is open; chosen rows by name; check-box
// lists keep the plain chooser, made again as users come.
TEST_F(ListTest, RecipientsControllerAsEditorChooser) {
    hello("Zoe Adams", "10.0.0.2");
    hello("Al Young", "10.0.0.3");
    hello("Hidden Person", "10.0.0.4");
    l->changeData("Hidden Person", "h", "1", "");
    bool byLast = true;
    destsChooserFactory factory = handlerDestsChoosers(
        l, [&] { return byLast; }, [] { return false; });
    controls::destsListBox box;
    auto chooser = factory(box, destsListOptions{false, false});
    int changes = 0;
    chooser->changed = [&] { changes++; };
    EXPECT_EQ(chooser->rowCount(), 2);
    chooser->setCurrentSelections("al young;nobody");
    EXPECT_EQ(chooser->getCurrentSelections().toStdString(), "Al Young");
    EXPECT_EQ(changes, 1);
    hello("Bo Zed", "10.0.0.5");
    QCoreApplication::processEvents();
    EXPECT_EQ(chooser->rowCount(), 3);
    EXPECT_EQ(chooser->getCurrentSelections().toStdString(), "Al Young");
    chooser->chooseAll();
    EXPECT_EQ(chooser->getCurrentSelections().toStdString(), "Zoe Adams;Al Young;Bo Zed");
    chooser->clearAllSelections();
    EXPECT_EQ(chooser->getCurrentSelections(), "");
    chooser->cleanup();
    hello("Cy New", "10.0.0.6");
    QCoreApplication::processEvents();
    EXPECT_EQ(chooser->rowCount(), 3);
    // A check-box list with the hidden users (the groups editor) follows too,
    // keeping the ticked names and telling nothing when only rows came.
    controls::destsListBox checks;
    auto ticked = factory(checks, destsListOptions{true, true});
    EXPECT_EQ(ticked->rowCount(), 5);
    int tickChanges = 0;
    ticked->changed = [&] { tickChanges++; };
    ticked->setCurrentSelections("Hidden Person;Cy New");
    EXPECT_EQ(tickChanges, 1);
    hello("Di Late", "10.0.0.7");
    hello("Ed Later", "10.0.0.8");
    QCoreApplication::processEvents();
    EXPECT_EQ(ticked->rowCount(), 7);
    EXPECT_EQ(ticked->getCurrentSelections().toStdString(), "Cy New;Hidden Person");
    EXPECT_EQ(tickChanges, 1);
    ticked->cleanup();
    hello("Fay Gone", "10.0.0.9");
    QCoreApplication::processEvents();
    EXPECT_EQ(ticked->rowCount(), 7);
}
