#include <QSignalSpy>

#include "widgets/recipientsfixture.h"

// An office of 5,000 known users.
class ScaleTest : public RecipientsTest {
protected:
    void SetUp() override {
        RecipientsTest::SetUp();
        QStringList names;
        for (int i = 0; i < 5000; ++i) names << QString("User %1").arg(i, 4, 10, QChar('0'));
        users(names);
        makeKV();
    }
};

// One user's status: one dataChanged of one row, no reset, no selection change.
TEST_F(ScaleTest, StatusChangeIsOneRow) {
    ASSERT_EQ(box.model()->rowCount(), 5000);
    kv->setShowOnOff(true);
    QSignalSpy changed(box.model(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(box.model(), &QAbstractItemModel::modelReset);
    QSignalSpy selection(box.selectionModel(), &QItemSelectionModel::selectionChanged);
    l->setUnavailable("User 4321");
    turn();
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 4321);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 4321);
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(selection.size(), 0);
}

// "All" is one change of the view's selection.
TEST_F(ScaleTest, AllIsOneSelectionChange) {
    QSignalSpy selection(box.selectionModel(), &QItemSelectionModel::selectionChanged);
    kv->selectAllDests(true);
    EXPECT_EQ(selection.size(), 1);
    EXPECT_EQ(kv->getCurrentSelectionCount(), 5000);
    EXPECT_EQ(button.smallNum, 5000);
    EXPECT_EQ(box.selectionModel()->selectedRows().size(), 5000);
}

// A hundred refresh callbacks in one loop turn make one rebuild, on the next turn.
TEST_F(ScaleTest, RefreshesCoalesce) {
    QSignalSpy reset(box.model(), &QAbstractItemModel::modelReset);
    kv->selectDest("User 0100", 3, -1);
    const int before = kv->rebuildCount();
    for (int i = 0; i < 100; ++i) l->refreshStatusClients(QString());
    EXPECT_EQ(kv->rebuildCount(), before);
    turn();
    turn();
    EXPECT_EQ(kv->rebuildCount(), before + 1);
    EXPECT_EQ(reset.size(), 1);
    EXPECT_EQ(rowsOf(*kv).count("bcc*"), 1);
}
