#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>
#include <QSet>
#include <sys/stat.h>

#include "common/testutil.h"
#include "platform/fileio.h"
#include "platform/files.h"
#include "platform/folderlock.h"
#include "platform/icons.h"

TEST(AtomicWrite, ReplacesWholeOrLeavesOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("store");
    QString err;
    ASSERT_TRUE(platform::writeFileAtomic(path, "old", &err)) << err.toStdString();
    EXPECT_EQ(testutil::readFile(path), QByteArray("old"));

    {
        platform::ScopedAtomicWriteHook hook([](const QString&) { return false; });
        EXPECT_FALSE(platform::writeFileAtomic(path, "new", &err));
    }
    EXPECT_EQ(testutil::readFile(path), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"store"});

    ASSERT_TRUE(platform::writeFileAtomic(path, "new"));
    EXPECT_EQ(testutil::readFile(path), QByteArray("new"));

    EXPECT_FALSE(platform::writeFileAtomic(dir.filePath("no/such/folder/x"), "y", &err));
    EXPECT_FALSE(err.isEmpty());
}

TEST(AtomicWrite, TemporaryNamesAreRecognisable) {
    struct Case {
        QString name;
        bool temp;
    } cases[] = {
        {".store.kvtmp-a1B2c3", true}, {".17.kvtmp-ZZZZZZ", true}, {"store.kvtmp-a1B2c3", false},
        {".store.kvtmp-a1B2c", false}, {".store", false},          {"17", false},
        {"..kvtmp-abcdef", true},      {".kvtmp-abcdef", false},   {".x.kvtmp-abc_ef", false},
        {".x.kvtmp-abcdefg", false},   {".x.kvtmp-abcdé1", false}, {".x.KVTMP-abcdef", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::isAtomicWriteTemporary(c.name), c.temp) << c.name.toStdString();

    QTemporaryDir dir;
    testutil::writeFile(dir.filePath(".x.kvtmp-abcdef"), "t");
    testutil::writeFile(dir.filePath("x"), "keep");
    testutil::writeFile(dir.filePath(".hidden"), "keep");
    ASSERT_TRUE(QDir(dir.path()).mkdir(".folder.kvtmp-abcdef"));  // only files are leftovers
    platform::removeAtomicWriteLeftovers(dir.path());
    QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, QStringList({".folder.kvtmp-abcdef", ".hidden", "x"}));
}

// A new file takes the process's creation mask: a program that keeps its
// files private (mask 077) gets 0600, not a fixed 0644.
TEST(WriteFileAtomic, NewFileFollowsTheCreationMask) {
    QTemporaryDir dir;
    for (const auto& [mask, expected] : {std::pair{mode_t(077), 0600}, std::pair{mode_t(022), 0644}}) {
        const mode_t old = ::umask(mask);
        const QString path = dir.filePath(QString::number(mask));
        const bool ok = platform::writeFileAtomic(path, "x");
        ::umask(old);
        ASSERT_TRUE(ok);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(int(st.st_mode & 0777), expected) << std::oct << mask;
    }
}

// A file or folder of the storage folder is the user's alone whatever the
// mask, and a replaced file that others could read becomes private too.
TEST(WritePrivateFileAtomic, FilesAndFoldersArePrivateWhateverTheMask) {
    QTemporaryDir dir;
    const auto modeOf = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(0)}) {
        SCOPED_TRACE(int(mask));
        const mode_t old = ::umask(mask);
        const QString folder = dir.filePath(QString("m%1/store/messages").arg(mask));
        const bool made = platform::makePrivateFolder(folder);
        const QString file = folder + "/555";
        const bool written = platform::writePrivateFileAtomic(file, "x");
        ::chmod(QFile::encodeName(file).constData(), 0644);
        const bool replaced = platform::writePrivateFileAtomic(file, "y");
        ::umask(old);
        ASSERT_TRUE(made && written && replaced);
        EXPECT_EQ(modeOf(folder), 0700);
        EXPECT_EQ(modeOf(QFileInfo(folder).path()), 0700);  // made on the way
        EXPECT_EQ(modeOf(file), 0600);
    }
    // A folder that is already there keeps its mode.
    QDir().mkpath(dir.filePath("mine"));
    ::chmod(QFile::encodeName(dir.filePath("mine")).constData(), 0755);
    EXPECT_TRUE(platform::makePrivateFolder(dir.filePath("mine")));
    EXPECT_EQ(modeOf(dir.filePath("mine")), 0755);
}

// Icons are chosen by the file's name: the content is never read, so a file
// that says one thing inside and another by its name goes by its name.
TEST(FileIcons, TypeComesFromTheNameNotTheContent) {
    QTemporaryDir dir;
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    struct Case {
        const char* name;
        QByteArray content;
        const char* type;
    };
    const Case cases[] = {
        {"looks-like-png.txt", png, "text/plain"},
        {"plain-text.png", "just some words\n", "image/png"},
        {"source.cpp", png, "text/x-c++src"},
        {"no-extension", png, "application/octet-stream"},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(c.name);
        testutil::writeFile(path, c.content);
        EXPECT_EQ(platform::ThemeFileIconProvider::typeName(path).toStdString(), c.type) << c.name;
    }
    // Unreadable content makes no difference either.
    const QString locked = dir.filePath("locked.html");
    testutil::writeFile(locked, "<html></html>");
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    EXPECT_EQ(platform::ThemeFileIconProvider::typeName(locked), QStringLiteral("text/html"));
    EXPECT_EQ(platform::ThemeFileIconProvider::typeName(dir.path()), QStringLiteral("inode/directory"));

    // One picture per type and size, the same for every file of the type.
    platform::ThemeFileIconProvider icons;
    const QImage a = icons.fileIcon(dir.filePath("looks-like-png.txt"), 16);
    testutil::writeFile(dir.filePath("other.txt"), "x");
    const QImage b = icons.fileIcon(dir.filePath("other.txt"), 16);
    EXPECT_EQ(a.size(), QSize(16, 16));
    EXPECT_EQ(a, b);
    EXPECT_EQ(icons.fileIcon(dir.filePath("other.txt"), 32).size(), QSize(32, 32));
    // The kind a caller shares pictures by is the same type, told without
    // looking at the item (the caller says whether it is a folder).
    for (const Case& c : cases) {
        EXPECT_EQ(icons.iconKind(dir.filePath(c.name), false),
                  platform::ThemeFileIconProvider::typeName(dir.filePath(c.name)))
            << c.name;
    }
    EXPECT_EQ(icons.iconKind(dir.filePath("not-there.txt"), false), QStringLiteral("text/plain"));
    EXPECT_EQ(icons.iconKind(dir.path(), true), QStringLiteral("inode/directory"));
}

// Writes that belong together sync each folder once, when their group
// commits; outside a group every write syncs its own folder.
TEST(SyncGroup, GathersFolderAndFileSyncsIntoOneCommit) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("a") && QDir(dir.path()).mkpath("b"));
    EXPECT_EQ(platform::syncGroup::current(), nullptr);
    {
        platform::syncGroup outer;
        EXPECT_EQ(platform::syncGroup::current(), &outer);
        ASSERT_TRUE(platform::writeFileAtomic(dir.filePath("a/1"), "one"));
        ASSERT_TRUE(platform::writeFileAtomic(dir.filePath("a/2"), "two"));
        {
            platform::syncGroup inner;
            EXPECT_EQ(platform::syncGroup::current(), &inner);
            ASSERT_TRUE(platform::writeFileAtomic(dir.filePath("b/3"), "three"));
            testutil::writeFile(dir.filePath("b/bundle"), "data");
            inner.addFile(dir.filePath("b/bundle"));
            EXPECT_TRUE(inner.commit());
            EXPECT_EQ(inner.lastSyncs(), 0);  // handed to the outer group
        }
        EXPECT_EQ(platform::syncGroup::current(), &outer);
        // The files are in place at once; only their syncs wait.
        EXPECT_EQ(testutil::readFile(dir.filePath("a/2")), QByteArray("two"));
        EXPECT_TRUE(outer.commit());
        EXPECT_EQ(outer.lastSyncs(), 6);  // files 1, 2, 3 and the bundle, folders a and b
        EXPECT_TRUE(outer.commit());
        EXPECT_EQ(outer.lastSyncs(), 0);  // nothing left
        // A file deleted after it was written has nothing left to sync; one
        // that can't be opened (here a path through a file) fails the commit.
        ASSERT_TRUE(platform::writeFileAtomic(dir.filePath("a/gone"), "soon deleted"));
        ASSERT_TRUE(QFile::remove(dir.filePath("a/gone")));
        EXPECT_TRUE(outer.commit());
        outer.addFile(dir.filePath("a/1/inside"));
        EXPECT_FALSE(outer.commit()) << "a file that can't be synced fails the commit";
    }
    EXPECT_EQ(platform::syncGroup::current(), nullptr);
    EXPECT_TRUE(platform::syncFolder(dir.path()));
    EXPECT_FALSE(platform::syncFolder(dir.filePath("missing")));
}

// Groups handed to a committer are synced off the calling thread and told
// back on the event loop; groups handed over together share batches.
TEST(SyncCommitter, SyncsOffTheLoopAndAnswersOnIt) {
    QTemporaryDir dir;
    platform::syncCommitter committer;
    QThread* loop = QThread::currentThread();
    std::vector<int> results(4, -1);
    bool onLoop = true;
    for (int i = 0; i < 4; ++i) {
        platform::syncGroup group;
        ASSERT_TRUE(platform::writeFileAtomic(dir.filePath(QString("m%1").arg(i)), "message"));
        if (i == 3) group.addFile(dir.filePath("m0/inside"));  // not a folder: can't be opened
        group.commitWith(&committer, [&, i](bool durable) {
            results[size_t(i)] = durable ? 1 : 0;
            onLoop = onLoop && QThread::currentThread() == loop;
        });
        EXPECT_EQ(results[size_t(i)], -1) << "told later, not from inside the commit";
    }
    ASSERT_TRUE(testutil::waitFor([&] { return results[3] != -1 && results[2] != -1; }));
    testutil::pumpEvents();
    EXPECT_TRUE(onLoop);
    // A batch that could not sync one of its files fails every group in it.
    EXPECT_EQ(results[3], 0);
    EXPECT_GE(committer.batches(), 1);
    EXPECT_LE(committer.batches(), 4);
    // Without a committer the group commits at once.
    platform::syncGroup group;
    ASSERT_TRUE(platform::writeFileAtomic(dir.filePath("now"), "x"));
    int told = -1;
    group.commitWith(nullptr, [&](bool durable) { told = durable ? 1 : 0; });
    EXPECT_EQ(told, 1);
    EXPECT_EQ(group.lastSyncs(), 2);
}

// Groups handed over in one turn of the loop are synced in one round, the
// folders after the files; what runs at once for each group runs off the
// loop, before its done call, which comes on the loop.
TEST(SyncCommitter, GroupsOfOneTurnShareARoundAndRunTheirFirstPartOffTheLoop) {
    QTemporaryDir dir;
    platform::syncCommitter committer;
    QThread* loop = QThread::currentThread();
    std::atomic<int> offLoop{0};
    std::vector<int> order;  // on the loop: the index of each done call
    std::vector<char> atOnceFirst(3, 0);
    std::vector<std::atomic<bool>> ranAtOnce(3);
    for (int i = 0; i < 3; ++i) {
        platform::syncGroup group;
        ASSERT_TRUE(platform::writeFileAtomic(dir.filePath(QString("m%1").arg(i)), "message"));
        group.commitWith(
            &committer,
            [&, i](bool durable) {
                EXPECT_TRUE(durable);
                EXPECT_EQ(QThread::currentThread(), loop);
                atOnceFirst[size_t(i)] = ranAtOnce[size_t(i)].load() ? 1 : 0;
                order.push_back(i);
            },
            [&, i](bool durable) {
                EXPECT_TRUE(durable);
                if (QThread::currentThread() != loop) ++offLoop;
                ranAtOnce[size_t(i)] = true;
            });
    }
    ASSERT_TRUE(testutil::waitFor([&] { return order.size() == 3; }));
    EXPECT_EQ(committer.batches(), 1);
    EXPECT_EQ(offLoop.load(), 3);
    EXPECT_EQ(atOnceFirst, std::vector<char>(3, 1));
    EXPECT_EQ(order, std::vector<int>({0, 1, 2}));
}

// A round with more files than the committer keeps threads for syncs them
// all and fails when any one of them can't be synced, wherever it stands;
// the next round goes through again.
TEST(SyncCommitter, RoundsLargerThanItsThreadsAreWholeAndChecked) {
    QTemporaryDir dir;
    platform::syncCommitter committer;
    const int missingAt[] = {-1, 0, 20, 39, -1};
    testutil::writeFile(dir.filePath("plain"), "a file, not a folder");
    for (const int missing : missingAt) {
        SCOPED_TRACE(missing);
        QStringList files;
        for (int i = 0; i < 40; ++i) {
            // The one that can't be synced is a path through a file.
            files << dir.filePath(QString(i == missing ? "plain/f%1" : "f%1").arg(i));
            if (i != missing) testutil::writeFile(files.back(), "x");
        }
        int told = -1;
        committer.commit(files, {dir.path()}, [&](bool durable) { told = durable ? 1 : 0; });
        ASSERT_TRUE(testutil::waitFor([&] { return told != -1; }));
        EXPECT_EQ(told, missing < 0 ? 1 : 0);
        for (const QString& f : files) QFile::remove(f);
    }
}

// While it is written a file has no name, or (where the file system can't
// make a file without one) a recognisable temporary name beside its target; a
// replacement keeps the old file's mode, and nothing else is left in the
// folder afterwards, whether the write went through or was abandoned.
TEST(AtomicWrite, LeavesNothingBesideTheTargetAndKeepsAReplacedFilesMode) {
    QTemporaryDir dir;
    const QString path = dir.filePath("record");
    ASSERT_TRUE(platform::writeFileAtomic(path, "one"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    for (const bool goThrough : {false, true}) {
        SCOPED_TRACE(goThrough ? "written" : "abandoned");
        QStringList during;
        {
            platform::ScopedAtomicWriteHook hook([&](const QString&) {
                during = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
                return goThrough;
            });
            EXPECT_EQ(platform::writeFileAtomic(path, "two"), goThrough);
        }
        ASSERT_TRUE(during.removeAll("record") == 1);
        ASSERT_LE(during.size(), 1);
        if (!during.isEmpty()) {
            EXPECT_TRUE(during.front().startsWith(".record.kvtmp-")) << during.front().toStdString();
        }
        EXPECT_EQ(testutil::readFile(path), QByteArray(goThrough ? "two" : "one"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"record"});
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(int(st.st_mode & 0777), 0640);
    // A new file takes its name and its mode too.
    ASSERT_TRUE(platform::writePrivateFileAtomic(dir.filePath("new"), "n"));
    EXPECT_EQ(testutil::readFile(dir.filePath("new")), QByteArray("n"));
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath("new")).constData(), &st), 0);
    EXPECT_EQ(int(st.st_mode & 0777), 0600);
}

// Inside a group a replacement is swapped into place: readers see the new
// file at once, whole, with the old file's mode, and nothing is left beside
// it; an abandoned one leaves the old file. The group's commit then syncs it.
TEST(AtomicWrite, AReplacementInAGroupIsWholeAtOnceAndLeavesNothingBeside) {
    QTemporaryDir dir;
    const QString path = dir.filePath("record");
    ASSERT_TRUE(platform::writeFileAtomic(path, "one"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    const QByteArray longer(3000, 'x');
    for (const bool goThrough : {false, true}) {
        SCOPED_TRACE(goThrough ? "written" : "abandoned");
        platform::syncGroup group;
        {
            platform::ScopedAtomicWriteHook hook([&](const QString&) { return goThrough; });
            EXPECT_EQ(platform::writeFileAtomic(path, longer), goThrough);
        }
        EXPECT_EQ(testutil::readFile(path), goThrough ? longer : QByteArray("one"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"record"});
        EXPECT_TRUE(group.commit());
        EXPECT_EQ(group.lastSyncs(), goThrough ? 2 : 0);
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(int(st.st_mode & 0777), 0640);
}

namespace {
ino_t inodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}
QStringList hiddenIn(const QString& folder) {
    return QDir(folder).entryList({".*"}, QDir::Files | QDir::Hidden | QDir::System);
}
}  // namespace

// With spares, replacements take turns between two files: none is made or
// deleted after the first, each is whole at once (cut to the new length),
// inside a group or not, and the kept file is a hidden temporary that the
// spares delete when they go.
TEST(SpareFiles, ReplacementsTakeTurnsBetweenTwoFilesAndLeaveOneKept) {
    QTemporaryDir dir;
    const QString path = dir.filePath("record");
    auto spares = std::make_unique<platform::spareFiles>();
    ASSERT_TRUE(platform::writePrivateFileAtomic(path, QByteArray(5000, 'a'), nullptr, spares.get()));
    EXPECT_EQ(spares->kept(), 0);  // a new file takes no spare and leaves none
    const ino_t first = inodeOf(path);
    const QByteArray texts[] = {"second, shorter", QByteArray(3000, 'c'), "4", ""};
    QSet<ino_t> seen{first};
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.left(20).toStdString());
        std::optional<platform::syncGroup> group;
        if (text.size() % 2) group.emplace();
        ASSERT_TRUE(platform::writePrivateFileAtomic(path, text, nullptr, spares.get()));
        EXPECT_EQ(testutil::readFile(path), text);
        if (group) {
            EXPECT_TRUE(group->commit());
        }
        seen.insert(inodeOf(path));
        EXPECT_EQ(spares->kept(), 1);
        const QStringList kept = hiddenIn(dir.path());
        ASSERT_EQ(kept.size(), 1);
        EXPECT_TRUE(platform::isAtomicWriteTemporary(kept.front())) << kept.front().toStdString();
        EXPECT_EQ(platform::fileio::permissions(dir.filePath(kept.front())), 0600);
    }
    EXPECT_EQ(seen.size(), 2);
    spares.reset();
    EXPECT_EQ(hiddenIn(dir.path()), QStringList());
}

// A kept file that is gone, or is no longer a plain file of its own, is not
// written into: the replacement goes through a new file, and a file the
// kept name now leads to is untouched. An abandoned write leaves the old
// file. No more are kept than allowed.
TEST(SpareFiles, AKeptFileThatChangedIsLeftOutAndTheKeepingIsBounded) {
    QTemporaryDir dir;
    const QString path = dir.filePath("record");
    const QString other = dir.filePath("other");
    ASSERT_TRUE(platform::writeFileAtomic(other, "not to be touched"));
    enum class change { deleted, linked, symlink };
    for (const change c : {change::deleted, change::linked, change::symlink}) {
        SCOPED_TRACE(int(c));
        platform::spareFiles spares;
        ASSERT_TRUE(platform::writePrivateFileAtomic(path, "one", nullptr, &spares));
        ASSERT_TRUE(platform::writePrivateFileAtomic(path, "two", nullptr, &spares));
        const QStringList kept = hiddenIn(dir.path());
        ASSERT_EQ(kept.size(), 1);
        const QByteArray spare = QFile::encodeName(dir.filePath(kept.front()));
        ASSERT_EQ(::unlink(spare.constData()), 0);
        if (c == change::linked) {
            ASSERT_EQ(::link(QFile::encodeName(other).constData(), spare.constData()), 0);
        } else if (c == change::symlink) {
            ASSERT_EQ(::symlink(QFile::encodeName(other).constData(), spare.constData()), 0);
        }
        ASSERT_TRUE(platform::writePrivateFileAtomic(path, "three", nullptr, &spares));
        EXPECT_EQ(testutil::readFile(path), QByteArray("three"));
        EXPECT_EQ(testutil::readFile(other), QByteArray("not to be touched"));
        {
            platform::ScopedAtomicWriteHook hook([](const QString&) { return false; });
            EXPECT_FALSE(platform::writePrivateFileAtomic(path, "abandoned", nullptr, &spares));
        }
        EXPECT_EQ(testutil::readFile(path), QByteArray("three"));
        if (c != change::deleted) {
            ASSERT_EQ(::unlink(spare.constData()), 0);
        }
        ASSERT_TRUE(platform::writePrivateFileAtomic(path, "four", nullptr, &spares));
        EXPECT_EQ(hiddenIn(dir.path()).size(), spares.kept());
    }
    EXPECT_EQ(hiddenIn(dir.path()), QStringList());

    platform::spareFiles two(2);
    const QByteArray folder = QFile::encodeName(dir.path());
    for (const char* name : {".a.kvtmp-AAAAAA", ".b.kvtmp-BBBBBB", ".c.kvtmp-CCCCCC"}) {
        ASSERT_TRUE(platform::writeFileAtomic(dir.filePath(name), "x"));
        two.give(folder, QFile::encodeName(dir.filePath(name)));
    }
    EXPECT_EQ(two.kept(), 2);
    EXPECT_FALSE(QFile::exists(dir.filePath(".c.kvtmp-CCCCCC")));
    EXPECT_TRUE(two.take("/elsewhere").isEmpty());
    EXPECT_EQ(two.take(folder), QFile::encodeName(dir.filePath(".b.kvtmp-BBBBBB")));
}

// A deleted file is cut to its first byte and kept, and a new file is
// written into it;
// only plain files with one name are kept, and no more than allowed.
TEST(SpareFiles, ADeletedFileIsEmptiedAndKeptForTheNextNewFile) {
    QTemporaryDir dir;
    platform::spareFiles spares(2);
    const QString gone = dir.filePath("gone");
    ASSERT_TRUE(platform::writePrivateFileAtomic(gone, "a private message", nullptr, &spares));
    const ino_t inode = inodeOf(gone);
    ASSERT_TRUE(spares.retire(gone));
    EXPECT_FALSE(QFile::exists(gone));
    const QStringList kept = hiddenIn(dir.path());
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(platform::isAtomicWriteTemporary(kept.front()));
    EXPECT_EQ(testutil::readFile(dir.filePath(kept.front())), QByteArray("a"));  // the first byte only

    const QString next = dir.filePath("next");
    ASSERT_TRUE(platform::writePrivateFileAtomic(next, "the next one", nullptr, &spares));
    EXPECT_EQ(testutil::readFile(next), QByteArray("the next one"));
    EXPECT_EQ(inodeOf(next), inode);
    EXPECT_EQ(platform::fileio::permissions(next), 0600);
    EXPECT_EQ(spares.kept(), 0);
    EXPECT_EQ(hiddenIn(dir.path()), QStringList());

    // Not kept: a folder, a file with a second name, and one over the bound.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    EXPECT_FALSE(spares.retire(dir.filePath("folder")));
    ASSERT_EQ(::link(QFile::encodeName(next).constData(), QFile::encodeName(dir.filePath("second")).constData()), 0);
    EXPECT_FALSE(spares.retire(next));
    EXPECT_EQ(testutil::readFile(next), QByteArray("the next one"));
    for (const char* name : {"x", "y", "z"}) ASSERT_TRUE(platform::writeFileAtomic(dir.filePath(name), name));
    EXPECT_TRUE(spares.retire(dir.filePath("x")));
    EXPECT_TRUE(spares.retire(dir.filePath("y")));
    EXPECT_FALSE(spares.retire(dir.filePath("z")));
    EXPECT_TRUE(QFile::exists(dir.filePath("z")));
    EXPECT_FALSE(spares.retire(dir.filePath("no such file")));
}

// One look at an item answers for the item itself and, through a link, for
// what it points at.
TEST(ItemFacts, FilesFoldersAndLinks) {
    QTemporaryDir dir;
    testutil::writeFile(dir.filePath("file"), "12345");
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("file")).constData(), 0640), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    ASSERT_EQ(::symlink("file", QFile::encodeName(dir.filePath("to-file")).constData()), 0);
    ASSERT_EQ(::symlink("folder", QFile::encodeName(dir.filePath("to-folder")).constData()), 0);
    ASSERT_EQ(::symlink("gone", QFile::encodeName(dir.filePath("dangling")).constData()), 0);
    struct Case {
        const char* name;
        bool present, isLink, reachable, isFolder, leadsToFolder, isFile;
        int64_t size;
    } cases[] = {
        {"file", true, false, true, false, false, true, 5},
        {"folder", true, false, true, true, true, false, 0},
        {"to-file", true, true, true, false, false, true, 5},
        {"to-folder", true, true, true, false, true, false, 0},
        {"dangling", true, true, false, false, false, false, 0},
        {"missing", false, false, false, false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::fileio::ItemFacts f = platform::fileio::itemFacts(dir.filePath(c.name));
        EXPECT_EQ(f.present, c.present);
        EXPECT_EQ(f.isLink, c.isLink);
        EXPECT_EQ(f.reachable, c.reachable);
        EXPECT_EQ(f.isFolder, c.isFolder);
        EXPECT_EQ(f.leadsToFolder, c.leadsToFolder);
        EXPECT_EQ(f.isFile, c.isFile);
        EXPECT_EQ(f.size, c.size);
    }
    const platform::fileio::ItemFacts file = platform::fileio::itemFacts(dir.filePath("file"));
    EXPECT_EQ(file.permissions, 0640);
    EXPECT_EQ(file.modified, platform::fileio::modificationTime(dir.filePath("file")));
    EXPECT_EQ(file.created, platform::fileio::creationTime(dir.filePath("file")));
}

// A folder is held by one holder at a time, and free again once it lets go.
TEST(FolderLock, OneHolderAtATime) {
    QTemporaryDir dir;
    {
        platform::folderLock first(dir.path(), QStringLiteral(".lock"));
        EXPECT_TRUE(first.held());
        platform::folderLock second(dir.path(), QStringLiteral(".lock"));
        EXPECT_FALSE(second.held());
        EXPECT_TRUE(second.takenElsewhere());
    }
    platform::folderLock after(dir.path(), QStringLiteral(".lock"));
    EXPECT_TRUE(after.held());
    platform::folderLock nowhere(dir.filePath(QStringLiteral("missing")), QStringLiteral(".lock"));
    EXPECT_FALSE(nowhere.held());
    EXPECT_FALSE(nowhere.takenElsewhere());
}

// The instance socket's folder is the session's runtime folder when it is
// private, else a private folder of the user's own: never one another
// account may enter.
TEST(FolderLock, PrivateRuntimeFolder) {
    QTemporaryDir dir;
    const QString runtime = dir.filePath(QStringLiteral("run"));
    const QString cache = dir.filePath(QStringLiteral("cache"));
    QDir().mkpath(runtime);
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR"), oldCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    struct {
        const char* name;
        int runtimeMode;  // -1: unset
        QString expected;
    } const cases[] = {
        {"private runtime folder", 0700, runtime},
        {"runtime folder others may enter", 0755, cache + "/kavimo"},
        {"no runtime folder", -1, cache + "/kavimo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.runtimeMode < 0) {
            qunsetenv("XDG_RUNTIME_DIR");
        } else {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
            platform::fileio::setPermissions(runtime, c.runtimeMode);
        }
        EXPECT_EQ(platform::privateRuntimeFolder(), c.expected);
        EXPECT_EQ(platform::fileio::permissions(c.expected), 0700);
    }
    for (const auto& [name, old] : {std::pair{"XDG_RUNTIME_DIR", oldRuntime}, std::pair{"XDG_CACHE_HOME", oldCache}}) {
        if (old.isNull()) qunsetenv(name);
        else qputenv(name, old);
    }
}

// The committer's way of syncing a batch: each way in turn until both have
// been timed, then the faster, the other tried now and then; never the whole
// file system while much is waiting for the disk.
TEST(SyncWayChooser, TakesTheFasterWayAndTriesTheOtherNowAndThen) {
    using way = platform::syncWayChooser::way;
    using us = std::chrono::microseconds;
    constexpr int64_t quiet = 1 << 20;
    struct Case {
        const char* name;
        int64_t dirty;
        us each, whole;
        int wholeOf64;  // batches of the whole way among 64 after the warm-up
    };
    const int every = platform::syncWayChooser::kTryOtherEvery;
    const Case cases[] = {
        {"whole faster", quiet, us(9000), us(3000), 64 - 64 / every},
        {"each faster", quiet, us(3000), us(9000), 64 / every},
        {"much waiting", platform::syncWayChooser::kMostDirtyBytes + 1, us(9000), us(3000), 0},
        {"waiting unknown", -1, us(9000), us(3000), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::syncWayChooser chooser;
        auto batch = [&] {
            const way w = chooser.choose(c.dirty);
            chooser.took(w, w == way::eachFile ? c.each : c.whole);
            return w;
        };
        std::vector<way> warmUp;
        for (int i = 0; i < 2 * platform::syncWayChooser::kWarmUp; ++i) warmUp.push_back(batch());
        if (c.dirty >= 0 && c.dirty <= platform::syncWayChooser::kMostDirtyBytes) {
            for (size_t i = 0; i < warmUp.size(); ++i)
                EXPECT_EQ(warmUp[i], i % 2 ? way::wholeFileSystem : way::eachFile) << i;
        }
        int whole = 0;
        for (int i = 0; i < 64; ++i) whole += batch() == way::wholeFileSystem;
        EXPECT_EQ(whole, c.wholeOf64);
    }
}

// A way that has become slow (another program's writes behind each syncfs,
// say) gives way to the other once most of its last batches are slow.
TEST(SyncWayChooser, LeavesAWayThatHasBecomeSlow) {
    using way = platform::syncWayChooser::way;
    using us = std::chrono::microseconds;
    platform::syncWayChooser chooser;
    us wholeTakes(3000);
    const us eachTakes(6000);
    auto batch = [&] {
        const way w = chooser.choose(0);
        chooser.took(w, w == way::eachFile ? eachTakes : wholeTakes);
        return w;
    };
    for (int i = 0; i < 40; ++i) batch();
    ASSERT_EQ(batch(), way::wholeFileSystem);
    wholeTakes = us(30000);
    int untilEach = 0;
    while (batch() == way::wholeFileSystem && untilEach < 100) ++untilEach;
    EXPECT_LT(untilEach, 10);
    // From then on the slow way is only tried now and then.
    int whole = 0;
    for (int i = 0; i < platform::syncWayChooser::kTryOtherEvery; ++i) whole += batch() == way::wholeFileSystem;
    EXPECT_LE(whole, 1);
    EXPECT_GE(platform::bytesWaitingForDisk(), 0);
}

// One slow batch (the first syncfs, which writes what other programs left
// unwritten) doesn't turn the chooser away from the faster way.
TEST(SyncWayChooser, OneSlowBatchDoesNotDecide) {
    using way = platform::syncWayChooser::way;
    using us = std::chrono::microseconds;
    for (const int slowAt : {0, 1, 3}) {
        SCOPED_TRACE(slowAt);
        platform::syncWayChooser chooser;
        int wholeBatches = 0;
        for (int i = 0; i < 2 * platform::syncWayChooser::kWarmUp; ++i) {
            const way w = chooser.choose(0);
            const bool slow = w == way::wholeFileSystem && wholeBatches++ == slowAt;
            chooser.took(w, w == way::eachFile ? us(8000) : slow ? us(60000) : us(3000));
        }
        EXPECT_EQ(chooser.choose(0), way::wholeFileSystem);
    }
}

// Batches synced the whole file system's way hold what the file-by-file
// way holds: a file deleted before its batch is passed over (its folder's
// sync makes the deletion last), a path that can't be synced fails the
// batch, and the next batch goes through again.
TEST(SyncCommitter, EitherWayPassesOverDeletedFilesAndFailsOnesThatCantBeSynced) {
    QTemporaryDir dir;
    platform::syncCommitter committer([] { return int64_t(0); });
    testutil::writeFile(dir.filePath("plain"), "a file, not a folder");
    // Enough batches for both ways to have taken each kind.
    for (int round = 0; round < 2 * platform::syncWayChooser::kWarmUp + 2; ++round) {
        SCOPED_TRACE(round);
        for (const int kind : {0, 1, 2}) {
            const QString file = dir.filePath(kind == 2 ? "plain/f" : QString("f%1").arg(round));
            if (kind != 2) testutil::writeFile(file, "x");
            if (kind == 1) QFile::remove(file);
            int told = -1;
            committer.commit({file}, {dir.path()}, [&](bool durable) { told = durable ? 1 : 0; });
            ASSERT_TRUE(testutil::waitFor([&] { return told != -1; }));
            EXPECT_EQ(told, kind == 2 ? 0 : 1) << kind;
        }
    }
}
