// What the stores tell the services' listener of store writes, when a store
// writes at all, and how the program's listener tells the user.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include "common/testutil.h"
#include "foundation/fhash.h"
#include "foundation/filehash.h"
#include "foundation/preferences.h"
#include "foundation/storewritenotice.h"
#include "platform/alerts.h"
#include "storetestutil.h"

using storetest::LogCapture;
using storetest::WriteCounter;
using testutil::readFile;

namespace {

// Records what the stores report, in order.
class RecordingWrites : public platform::StoreWrites {
public:
    void written(const QString& path) override { heard << "ok " + QFileInfo(path).fileName(); }
    void failed(const QString& path, const QString&) override { heard << "failed " + QFileInfo(path).fileName(); }
    QString toldByCaller() override { return {}; }
    QStringList heard;
};

class ListeningTo {
public:
    explicit ListeningTo(platform::StoreWrites& w)
        : scope_(platform::servicesWith([&w](platform::Services& s) { s.storeWrites = &w; })) {}

private:
    platform::ServicesScope scope_;
};

}  // namespace

// Each step on one store, and what its file and the listener saw.
TEST(StoreWrites, AFileStoreWritesOnlyWhatChangedAndReportsEachWrite) {
    QTemporaryDir dir;
    const QString path = dir.filePath("store");
    RecordingWrites heard;
    ListeningTo listening(heard);
    LogCapture log;
    WriteCounter writes;
    fileHash h(path, "prefs");
    h.set("a", Value("1"));
    struct step {
        const char* what;
        std::function<void()> act;
        bool saved;
        int writesAfter;
        QStringList heardAfter;
    };
    const step steps[] = {
        {"first save", [] {}, true, 1, {"ok store"}},
        {"nothing changed", [] {}, true, 1, {"ok store"}},
        {"the same value set again", [&] { h.set("a", Value("1")); }, true, 1, {"ok store"}},
        {"a new value", [&] { h.set("a", Value("2")); }, true, 2, {"ok store", "ok store"}},
        {"a failed write",
         [&] {
             h.set("b", Value("3"));
             writes.failNext = true;
         },
         false,
         2,
         {"ok store", "ok store", "failed store"}},
        // The change that failed is written by the next save, though nothing changed since.
        {"after the failure", [] {}, true, 3, {"ok store", "ok store", "failed store", "ok store"}},
        // The file rewritten by someone else: written again, though the map is as it was.
        {"the file changed beside the store",
         [&] { testutil::writeFile(path, "x\r\ns9\r\n"); },
         true,
         4,
         {"ok store", "ok store", "failed store", "ok store", "ok store"}},
        {"the file removed",
         [&] { QFile::remove(path); },
         true,
         5,
         {"ok store", "ok store", "failed store", "ok store", "ok store", "ok store"}},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(h.save(), s.saved);
        EXPECT_EQ(writes.count(path), s.writesAfter);
        EXPECT_EQ(heard.heard, s.heardAfter);
    }
    EXPECT_EQ(readFile(path), QByteArray("a\r\ns2\r\nb\r\ns3\r\n"));
}

// A save beside the loop: each write heard on the loop as a save's, a
// failure logged and never taken for written, and the saves asked for while
// one is under way written once after it, with the map as it is then.
TEST(StoreWrites, ASaveBesideTheLoopReportsEachWriteAndTheLastStateWins) {
    QTemporaryDir dir;
    const QString path = dir.filePath("store");
    RecordingWrites heard;
    ListeningTo listening(heard);
    LogCapture log;
    WriteCounter writes;
    fileHash h(path, "prefs");
    h.set("a", Value("1"));
    writes.failNext = true;
    h.saveBesideTheLoop();
    EXPECT_TRUE(h.savePending());
    h.set("a", Value("2"));
    h.saveBesideTheLoop();
    h.set("a", Value("3"));
    h.saveBesideTheLoop();
    EXPECT_TRUE(heard.heard.isEmpty());  // the answers come back to the loop
    ASSERT_TRUE(testutil::waitFor([&] { return !h.savePending(); }));
    EXPECT_EQ(heard.heard, (QStringList{"failed store", "ok store"}));
    EXPECT_TRUE(log.has("fileHash.save"));
    EXPECT_EQ(writes.count(path), 1);
    EXPECT_EQ(readFile(path), QByteArray("a\r\ns3\r\n"));
    // Nothing changed since: nothing written.
    h.saveBesideTheLoop();
    EXPECT_FALSE(h.savePending());
    EXPECT_EQ(writes.count(path), 1);
}

// A save on the loop, finishSaves and the store's end (the program's quit)
// wait for the write beside the loop, and the last state ends in the file.
TEST(StoreWrites, ASaveBesideTheLoopIsWaitedForBeforeTheNextWriteAndAtTheEnd) {
    QTemporaryDir dir;
    const QString path = dir.filePath("store");
    RecordingWrites heard;
    ListeningTo listening(heard);
    LogCapture log;
    WriteCounter writes;
    struct step {
        const char* what;
        std::function<bool(fileHash&)> finish;  // after a save beside the loop and a change
        bool answer;
        bool failFirst;
        QByteArray file;
        QStringList heardAfter;
    };
    const step steps[] = {
        {"a save on the loop",
         [](fileHash& h) { return h.save(); },
         true,
         false,
         "a\r\ns2\r\n",
         {"ok store", "ok store"}},
        {"finishSaves",
         [](fileHash& h) { return h.finishSaves(); },
         true,
         false,
         "a\r\ns2\r\n",
         {"ok store", "ok store"}},
        {"finishSaves after a failure",
         [](fileHash& h) { return h.finishSaves(); },
         true,
         true,
         "a\r\ns2\r\n",
         {"failed store", "ok store"}},
    };
    for (const step& st : steps) {
        SCOPED_TRACE(st.what);
        QFile::remove(path);
        heard.heard.clear();
        fileHash h(path, "prefs");
        h.set("a", Value("1"));
        writes.failNext = st.failFirst;
        h.saveBesideTheLoop();
        h.set("a", Value("2"));
        h.saveBesideTheLoop();
        EXPECT_EQ(st.finish(h), st.answer);
        EXPECT_FALSE(h.savePending());
        EXPECT_EQ(readFile(path), st.file);
        testutil::pumpEvents();  // no answer is left to come, nor a second write
        EXPECT_EQ(heard.heard, st.heardAfter);
    }
    // The store's end, with a save under way and another asked for.
    heard.heard.clear();
    {
        fileHash h(path, "prefs");
        h.set("a", Value("4"));
        h.saveBesideTheLoop();
        h.set("a", Value("5"));
        h.saveBesideTheLoop();
    }
    EXPECT_EQ(readFile(path), QByteArray("a\r\ns5\r\n"));
    EXPECT_EQ(heard.heard, (QStringList{"ok store", "ok store"}));
    testutil::pumpEvents();
    EXPECT_EQ(heard.heard, (QStringList{"ok store", "ok store"}));
}

TEST(StoreWrites, AStoreLoadedFromItsFileDoesNotRewriteIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath("prefs");
    testutil::writeFile(path, "a\r\ns1\r\n");
    auto defaults = std::make_shared<aHash>();
    defaults->set("a", Value("default"));
    WriteCounter writes;
    auto p = preferences::make(dir.path(), defaults, "prefs", preferences::prefsFileType, QString());
    // Every default is there: nothing written at the opening, nor by an empty batch, nor by a quit's save.
    aHash none;
    EXPECT_TRUE(p->applyChanges(none));
    EXPECT_TRUE(p->save());
    EXPECT_EQ(writes.count(path), 0);
    // A batch that changes a value writes once.
    aHash change;
    change.set("a", Value("2"));
    EXPECT_TRUE(p->applyChanges(change));
    EXPECT_EQ(writes.count(path), 1);
    EXPECT_EQ(readFile(path), QByteArray("a\r\ns2\r\n"));
}

TEST(StoreWrites, AFolderStoreReportsEachFileWritten) {
    QTemporaryDir dir;
    RecordingWrites heard;
    ListeningTo listening(heard);
    LogCapture log;
    WriteCounter writes;
    fHash f(dir.filePath("envelopes"));
    EXPECT_TRUE(f.trySet("7", Value("one")));
    writes.failNext = true;
    EXPECT_FALSE(f.trySet("8", Value("two")));
    EXPECT_EQ(heard.heard, (QStringList{"ok 7", "failed 8"}));
}

// The program's listener: a failure is told once, again only after a success.
TEST(StoreWriteNotice, TellsAFailureOnceUntilAWriteSucceeds) {
    platform::ScopedFakeDesktop desktop;
    storeWriteNotice notice;
    struct step {
        const char* what;
        bool ok;
        int alertsAfter;
    };
    const step steps[] = {
        {"a first failure", false, 1},      {"a second failure", false, 1},   {"a burst of them", false, 1},
        {"a write that succeeds", true, 1}, {"a failure after it", false, 2}, {"and another", false, 2},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.ok) notice.written("/data/prefs");
        else notice.failed("/data/prefs", "No space left on device");
        // Told from the loop, after the code that met the failure has run on.
        testutil::pumpEvents();
        EXPECT_EQ(desktop.fake.alerts.size(), s.alertsAfter);
    }
    ASSERT_FALSE(desktop.fake.alerts.isEmpty());
    EXPECT_EQ(desktop.fake.alerts.front(), QStringLiteral("2:") + storeWriteNotice::message);
}

TEST(StoreWriteNotice, AWindowThatTellsTheFailureItselfGetsNoSecondAlert) {
    platform::ScopedFakeDesktop desktop;
    storeWriteNotice notice;
    platform::ServicesScope listening(platform::servicesWith([&](platform::Services& s) { s.storeWrites = &notice; }));
    notice.failed("/data/Preferences/preferences", "Read-only file system");
    tellNotSaved(desktop.fake, "Your preferences");
    testutil::pumpEvents();
    ASSERT_EQ(desktop.fake.alerts.size(), 1);
    EXPECT_EQ(desktop.fake.alerts.front(), "2:Your preferences could not be saved.");
    // Told: the next failure without a success between says nothing.
    notice.failed("/data/Preferences/preferences", "Read-only file system");
    testutil::pumpEvents();
    EXPECT_EQ(desktop.fake.alerts.size(), 1);
}
