/*
 * Checks how the folder registry picks numbers and translates between names and numbers. A folder
 * is added with a number given by the test or with one drawn from a fake clock's ticks. A second
 * registry created on the same directory shows what has reached the disk.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/clock.h"
#include "settings/kvfolders.h"

namespace {
// A clock that reads a chosen tick count (also one smaller than a fake clock starts at).
class TickClock : public platform::FakeClock {
public:
    int64_t ticks() const override { return fixedTicks; }
    int64_t fixedTicks = 0;
};
}  // namespace

TEST(KVfolders, NewFolderNumbersFromTheTickCount) {
    QTemporaryDir dir;
    // Taken numbers are tried in both orders because one pass over the pairs 5001, 5000 would move
    // from 5000 to 5001 and end on a number already in use.
    struct Case {
        const char* what;
        std::vector<std::pair<QString, int32_t>> stored;
        int64_t ticks;
        int32_t expected;
    } cases[] = {
        {"empty registry", {}, 5000, 5000},
        {"5000 and 5001 taken", {{"A", 5000}, {"B", 5001}}, 5000, 5002},
        {"the same, other order", {{"B", 5001}, {"A", 5000}}, 5000, 5002},
        {"a gap is not skipped", {{"A", 5001}}, 5000, 5000},
        {"small tick count never gives a built-in number", {}, 2, 4},
        {"small tick count, 4 taken", {{"A", 4}}, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one directory, so a file from an earlier case must not supply taken
        // numbers to this one.
        QFile::remove(dir.filePath("folders"));
        TickClock caseClock;
        caseClock.fixedTicks = c.ticks;
        auto folders = KVfolders::create(dir.path(), caseClock);
        for (const auto& [name, id] : c.stored) folders->newFolder(name, id);
        folders->newFolder("Work");
        EXPECT_EQ(folders->get("Work").toInt(), c.expected);
        EXPECT_EQ(folders->get("Work").kind(), Value::Integer);
    }
}

TEST(KVfolders, NamesAndNumbers) {
    platform::FakeClock clock;
    QTemporaryDir dir;
    auto folders = KVfolders::create(dir.path(), clock);
    EXPECT_EQ(folders->file, dir.filePath("folders"));
    EXPECT_EQ(folders->fileType, "prefs");
    // The built-in number wins by name: Trash still gives 3, though 7000 also reads back as Trash.
    // Projects and Twin share 6000, which reads back as Projects, added first.
    folders->newFolder("Trash", 7000);
    folders->newFolder("Projects", 6000);
    folders->newFolder("Twin", 6000);
    struct {
        const char* name;
        int32_t id;
    } ids[] = {{"All", 0}, {"In", 1}, {"Sent", 2}, {"Trash", 3}, {"Projects", 6000}, {"Nowhere", 0}};
    for (const auto& c : ids) EXPECT_EQ(folders->getFolderID(c.name), c.id) << c.name;
    struct {
        int32_t id;
        const char* name;
    } names[] = {{0, "All"}, {1, "In"}, {2, "Sent"}, {3, "Trash"}, {6000, "Projects"}, {7000, "Trash"}, {1234, ""}};
    for (const auto& c : names) EXPECT_EQ(folders->getFolderName(c.id), c.name) << c.id;
}

TEST(KVfolders, NewFolderIsInMemoryUntilTheCallerSaves) {
    platform::FakeClock clock;
    QTemporaryDir dir;
    auto folders = KVfolders::create(dir.path(), clock);
    folders->newFolder("Work", 4242);
    // 0 means not found here, but it is also the number of All.
    EXPECT_EQ(KVfolders::create(dir.path(), clock)->getFolderID("Work"), 0);
    ASSERT_TRUE(folders->save());
    EXPECT_EQ(KVfolders::create(dir.path(), clock)->getFolderID("Work"), 4242);
}
