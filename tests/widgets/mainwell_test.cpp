#include "welltest.h"

#include <QLabel>
#include <QPushButton>
#include <map>

#include "records/rlenvelope.h"

using namespace welltest;

namespace {
// The main window's list and envelope store, as the well sees them.
struct FakeMainWindow : KVwellMainWindow {
    // Keyed by the id exactly as given, so lookups here are case-sensitive, unlike the row search
    // below.
    std::map<QString, std::shared_ptr<RLenvelope>> envelopes;
    std::vector<std::vector<QString>> rows;  // 11 columns each
    QStringList statusCalls;
    std::shared_ptr<RLenvelope> storedEnvelope(const QString& id) override {
        auto it = envelopes.find(id);
        return it == envelopes.end() ? nullptr : it->second;
    }
    void storeEnvelope(const QString& id, const std::shared_ptr<RLenvelope>& e) override { envelopes[id] = e; }
    // Gives the first row whose column 7 matches, or -1. Callers must test for -1 before using the
    // cell methods, which index the vectors unchecked.
    int getMessageIDrow(const QString& id) override {
        for (size_t r = 0; r < rows.size(); ++r)
            if (rows[r][7].compare(id, Qt::CaseInsensitive) == 0) return int(r);
        return -1;
    }
    QString cellText(int row, int column) override { return rows[size_t(row)][size_t(column)]; }
    void setCellText(int row, int column, const QString& text) override { rows[size_t(row)][size_t(column)] = text; }
    // Changes only the row's status column and logs the call. Row 1, status text 6 and store true
    // give "1 6 1"; the envelope is left alone.
    void setRowStatus(int row, deliveryStatus status, bool store) override {
        rows[size_t(row)][10] = deliveryStatusText(status);
        statusCalls << QString("%1 %2 %3").arg(row).arg(deliveryStatusText(status)).arg(store);
    }
    // Adds the row and its envelope together. The envelope starts with 3 enclosures, so a later
    // count of 0 proves that the handler changed it.
    void addRow(const QString& id, const QString& status) {
        std::vector<QString> r(11);
        r[6] = "e";
        r[7] = id.toUpper();  // the list compares ids without regard to case
        r[10] = status;
        rows.push_back(r);
        auto e = std::make_shared<RLenvelope>(id, "ann", 0, "subject", RLenvelope::folderIn, false);
        e->enclosures = 3;
        e->setStatusText(status);
        envelopes[id] = e;
    }
};

// The part of the main window's toolbar and list that the well lives in.
struct MainWellTest : WellFixture {
    QWidget window;
    QLabel* messageCount = nullptr;
    QWidget* list = nullptr;
    QPushButton* find = nullptr;
    RLimageWell* well = nullptr;
    RLattachmentWellPicture* pic = nullptr;
    FakeMainWindow main;
    // Holds raw pointers to the widgets and to main, so it is declared last and destroyed first.
    std::unique_ptr<KVattachmentWellHandler> handler;

    void SetUp() override {
        WellFixture::SetUp();
        window.resize(700, 435);
        find = new QPushButton("Find", &window);
        find->setGeometry(452, 15, 40, 18);
        messageCount = new QLabel("12 messages", &window);
        messageCount->setAlignment(Qt::AlignRight);
        messageCount->setGeometry(516, 19, 162, 12);
        list = new QFrame(&window);
        static_cast<QFrame*>(list)->setFrameStyle(QFrame::Box);
        list->setGeometry(20, 38, 660, 88);
        well = new RLimageWell(&window);
        well->setGeometry(624, 5, 56, 28);
        pic = new RLattachmentWellPicture(&window);
        pic->setGeometry(630, 6, 16, 20);
        // The leftmost x the well may take: 452 + 40 + 5 = 497.
        const int limit = find->x() + find->width() + 5;
        handler = std::make_unique<KVattachmentWellHandler>(services(), well, pic, messageCount, list, limit, &main);
    }
    void TearDown() override {
        handler.reset();
        WellFixture::TearDown();
    }
    // What the window does when one row with attachments is selected.
    void select(const QString& id, const Bundle& b) {
        handler->clearAttachments();
        messageCount->hide();
        handler->addAttachments(id, b.bundle, b.catalog);
        handler->setVisible(true);
    }
    // Only the window and list grow, so the limit stays at 497; the well moves when
    // refreshPicture() runs. A negative value narrows them again.
    void widen(int by) {
        window.resize(window.width() + by, window.height());
        list->resize(list->width() + by, list->height());
        handler->refreshPicture();
    }
    QStringList files(int n) {
        QStringList out;
        for (int i = 0; i < n; ++i) out << QString("f:file%1.txt").arg(i, 2, 10, QChar('0'));
        return out;
    }
};
}  // namespace

// The list's right edge is 20 + 660 = 680, so three icons give a well at 680 - 70 = 610. The
// canvas grows by 18 per icon, 58 for three and 220 for twelve, and the well is 12 wider. Twelve
// would need 232 and start at 448, left of the limit, so well and canvas are both cut to 680 - 497
// = 183. With 100 more, 780 - 232 = 548 fits uncut.
TEST_F(MainWellTest, TheWellFollowsTheListsRightEdgeAndStopsAtTheLimit) {
    struct Case {
        int icons;
        int widenBy;
        int left, wellWidth, canvasWidth;
    } cases[] = {{3, 0, 610, 70, 58}, {12, 0, 497, 183, 183}, {3, 100, 710, 70, 58}, {12, 100, 548, 232, 220}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 icons, %2 wider").arg(c.icons).arg(c.widenBy).toStdString());
        Bundle b = bundle("p" + QString::number(n++), files(c.icons));
        select("id", b);
        if (c.widenBy) widen(c.widenBy);
        EXPECT_EQ(well->x(), c.left);
        EXPECT_EQ(well->width(), c.wellWidth);
        EXPECT_EQ(pic->x(), c.left);
        EXPECT_EQ(pic->width(), c.canvasWidth);
        EXPECT_EQ(well->y(), 5);
        EXPECT_EQ(well->height(), 28);
        EXPECT_EQ(pic->y(), 6);
        EXPECT_EQ(pic->height(), 20);
        if (c.icons == 12 && c.widenBy == 0) {
            run(5 * 25);
            window.grab().save(shotPath("alert_main_well_twelve.png"));
        }
        // Restores the width, since the next case and the screenshot below expect the 660 wide
        // list.
        if (c.widenBy) widen(-c.widenBy);
    }
    // Three icons in the first window, the frame at its reddest.
    Bundle b = bundle("shot", {"f:notes.txt", "f:photo.jpg", "d:Project"});
    select("id", b);
    EXPECT_TRUE(messageCount->isHidden());
    // Advances in steps of 25 until the pulse peaks; the bound of 22 steps keeps a pulse that
    // never peaks from looping forever.
    for (int i = 0; i < 22 && handler->throbber->pulseLevel != 255; ++i) run(25);
    ASSERT_EQ(handler->throbber->pulseLevel, 255);
    const QImage shot = window.grab().toImage();
    EXPECT_TRUE(shot.save(shotPath("alert_main_well.png")));
    // Samples the frame halfway down the left edge (28 / 2 = 14), then halfway along the top (70 /
    // 2 = 35).
    EXPECT_EQ(shot.pixelColor(well->x() + 1, well->y() + 14), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(well->x() + 35, well->y() + 1), QColor(255, 0, 0));

    // Hiding shows the message count again, and the frame goes.
    handler->setVisible(false);
    // The window is never shown here, so isVisible() would be false for the label either way;
    // isHidden() reads the label's own flag.
    EXPECT_FALSE(messageCount->isHidden());
    EXPECT_FALSE(handler->throbber->isActive());
    const QImage hidden = window.grab().toImage();
    EXPECT_NE(hidden.pixelColor(well->x() + 1, well->y() + 14), QColor(255, 0, 0));
}

// Each case deletes the bundle's files as a finished drag would, then runs the clean-up. Only
// status "0" turns into "6", with a single status call; "5" and "6" stay without one. A message
// with no row still gets its envelope's count set to 0.
TEST_F(MainWellTest, TheCleanUpMarksTheMessageAsTakenOutAndReadsAnUnreadOne) {
    struct Case {
        const char* what;
        QString status;
        bool inList;
        QString expectStatus;
        QStringList calls;
    } cases[] = {{"unread", "0", true, "6", {"1 6 1"}},
                 {"read", "6", true, "6", {}},
                 {"replied", "5", true, "5", {}},
                 {"in another folder", "0", false, "", {}}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        main.rows.clear();
        main.envelopes.clear();
        main.statusCalls.clear();
        const QString id = "msg" + QString::number(n);
        // Takes row 0, so the message under test lands on row 1 and a change to the wrong row
        // shows up in the last two checks.
        main.addRow("other", "0");
        if (c.inList) main.addRow(id, c.status);
        else main.envelopes[id] = std::make_shared<RLenvelope>(id, "ann", 0, "s", RLenvelope::folderIn, false);
        Bundle b = bundle("c" + QString::number(n++), {"f:a", "f:b"});
        select(id, b);
        fileUtilities::fileUtilsFullDelete(b.folder + "/a");
        fileUtilities::fileUtilsFullDelete(b.folder + "/b");
        EXPECT_TRUE(handler->deleteAfterDrag());
        EXPECT_FALSE(QFileInfo::exists(b.bundle));
        EXPECT_FALSE(handler->isVisible());
        EXPECT_FALSE(messageCount->isHidden());
        // operator[] inserts a null pointer for a missing id, so this must stop the test before
        // the next line dereferences it.
        ASSERT_NE(main.envelopes[id], nullptr);
        EXPECT_EQ(main.envelopes[id]->enclosures, 0);
        EXPECT_EQ(main.statusCalls, c.calls);
        if (c.inList) {
            EXPECT_EQ(main.rows[1][6], "d");
            EXPECT_EQ(main.rows[1][10], c.expectStatus);
        }
        EXPECT_EQ(main.rows[0][6], "e");
        EXPECT_EQ(main.rows[0][10], "0");
    }
}
