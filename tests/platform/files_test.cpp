#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
