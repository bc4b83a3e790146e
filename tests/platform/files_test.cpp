#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "common/testutil.h"
#include "platform/files.h"

TEST(AtomicWrite, ReplacesWholeOrLeavesOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("store");
    QString err;
    ASSERT_TRUE(platform::writeFileAtomic(path, "old", &err)) << err.toStdString();
    EXPECT_EQ(testutil::readFile(path), QByteArray("old"));

    platform::setAtomicWriteInterruptHook([](const QString&) { return false; });
    EXPECT_FALSE(platform::writeFileAtomic(path, "new", &err));
    platform::setAtomicWriteInterruptHook(nullptr);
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
    };
    for (const auto& c : cases) EXPECT_EQ(platform::isAtomicWriteTemporary(c.name), c.temp) << c.name.toStdString();

    QTemporaryDir dir;
    testutil::writeFile(dir.filePath(".x.kvtmp-abcdef"), "t");
    testutil::writeFile(dir.filePath("x"), "keep");
    platform::removeAtomicWriteLeftovers(dir.path());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"x"});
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
