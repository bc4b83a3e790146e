/*
 * Checks the stores for deleted names and private notes against real files in a temporary folder,
 * comparing the exact bytes as well as the values read back. A store reads its file when it is
 * constructed and writes it on a change, so a second store on the same path plays the part of a
 * restart. To see whether a call writes, the tests remove the file first and look whether it comes
 * back. The clock is a fake one, which lets times be compared exactly.
 */
#include "node/namestores.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "common/testutil.h"
#include "node/rldestinationlist.h"
#include "platform/clock.h"

namespace {
// The fixture opens no store itself, because some tests must prepare the file first or open it
// twice.
class NameStoresTest : public ::testing::Test {
protected:
    QString deleted() const { return dir.filePath("deleted names"); }
    QString notes() const { return dir.filePath("notes"); }
    platform::ScopedFakeClock clock;
    QTemporaryDir dir;
};
}  // namespace

TEST_F(NameStoresTest, DeletionKeepsTheLatestTimeAndWritesOnlyOnChange) {
    CoreDeletedNames d(deleted());
    EXPECT_FALSE(QFileInfo::exists(deleted()));  // nothing written until the first change
    EXPECT_TRUE(d.addName("Ann", 100));
    EXPECT_TRUE(d.addName("Ann", 200));
    EXPECT_EQ(d.deletionTime("ann"), 200);
    // An entry is the name on one line and "f" with the time on the next. The name keeps its
    // spelling here, although it was looked up as "ann" above.
    EXPECT_EQ(testutil::readFile(deleted()), QByteArray("Ann\r\nf200\r\n"));

    QFile::remove(deleted());
    EXPECT_TRUE(d.addName("Ann", 150));  // earlier: kept at 200, nothing written
    EXPECT_EQ(d.deletionTime("Ann"), 200);
    d.removeName("Nobody");
    EXPECT_FALSE(QFileInfo::exists(deleted()));

    const double now = platform::theClock().totalSeconds();
    EXPECT_TRUE(d.addName("Bob", now + 86400));  // a future time is taken as now
    EXPECT_EQ(d.deletionTime("Bob"), now);
    d.removeName("ANN");
    // The time is written in whole seconds, so reading it back equal to now relies on the fake
    // clock standing at a whole second.
    EXPECT_EQ(testutil::readFile(deleted()), ("Bob\r\nf" + QString::number(now, 'f', 0) + "\r\n").toUtf8());

    CoreDeletedNames again(deleted());
    EXPECT_EQ(again.len(), 1);
    EXPECT_EQ(again.deletionTime("bob"), now);
    EXPECT_EQ(QFile(deleted()).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());
}

TEST_F(NameStoresTest, NotesReadBackUnchangedAfterARestart) {
    // The note mixes a line break, single and double backslashes, a backslash followed by the
    // letter n, a tab, and a carriage return and a line feed each on its own.
    const QString note = "call back\r\nC:\\temp\\\\x\\n and a\ttab\rlone\n";
    {
        corePrivateNotes n(notes());
        EXPECT_TRUE(n.writeNote("Ann", note));
        EXPECT_TRUE(n.writeNote("Bob", ""));
        n.deleteName("Nobody");
    }
    // A carriage return with line feed ends a line of the file, so inside a note the pair is
    // stored as backslash and n. Backslashes are doubled, which keeps a typed "\n" apart from a
    // stored line break. The tab and the lone characters stay as they are.
    EXPECT_EQ(testutil::visible(testutil::readFile(notes())),
              testutil::visible("Ann\r\nscall back\\nC:\\\\temp\\\\\\\\x\\\\n and a\ttab\rlone\n\r\nBob\r\ns\r\n"));
    corePrivateNotes n(notes());
    EXPECT_EQ(n.note("ann"), note);
    // An empty note still counts as a note: the name stays defined and its line holds just the
    // "s".
    EXPECT_TRUE(n.defined("Bob"));
    EXPECT_EQ(n.note("Bob"), "");
    QFile::remove(notes());
    n.deleteName("Nobody");
    EXPECT_FALSE(QFileInfo::exists(notes()));
    n.deleteName("Ann");
    EXPECT_EQ(testutil::readFile(notes()), QByteArray("Bob\r\ns\r\n"));
}

TEST_F(NameStoresTest, AWorldWritableFileIsMadePrivateOnSave) {
    testutil::writeFile(deleted(), "Old\r\nf5\r\n");
    QFile(deleted()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther |
                                    QFileDevice::WriteOther | QFileDevice::ReadGroup | QFileDevice::WriteGroup);
    CoreDeletedNames d(deleted());
    EXPECT_EQ(d.deletionTime("Old"), 5);
    // Opening the store and reading from it come first; it is this change that makes it save and
    // so tighten the permissions.
    d.addName("New", 7);
    EXPECT_EQ(QFile(deleted()).permissions() &
                  (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup | QFileDevice::WriteGroup),
              QFileDevice::Permissions());
}

TEST(nodeFiles, TheUsersOwnFolders) {
    QTemporaryDir home;
    const QByteArray old = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    EXPECT_EQ(nodeFiles::destinationListFile(), home.path() + "/Kavimo 5 users");
    EXPECT_EQ(nodeFiles::deletedNamesFile(), home.path() + "/Kavimo 5/Data/deleted names");
    EXPECT_EQ(nodeFiles::privateNotesFile(), home.path() + "/Kavimo 5/Data/notes");
    // The variable belongs to the whole process, so later tests would see the temporary folder. A
    // null value means it was not set at all, which differs from being set to nothing.
    if (old.isNull()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", old);
}
