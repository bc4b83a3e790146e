// The store rebuild: its result table, ".DS_Store", name clashes in
// "Rebuilt Items", and its window offscreen.
#include <QApplication>
#include <QWidget>

#include "engine/widgets/windowrebuild.h"
#include "expiryfixture.h"

using namespace enginetest;

namespace {
QWidget* rebuildWindowShown() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == windowRebuild::title && w->isVisible()) return w;
    return nullptr;
}
// Counts the loop's turns with the rebuild window shown while the messenger
// opens, and notes whether the stores were open during the rebuild.
platform::Task watchRebuild(const RLmessenger& m, int& shownTurns, bool& storesDuringRebuild) {
    while (!m.isOpen()) {
        if (rebuildWindowShown()) {
            ++shownTurns;
            if (m.envelopes()) storesDuringRebuild = true;
        }
        co_await platform::yield();
    }
}
}  // namespace

class RebuildTest : public ExpiryTest {
protected:
    // Seven outgoing messages "1".."7" waiting for bob, then the program ends.
    void makeStore() {
        openFull();
        user("bob", false);
        for (int i = 1; i <= 7; ++i) send(QString::number(i), {"bob"});
        stop();
    }
    QString rebuilt() const { return data() + "/Rebuilt Items"; }
};

TEST_F(RebuildTest, ResultTable) {
    makeStore();
    const QByteArray envelope6 = testutil::readFile(envelopeFile("6"));
    QFile::remove(messageFile("2"));                    // envelope without message
    testutil::writeFile(envelopeFile("3"), "oRLen");    // damaged envelope (cut short)
    QFile::remove(envelopeFile("4"));                   // message without envelope
    testutil::writeFile(messageFile("5"), "garbage");   // damaged message
    testutil::writeFile(messageFile("6"), envelope6);   // an envelope in the wrong folder
    testutil::writeFile(envelopeFile("8"), "garbage");  // damaged envelope, no message
    testutil::writeFile(envelopeFile(".DS_Store"), "desktop");
    testutil::writeFile(messageFile(".DS_Store"), "desktop");
    full.take();
    openFull(true);
    EXPECT_EQ(itemsOf(data() + "/envelopes"), QStringList({"1", "7"}));
    EXPECT_EQ(itemsOf(data() + "/messages"), QStringList({"1", "7"}));
    EXPECT_EQ(itemsOf(rebuilt()), QStringList({".DS_Store", "3", "4", "5", "6"}));
    // The moved files are the message files, untouched.
    EXPECT_TRUE(testutil::readFile(rebuilt() + "/3").startsWith("oRLme."));
    EXPECT_EQ(testutil::readFile(rebuilt() + "/5"), "garbage");
    EXPECT_EQ(testutil::readFile(rebuilt() + "/.DS_Store"), "desktop");
    // The store opens on the repaired pairs; nothing was reported.
    QStringList listed = m->envelopesInFolder(0);
    listed.sort();
    EXPECT_EQ(listed, QStringList({"1", "7"}));
    EXPECT_EQ(m->expirationQueue()->queue().size(), 2u);
    EXPECT_TRUE(full.take().isEmpty());
}

TEST_F(RebuildTest, StoreInGoodOrderOnlyGainsAnEmptyFolder) {
    makeStore();
    openFull(true);
    EXPECT_EQ(itemsOf(data() + "/messages").size(), 7);
    EXPECT_EQ(itemsOf(data() + "/envelopes").size(), 7);
    EXPECT_TRUE(QFileInfo(rebuilt()).isDir());
    EXPECT_TRUE(itemsOf(rebuilt()).isEmpty());
}

TEST_F(RebuildTest, MissingFoldersCountAsEmptyAndAreNotMadeByTheRebuild) {
    QDir().mkpath(data());
    RLmessageStore::rebuildFolder(data());
    const QStringList items = itemsOf(data());
    EXPECT_TRUE(items.contains("Rebuilt Items"));
    EXPECT_FALSE(items.contains("messages"));
    EXPECT_FALSE(items.contains("envelopes"));
}

TEST_F(RebuildTest, NameClashInRebuiltItemsKeepsBoth) {
    makeStore();
    QDir().mkpath(rebuilt());
    testutil::writeFile(rebuilt() + "/4", "from an earlier rebuild");
    QFile::remove(envelopeFile("4"));
    openFull(true);
    EXPECT_EQ(itemsOf(rebuilt()), QStringList({"4", "4 2"}));
    EXPECT_EQ(testutil::readFile(rebuilt() + "/4"), "from an earlier rebuild");
    EXPECT_TRUE(testutil::readFile(rebuilt() + "/4 2").startsWith("oRLme."));
    EXPECT_FALSE(QFileInfo::exists(messageFile("4")));
}

TEST_F(RebuildTest, WindowIsShownWhileTheRebuildRunsAndClosedAfter) {
    makeStore();
    engineWidgets::rebuildWindows windows;
    int seen = 0;
    QSize size;
    QString text;
    {
        platform::ScopedYieldHook hook([&] {
            if (QWidget* w = rebuildWindowShown()) {
                ++seen;
                size = w->size();
                text = static_cast<windowRebuild*>(w)->StaticText1->text();
                if (seen == 1) w->grab().save(QDir::current().filePath("windowRebuild.png"));
            }
        });
        RLmessageStore::rebuildFolder(data(), &windows);
        openFull(false);
    }
    EXPECT_GE(seen, 14);  // at least one turn per item of each pass
    // Laid out: 300 x 129 at least, larger when the fonts need it.
    EXPECT_GE(size.width(), 300);
    EXPECT_GE(size.height(), 129);
    EXPECT_EQ(text, "Rebuilding your \nKavimo messages....");
    EXPECT_EQ(rebuildWindowShown(), nullptr);
    // No rebuild asked: no window.
    seen = 0;
    {
        platform::ScopedYieldHook hook([&] { seen += rebuildWindowShown() ? 1 : 0; });
        openFull(false);
    }
    EXPECT_EQ(seen, 0);
}

// The program's opening: the rebuild in slices, the window shown between
// them (the loop paints it), then the walk; the result is the one-call one.
TEST_F(RebuildTest, SlicedRebuildShowsItsWindowBetweenSlices) {
    makeStore();
    QFile::remove(messageFile("2"));
    testutil::writeFile(envelopeFile("3"), "oRLen");
    QFile::remove(envelopeFile("4"));
    testutil::writeFile(messageFile("5"), "garbage");
    engineWidgets::rebuildWindows windows;
    stop();
    m = RLmessenger::makeOpening(data(), node.get(), &full, true, data());
    m->setRebuildWindows(&windows);
    m->store().setOpeningSlice(1000000, 1);
    int shownTurns = 0;
    bool storesBeforeTheEnd = false;
    const platform::Task watch = watchRebuild(*m, shownTurns, storesBeforeTheEnd);
    ASSERT_TRUE(testutil::waitFor([&] { return m->isOpen() && watch.done(); }));
    EXPECT_GE(shownTurns, 10);         // a turn per item of each pass
    EXPECT_FALSE(storesBeforeTheEnd);  // the stores open after the rebuild
    EXPECT_EQ(rebuildWindowShown(), nullptr);
    EXPECT_EQ(itemsOf(data() + "/envelopes"), QStringList({"1", "6", "7"}));
    EXPECT_EQ(itemsOf(rebuilt()), QStringList({"3", "4", "5"}));
    EXPECT_EQ(m->expirationQueue()->queue().size(), 3u);
}

TEST(RebuildSwitch, TheCommandLineAsksForARebuild) {
    EXPECT_TRUE(RLmessenger::rebuildRequested({"kavimo", "--rebuild-store"}));
    EXPECT_FALSE(RLmessenger::rebuildRequested({"kavimo"}));
    EXPECT_FALSE(RLmessenger::rebuildRequested({"kavimo", "--rebuild"}));
}
