// The detacher's rules around the extraction: what it does without a bundle
// or a catalog, its registry of running extractions, side-by-side runs and a
// second run over a filled folder; and the name and count rules it shares
// with the attachment well.
#include "platform/task.h"
#include "records/attachfixture.h"
#include "records/attachmentsstuff.h"
#include "records/extractionregistry.h"
#include "records/rlattacher.h"
#include "records/rldetacherthread.h"

using namespace attachtest;

namespace {
// The alert as the fake desk records it, prefix and text in one string, so a comparison with it
// checks both.
const QString extractionProblem = QString("2:") + attachmentsStuff::extractionProblemAlert;

// The registry is a member of the fixture, so each test starts with an empty one, and the threads
// a test body declares are destroyed before it.
struct DetacherRules : AttachTest {
    RLextractionRegistry registry;
    // Writes the source files, then lets an attacher pack them. For tag "one" and i = 2 the file
    // is src/one/one2, holding pattern(1002, 2) followed by "one". Number and tag both go into the
    // contents, so a file that lands under a wrong name or in a wrong folder shows up. The result
    // can be null, so callers assert on it first.
    RLattachmentsPtr bundleFiles(const QString& tag, int files) {
        RLattacher a;
        for (int i = 0; i < files; ++i) {
            const QString p = path("src/" + tag + "/" + tag + QString::number(i));
            makeFile(p, pattern(1000 + i, i) + tag.toUtf8());
            a.add(p);
        }
        return a.bundleAttachments(path("attachments"), false, "none");
    }
    // Hidden entries count too, so a leftover dot file can't slip by. Sorting by name makes two
    // listings comparable, and a folder that doesn't exist gives an empty list.
    QStringList listing(const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};
}  // namespace

TEST_F(DetacherRules, WithoutABundleOrACatalogItEndsAtOnceAndMakesNothing) {
    auto made = bundleFiles("a", 2);
    ASSERT_NE(made, nullptr);
    const QStringList before = listing(path("attachments"));
    // An extraction folder is the bundle's path plus "f". With an empty path that would be a plain
    // "f" in the current directory, so this folder is watched as well.
    const QStringList cwdBefore = listing(QDir::currentPath());
    struct Case {
        const char* what;
        attachmentsCatalogPtr catalog;
        QString bundle;
    } cases[] = {{"attachments only in the other encoding", made->catalog, QString()},
                 {"no catalog", nullptr, made->bundle->path()},
                 {"neither", nullptr, QString()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool heard = false;
        // The listener holds a reference to this round's flag, so it has to be removed before the
        // round ends.
        const int id = registry.addListener([&](const QString&) { heard = true; });
        RLdetacherThread thread(c.catalog, c.bundle, nullptr, &registry);
        // No events are pumped before this check: the constructor itself has to end the run.
        EXPECT_TRUE(thread.done());
        registry.removeListener(id);
        EXPECT_FALSE(heard);
    }
    EXPECT_EQ(listing(path("attachments")), before);
    EXPECT_EQ(listing(QDir::currentPath()), cwdBefore);
    EXPECT_TRUE(desk.fake.alerts.isEmpty());
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(DetacherRules, TheRegistryHoldsARunningExtractionUntilItEnds) {
    auto made = bundleFiles("r", 3);
    ASSERT_NE(made, nullptr);
    const QString bundle = made->bundle->path();
    // The listener below writes here by reference for both runs, so the list is declared before
    // either thread.
    QStringList ended;
    registry.addListener([&](const QString& b) { ended << b; });
    {
        RLdetacherThread thread(made->catalog, bundle, nullptr, &registry);
        // True straight after construction, so the run is entered before its first wait. A second
        // extraction started now could already see it.
        EXPECT_TRUE(registry.isRunning(bundle));
        EXPECT_TRUE(registry.isRunning(QDir(path("attachments/../attachments")).filePath(QFileInfo(bundle).fileName())))
            << "the same file by another path";
        EXPECT_TRUE(ended.isEmpty());
        ASSERT_TRUE(testutil::waitFor([&] { return thread.done(); }));
    }
    EXPECT_FALSE(registry.isRunning(bundle));
    // One entry, although the thread has been destroyed by now as well: ending and destruction
    // together tell the listeners once.
    EXPECT_EQ(ended, QStringList{bundle});

    // A cancelled extraction leaves the registry too.
    auto second = bundleFiles("s", 3);
    ASSERT_NE(second, nullptr);
    RLdetacherThread cancelled(second->catalog, second->bundle->path(), nullptr, &registry);
    ASSERT_TRUE(registry.isRunning(second->bundle->path()));
    cancelled.task().cancel();
    testutil::pumpEvents();
    EXPECT_FALSE(registry.isRunning(second->bundle->path()));
    // One end from the finished run and one from the cancelled run, both heard by the listener
    // added at the top.
    EXPECT_EQ(ended.size(), 2);
}

TEST_F(DetacherRules, AListenerMayLeaveWhileItIsCalled) {
    RLextractionRegistry r;
    int first = 0, second = 0;
    int id = 0;
    // The id is captured by reference because it is known only after addListener returns, while
    // the lambda has to exist before that.
    id = r.addListener([&](const QString&) {
        ++first;
        r.removeListener(id);
    });
    r.addListener([&](const QString&) { ++second; });
    // Runs are counted per bundle. Two begins make two; the first end calls both listeners and
    // leaves one run, the second end calls only the listener that stayed. That gives 1 and 2 calls
    // below.
    r.begin("b");
    r.begin("b");
    r.end("b");
    EXPECT_TRUE(r.isRunning("b")) << "two runs of one bundle";
    r.end("b");
    EXPECT_FALSE(r.isRunning("b"));
    r.end("b");  // no run: nothing to tell
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

TEST_F(DetacherRules, TwoBundlesInterleaveIntoTheirOwnFolders) {
    auto one = bundleFiles("one", 6);
    auto two = bundleFiles("two", 6);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    RLdetacherThread first(one->catalog, one->bundle->path(), nullptr, &registry);
    RLdetacherThread second(two->catalog, two->bundle->path(), nullptr, &registry);
    const QString f1 = one->bundle->path() + "f", f2 = two->bundle->path() + "f";
    // A third task looks at both folders between their steps: both fill
    // up side by side, neither waits for the other to end.
    bool bothUnderway = false;
    // The lambda needs a name: its coroutine reaches the captures through the closure object,
    // which must live until the task is done.
    auto observe = [&]() -> platform::Task {
        while (!first.done() || !second.done()) {
            const auto n1 = listing(f1).size(), n2 = listing(f2).size();
            // Both counts must be partial in the same look. 3 and 2 would do; 6 and 0, as when one
            // run waits for the other, would not.
            if (n1 > 0 && n1 < 6 && n2 > 0 && n2 < 6) bothUnderway = true;
            // Hands control back between looks, so the extractions can take their next step and
            // the loop can end.
            co_await platform::yield();
        }
    };
    platform::Task observer = observe();
    // The observer ends only when both extractions have, so one wait covers all three.
    ASSERT_TRUE(testutil::waitFor([&] { return observer.done(); }));
    EXPECT_TRUE(bothUnderway);
    ASSERT_TRUE(first.done() && second.done());
    QStringList want1, want2;
    for (int i = 0; i < 6; ++i) {
        want1 << "one" + QString::number(i);
        want2 << "two" + QString::number(i);
        EXPECT_EQ(testutil::readFile(f1 + "/one" + QString::number(i)), pattern(1000 + i, i) + "one");
        EXPECT_EQ(testutil::readFile(f2 + "/two" + QString::number(i)), pattern(1000 + i, i) + "two");
    }
    // The whole listing is compared, so an extra or temporary file fails the test too. Single
    // digits keep the name order equal to the number order.
    EXPECT_EQ(listing(f1), want1);
    EXPECT_EQ(listing(f2), want2);
    EXPECT_TRUE(QFileInfo::exists(one->bundle->path()));
    EXPECT_TRUE(desk.fake.alerts.isEmpty());
}

TEST_F(DetacherRules, ASecondRunOverAFilledFolderTouchesNothingAndAlertsOnce) {
    auto made = bundleFiles("x", 3);
    ASSERT_NE(made, nullptr);
    const QString folder = made->bundle->path() + "f";
    {
        RLdetacherThread thread(made->catalog, made->bundle->path());
        ASSERT_TRUE(testutil::waitFor([&] { return thread.done(); }));
    }
    // The edit comes between the runs and before the snapshot, so a second run that wrote x1 again
    // would change what the snapshot holds.
    testutil::writeFile(folder + "/x1", "changed by the user");
    const auto before = snapshot(folder);
    {
        RLdetacherThread again(made->catalog, made->bundle->path());
        ASSERT_TRUE(testutil::waitFor([&] { return again.done(); }));
    }
    EXPECT_EQ(snapshot(folder), before);
    // All three names are taken, yet there is one alert for the run, not one per file. The list
    // also covers the first run, which must have added none.
    EXPECT_EQ(desk.fake.alerts, QStringList{extractionProblem});
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].startsWith("3|detachFilesFromBundle|Not every attachment of "))
        << log.lines[0].toStdString();
}

TEST_F(DetacherRules, AnUnreadableBundleEndsInTheAlertAndALogLineNotAQuit) {
    auto made = bundleFiles("t", 2);
    ASSERT_NE(made, nullptr);
    struct Case {
        const char* what;
        std::function<void(const QString&)> spoil;
    } cases[] = {{"cut short", [](const QString& b) { QFile(b).resize(10); }},
                 {"gone", [](const QString& b) { QFile::remove(b); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first letter of the case goes into the tag, giving "tc" and "tg", so each case
        // spoils a bundle of its own.
        auto copy = bundleFiles(QString("t") + c.what[0], 2);
        ASSERT_NE(copy, nullptr);
        // Only the bundle file is spoiled. The catalog in memory still lists two files, so the
        // extraction starts and fails while reading.
        c.spoil(copy->bundle->path());
        // The fake desk and the log last for the whole test, so the counts below need a fresh
        // start in each round.
        desk.fake.alerts.clear();
        log.lines.clear();
        RLdetacherThread thread(copy->catalog, copy->bundle->path());
        ASSERT_TRUE(testutil::waitFor([&] { return thread.done(); }));
        EXPECT_EQ(desk.fake.alerts, QStringList{extractionProblem});
        EXPECT_EQ(log.lines.size(), 1);
        EXPECT_EQ(desk.fake.quits, 0);
        EXPECT_TRUE(listing(copy->bundle->path() + "f").isEmpty());
    }
}

TEST(AttachmentRules, OneNameRuleAndOneCountRule) {
    // Dots are refused only when they are the whole name, "." or "..". "..." and "x..y" pass
    // below, while a slash is refused in any of these positions.
    for (const char* bad : {"", ".", "..", "a/b", "/tmp/y", "../x"})
        EXPECT_FALSE(attachmentsStuff::isSafeName(QString::fromUtf8(bad))) << bad;
    // Built from parts, because a plain C string would end at the zero character and test just
    // "a".
    EXPECT_FALSE(attachmentsStuff::isSafeName(QString("a") + QChar(0) + "b"));
    for (const char* good : {"a", "...", ".DS_Store", "name with spaces", "x..y"})
        EXPECT_TRUE(attachmentsStuff::isSafeName(QString::fromUtf8(good))) << good;

    attachmentsCatalog catalog;
    catalog.setText("name0", "YQ==");
    catalog.setText("name1", "Yg==");
    // With "count" set, the catalog holds three entries: name0, name1 and count itself. So 3 is
    // still accepted and 4 is not. A sign, a fraction or a leading space makes the count
    // unreadable rather than being trimmed or rounded.
    struct Case {
        const char* count;
        std::optional<int64_t> expect;
    } cases[] = {{"2", 2},
                 {"0", 0},
                 {"3", 3},
                 {"4", std::nullopt},
                 {"", std::nullopt},
                 {"-1", std::nullopt},
                 {"1.5", std::nullopt},
                 {" 1", std::nullopt},
                 {"12345678901", std::nullopt}};
    for (const Case& c : cases) {
        catalog.setText("count", c.count);
        EXPECT_EQ(attachmentsStuff::entryCount(catalog), c.expect) << c.count;
    }
    catalog.entries().remove("count");
    // A missing count gives no value, which callers can tell apart from a count of 0.
    EXPECT_EQ(attachmentsStuff::entryCount(catalog), std::nullopt);
}
