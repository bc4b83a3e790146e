/*
 * Checks how a window's place and size are restored from a stored record, kept up to date and
 * written back. Each test runs on a fake screen, a fake clock and a preferences file in a
 * temporary folder. A record goes from that file into the window through make or initWinState.
 * Later moves and resizes go from the window's events into the same record, and a delayed save
 * carries it to the file. Opening the file with a second preferences object plays the next run.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "common/testutil.h"
#include "foundation/myfactory.h"
#include "foundation/widgets/winstatewindow.h"
#include "platform/clock.h"
#include "platform/screens.h"
#include "storetestutil.h"

using storetest::WriteCounter;

namespace {

// A designed window of 300 x 200 at (100, 100), as a window class would make it.
class DesignedWindow : public winStateWindow {
public:
    DesignedWindow() {
        setMinimumSize(150, 100);
        setGeometry(100, 100, 300, 200);
    }
    // Returning true claims the move for the subclass: the base class then leaves the record's top
    // and left as they were and starts no save.
    bool Moved() override {
        ++movedEvents;
        return takeMoves;
    }
    void Resized() override { ++resizedEvents; }
    int movedEvents = 0, resizedEvents = 0;
    bool takeMoves = false;
};

class WinStateWindowTest : public ::testing::Test {
protected:
    // Registrations made while the test runs end with it.
    SerializableStuff::ScopedRegistry serializers;
    void SetUp() override {
        factory = myFactory::create();
        store = preferences::make(dir.path(), nullptr, "window states", "prefs", "Preferences");
        file = store->file;
    }

    // A stored record, as a previous run left it.
    void storeRecord(const QString& key, int32_t top, int32_t left, int32_t height, int32_t width, bool visible) {
        auto s = std::make_shared<::windowState>();
        s->setTop(top);
        s->setLeft(left);
        s->setHeight(height);
        s->setWidth(width);
        s->setVisible(visible);
        store->set_(key, Value(s));
        // Saving and then opening the file anew drops the object set above, so a test gets a
        // record parsed from the text and not the one in memory.
        ASSERT_TRUE(store->save());
        // Read back as the next run would.
        store = preferences::make(dir.path(), nullptr, "window states", "prefs", "Preferences");
    }

    platform::ScopedFakeScreens screens{{{QRect(0, 0, 1920, 1080), QRect(0, 25, 1920, 1055)}}};
    platform::ScopedFakeClock clock;
    QTemporaryDir dir;
    std::shared_ptr<myFactory> factory;
    preferencesPtr store;
    QString file;
};

}  // namespace

TEST_F(WinStateWindowTest, FirstRunStoresTheDesignedGeometryAndSavesOnce) {
    WriteCounter writes;
    auto w = winStateWindow::make<DesignedWindow>(store, "log");
    EXPECT_EQ(w->geometry(), QRect(100, 100, 300, 200));
    ASSERT_TRUE(w->myState);
    EXPECT_EQ(store->get("log").as<::windowState>().get(), w->myState.get());
    // The fields go in the order top, left, height, width, visible, one to a line, so a geometry
    // of (100, 100, 300, 200) gives 100, 100, 200, 300 and f for not shown.
    EXPECT_EQ(w->myState->serialize(), QByteArray("i100\r\ni100\r\ni200\r\ni300\r\nbf\r\n"));
    // The clock has not moved, so this write was made at once and not by the delayed save.
    EXPECT_EQ(writes.count(file), 1);
    EXPECT_FALSE(w->initializingWinStates);
    EXPECT_EQ(w->movedEvents, 0);  // nothing recorded while restoring

    // The next run restores from the file.
    auto again = preferences::make(dir.path(), nullptr, "window states", "prefs", "Preferences");
    EXPECT_TRUE(again->get("log").as<::windowState>());
}

TEST_F(WinStateWindowTest, StoredRecordsAreRestoredOrReplaced) {
    struct Case {
        const char* name;
        int32_t top, left;
        QRect want;
        bool replaced;
    };
    // The stored size is 400 x 250 in each case. The off-screen point is worked out from the
    // available area's corner (0, 25): left 0 + 5 = 5 and top 25 + 27 = 52, with the size kept. A
    // replaced record takes the designed geometry, size included.
    const std::vector<Case> cases = {
        {"a record on the screen is used", 40, 60, QRect(60, 40, 400, 250), false},
        {"a top equal to the available top is used", 25, 60, QRect(60, 25, 400, 250), false},
        {"a record above the available top is replaced", 24, 60, QRect(100, 100, 300, 200), true},
        {"an off-screen point moves to +27/+5", 3000, 60, QRect(5, 52, 400, 250), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeRecord("prefs", c.top, c.left, 250, 400, false);
        WriteCounter writes;
        auto w = winStateWindow::make<DesignedWindow>(store, "prefs");
        EXPECT_EQ(w->geometry(), c.want);
        EXPECT_EQ(w->myState->top(), c.want.top());
        EXPECT_EQ(w->myState->left(), c.want.left());
        // Only a replacement is written at once; the off-screen case changes the top from 3000 to
        // 52 in memory and leaves the file alone.
        EXPECT_EQ(writes.count(file), c.replaced ? 1 : 0);
        EXPECT_EQ(store->get("prefs").as<::windowState>().get(), w->myState.get());
    }
}

TEST_F(WinStateWindowTest, KeepsItsSizeWhenAsked) {
    storeRecord("networking", 40, 60, 50, 400, true);
    // ignoreSize has to be set before initWinState reads the record, so the window is built by
    // hand here and not through make.
    auto w = std::make_unique<DesignedWindow>();
    w->ignoreSize = true;
    w->initWinState(store, "networking");
    EXPECT_EQ(w->geometry(), QRect(60, 40, 300, 200));
    EXPECT_EQ(w->myState->height(), 100);  // raised to the minimum in the record all the same
    EXPECT_TRUE(w->isVisible());
}

TEST_F(WinStateWindowTest, AValueThatIsNotARecordIsTreatedAsMissing) {
    // Neither entry can be used: main has a single field where a record has five, and log is plain
    // text. Both windows must keep their designed geometry and get a new record.
    testutil::writeFile(file, "main\r\nokvWinState.i1\\n\r\nlog\r\nsnot a record\r\n");
    store = preferences::make(dir.path(), nullptr, "window states", "prefs", "Preferences");
    for (const char* key : {"main", "log"}) {
        auto w = winStateWindow::make<DesignedWindow>(store, key);
        ASSERT_TRUE(w->myState) << key;
        EXPECT_EQ(w->geometry(), QRect(100, 100, 300, 200));
    }
}

TEST_F(WinStateWindowTest, MovesRecordTopAndLeftAndSavesAreCoalesced) {
    storeRecord("main", 40, 60, 250, 400, true);
    auto w = winStateWindow::make<DesignedWindow>(store, "main");
    testutil::pumpEvents();
    WriteCounter writes;
    w->myState->setHeight(999);  // what a move must leave alone

    // Ten steps end at left 60 + 100 = 160 and top 40 + 50 = 90. The clock moves 200 in all, and
    // none of the steps may write to the file.
    for (int i = 1; i <= 10; ++i) {
        w->setGeometry(QRect(QPoint(60 + i * 10, 40 + i * 5), w->size()));  // a drag
        testutil::pumpEvents();
        clock.fake.advance(20);
    }
    EXPECT_EQ(w->myState->left(), w->geometry().x());
    EXPECT_EQ(w->myState->top(), w->geometry().y());
    EXPECT_EQ(w->myState->left(), 160);
    EXPECT_EQ(w->myState->top(), 90);
    EXPECT_EQ(w->myState->height(), 999);
    EXPECT_EQ(writes.count(file), 0);
    EXPECT_TRUE(w->savePending());
    clock.fake.advance(winStateWindow::saveDelayMs);
    EXPECT_EQ(writes.count(file), 1);
    EXPECT_FALSE(w->savePending());

    // A move the subclass takes is not recorded.
    w->takeMoves = true;
    w->setGeometry(QRect(QPoint(700, 300), w->size()));
    testutil::pumpEvents();
    EXPECT_EQ(w->myState->left(), 160);
    clock.fake.advance(winStateWindow::saveDelayMs);
    EXPECT_EQ(writes.count(file), 1);
}

TEST_F(WinStateWindowTest, ResizesRecordEverythingAndClosingSavesWhatIsPending) {
    storeRecord("groups", 40, 60, 250, 400, true);
    auto w = winStateWindow::make<DesignedWindow>(store, "groups");
    testutil::pumpEvents();
    WriteCounter writes;
    const int resizedBefore = w->resizedEvents;
    w->resize(500, 350);
    testutil::pumpEvents();
    EXPECT_GT(w->resizedEvents, resizedBefore);
    EXPECT_EQ(w->myState->serialize(), QByteArray("i40\r\ni60\r\ni350\r\ni500\r\nbt\r\n"));
    EXPECT_TRUE(w->savePending());
    // Destroying the window must write the pending record itself, since the clock is not advanced
    // and the delayed save would be lost with the window.
    w.reset();
    EXPECT_EQ(writes.count(file), 1);
    auto again = preferences::make(dir.path(), nullptr, "window states", "prefs", "Preferences");
    EXPECT_EQ(again->get("groups").as<::windowState>()->width(), 500);
}

// Both windows hold the very same object, so a change made through one is seen through the other;
// with two copies, the later save would overwrite the earlier one.
TEST_F(WinStateWindowTest, WindowsSharingAKeyShareOneRecord) {
    auto a = winStateWindow::make<DesignedWindow>(store, "alert");
    auto b = winStateWindow::make<DesignedWindow>(store, "alert");
    EXPECT_EQ(a->myState.get(), b->myState.get());
}

// A window whose maker gives it no place has none to store until it is shown:
// then it opens centred on the screen (no other window is up) and its record
// is stored where it opened; a window shown again later keeps its record.
TEST_F(WinStateWindowTest, AWindowWithNoPlaceIsStoredWhereItFirstOpens) {
    class UnplacedWindow : public winStateWindow {
    public:
        UnplacedWindow() { resize(400, 300); }
    };
    auto w = winStateWindow::make<UnplacedWindow>(store, "networking");
    EXPECT_TRUE(w->unplaced());
    EXPECT_FALSE(store->get("networking").as<::windowState>()) << "a record of no place";
    w->show();
    testutil::pumpEvents();
    EXPECT_FALSE(w->unplaced());
    // Centred in the available area 0,25 1920x1055, the frame room counted.
    const QRect g = w->geometry();
    EXPECT_LE(std::abs(g.center().x() - 960), 8) << g.x();
    EXPECT_LE(std::abs(g.center().y() - (25 + 1055 / 2)), 20) << g.y();
    auto record = store->get("networking").as<::windowState>();
    ASSERT_TRUE(record);
    EXPECT_EQ(QRect(record->left(), record->top(), record->width(), record->height()), g);
    EXPECT_FALSE(record->visible()) << "shown or not is left to its owner";
}

// A stored size too big for the screen (a start at another scale) is fitted
// to it; one that fits is kept.
TEST_F(WinStateWindowTest, AStoredSizeTooBigForTheScreenIsFittedToIt) {
    storeRecord("main", 60, 60, 1600, 2500, false);
    auto w = winStateWindow::make<DesignedWindow>(store, "main");
    // The stored 2500 x 1600 exceeds the available 1920 x 1055 both ways, so the window takes the
    // whole area less the frame: titleRoom at the top and frameSide on the other three sides. The
    // stored corner (60, 60) is given up too.
    const QRect room =
        QRect(0, 25, 1920, 1055)
            .adjusted(platform::frameSide, platform::titleRoom, -platform::frameSide, -platform::frameSide);
    EXPECT_EQ(w->geometry(), room);
    EXPECT_EQ(QRect(w->myState->left(), w->myState->top(), w->myState->width(), w->myState->height()), room);
}
