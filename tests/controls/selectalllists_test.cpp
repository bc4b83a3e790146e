// Select All in the lists: enabling, selecting every row, handing it over.
#include "controls/selectalllists.h"

#include <QAction>
#include <QStandardItemModel>
#include <gtest/gtest.h>

#include "controlstest.h"
#include "platform/task.h"

using controls::destsListBox;
using controls::ListBoxSelectAllable;

namespace {
// The caller owns the model, and setModel() does not take it over, so the pointer has to stay
// alive while a list shows it; the model in turn owns its items. With n = 0 it has three columns
// and no rows, which is how the tests get an empty model as against no model at all.
std::unique_ptr<QStandardItemModel> rows(int n) {
    auto m = std::make_unique<QStandardItemModel>(n, 3);
    for (int r = 0; r < n; ++r) {
        m->setItem(r, 0, new QStandardItem(QStringLiteral("User %1").arg(r + 1)));
        m->setItem(r, 1, new QStandardItem(r % 2 ? QStringLiteral("Away") : QStringLiteral("Here")));
        m->setItem(r, 2, new QStandardItem(QStringLiteral("10.0.0.%1").arg(r + 1)));
    }
    return m;
}

// The hook's lambda holds this, so a YieldCounter has to stay where it was built: a copy or move
// would leave the count going to the old object.
struct YieldCounter {
    int count = 0;
    platform::ScopedYieldHook hook{[this] { ++count; }};
};
}  // namespace

TEST(ListBoxSelectAllable, SelectAllIsEnabledWithRowsUnlessIgnored) {
    ListBoxSelectAllable list;
    EXPECT_FALSE(list.selectAllEnabled());  // no model
    auto empty = rows(0);
    list.setModel(empty.get());
    EXPECT_FALSE(list.selectAllEnabled());
    auto one = rows(1);
    list.setModel(one.get());
    EXPECT_TRUE(list.selectAllEnabled());
    // The flag outranks the row count and outlasts a change of model: with 500 fresh rows the
    // answer is still false.
    list.ignoreSelectAll = true;
    EXPECT_FALSE(list.selectAllEnabled());
    auto many = rows(500);
    list.setModel(many.get());
    EXPECT_FALSE(list.selectAllEnabled());
}

TEST(ListBoxSelectAllable, SelectAllSelectsEveryRowInOneChange) {
    ListBoxSelectAllable list;
    auto empty = rows(0);
    list.setModel(empty.get());
    // The result is false with no rows and false again below with 500, so it does not tell whether
    // rows were selected.
    EXPECT_FALSE(list.editSelectAll());
    auto m = rows(500);
    list.setModel(m.get());
    list.selectionModel()->select(m->index(7, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    int changes = 0;
    // Connected after setModel(), which installs a new selection model, and after row 7 is
    // selected, so neither adds to the count. Clearing that row first and then selecting all would
    // give 2.
    QObject::connect(list.selectionModel(), &QItemSelectionModel::selectionChanged, [&] { ++changes; });
    YieldCounter yields;
    EXPECT_FALSE(list.editSelectAll());  // passes on to the window and the application
    EXPECT_EQ(list.selectionModel()->selectedRows().size(), 500);
    EXPECT_EQ(changes, 1);       // the owner hears of the whole selection once
    EXPECT_EQ(yields.count, 0);  // and no other event runs in between
}

TEST(ListBoxSelectAllable, TheViewsOwnCtrlADoesNothing) {
    ListBoxSelectAllable list;
    auto m = rows(5);
    list.setModel(m.get());
    ASSERT_TRUE(controlstest::showActive(&list));
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(list.selectionModel()->selectedRows().isEmpty());
    // With an Edit item bound to Ctrl+A, the key reaches the item.
    QAction selectAll(&list);
    selectAll.setShortcut(QKeySequence::SelectAll);
    list.addAction(&selectAll);
    int chosen = 0;
    // Adds 1 just when editSelectAll() returns false, so chosen == 1 proves one trigger and the
    // right result together.
    QObject::connect(&selectAll, &QAction::triggered, [&] { chosen += list.editSelectAll() ? 0 : 1; });
    QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(list.selectionModel()->selectedRows().size(), 5);
    list.resize(320, 140);
    controlstest::saveShot(&list, "ListBoxSelectAllable");
}

TEST(DestsListBox, SelectAllGoesToTheOwnerOnce) {
    destsListBox list;
    auto m = rows(4);
    list.setModel(m.get());
    int selectAlls = 0, statusChanges = 0;
    QList<int> clicks;
    QObject::connect(&list, &destsListBox::doSelectAll, [&] { ++selectAlls; });
    QObject::connect(&list, &destsListBox::statusChange, [&] { ++statusChanges; });
    QObject::connect(&list, &destsListBox::verifiedSingleClick, [&](int r) { clicks << r; });
    EXPECT_TRUE(list.selectAllEnabled());
    // A caller that knows just the base type must still reach the owner's signal; the selection
    // stays empty, as selecting is left to the owner.
    ListBoxSelectAllable& asBase = list;
    EXPECT_FALSE(asBase.editSelectAll());
    EXPECT_EQ(selectAlls, 1);
    EXPECT_TRUE(list.selectionModel()->selectedRows().isEmpty());
    list.doStatusChange();
    list.doSingleClick(3);
    EXPECT_EQ(statusChanges, 1);
    EXPECT_EQ(clicks, QList<int>{3});
    // Its Ctrl+A neither selects nor asks the owner.
    ASSERT_TRUE(controlstest::showActive(&list));
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selectAlls, 1);
    EXPECT_TRUE(list.selectionModel()->selectedRows().isEmpty());
    list.resize(320, 120);
    controlstest::saveShot(&list, "destsListBox");
}
