// The word list, its letter index and the user words.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/testutil.h"
#include "editing/spellerstuff.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

// Writes the words, one per LF line, into "dictionary" in dir.
void writeList(const QTemporaryDir& dir, const QStringList& words) {
    // An empty list has to give a file of no bytes; joining and adding the LF would leave one
    // blank line.
    testutil::writeFile(dir.filePath("dictionary"),
                        words.isEmpty() ? QByteArray() : (words.join('\n') + '\n').toUtf8());
}

QStringList fileLines(const QString& path) {
    QString text = QString::fromUtf8(testutil::readFile(path));
    QStringList lines = text.split('\n');
    // Splitting after the final LF yields an empty last item. Without it the lines compare equal
    // to the words, and an empty file gives an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// The keys come in the order in which the words were added, each in the spelling it was added
// with.
QStringList userKeys(const SpellerStuff& s) {
    QStringList keys;
    for (const auto& e : s.gWordUser) keys << e.key;
    return keys;
}

}  // namespace

// Slot 0 of the list is a blank entry and the words start at slot 1, so 28 words need 29 slots.
// The index has an entry for the start, one for each letter A to Z, and a last one holding the
// list's length.
TEST(SpellerStuff, EveryLetterGivesA28EntryIndexEndingAtTheLength) {
    QTemporaryDir dir;
    QStringList words;
    for (char c = 'a'; c <= 'z'; ++c) {
        words << QString(QChar(c)) + "at";
        // "Bob" and "Zob" show that a capitalised word counts towards the same letter as its
        // lower-case neighbours.
        if (c == 'b' || c == 'z') words << QString(QChar(c)).toUpper() + "ob";
    }
    writeList(dir, words);
    SpellerStuff s;
    s.spellerLoadDictionary(dir.filePath("dictionary"));
    ASSERT_EQ(s.gWordListLength, 28);
    ASSERT_EQ(s.gWordList.size(), 29u);
    EXPECT_EQ(s.gWordList[0], "");
    std::vector<int> expected{0, 1, 2};
    int slot = 4;  // "bat", "Bob" at 2, 3
    // "cat" is at slot 4 and each later letter adds one word, so "zat" lands at 27 and "Zob" fills
    // slot 28.
    for (char c = 'c'; c <= 'z'; ++c) expected.push_back(slot++);
    expected.push_back(28);
    EXPECT_EQ(s.gWordListLetterIndex, expected);
    EXPECT_TRUE(s.spellerIsLoaded());
}

TEST(SpellerStuff, ALetterWithoutWordsGetsAnEmptySection) {
    QTemporaryDir dir;
    // No word begins with Q, nor with Y or Z.
    writeList(dir, {"apple", "bee", "cat", "dog", "egg", "fig", "gum", "hat", "ink", "jam", "kit",  "lid",
                    "mop",   "nut", "owl", "pen", "rag", "sun", "tip", "urn", "van", "wax", "xenon"});
    SpellerStuff s;
    s.spellerLoadDictionary(dir.filePath("dictionary"));
    ASSERT_EQ(s.gWordListLength, 23);
    const auto& idx = s.gWordListLetterIndex;
    ASSERT_EQ(idx.size(), 28u);
    EXPECT_EQ(idx[16], 16);  // P: "pen"
    // Q and R share slot 17, so the stretch from Q's entry to R's is empty.
    EXPECT_EQ(idx[17], 17);  // Q: empty, where "rag" begins
    EXPECT_EQ(idx[18], 17);  // R: "rag"
    EXPECT_EQ(idx[24], 23);  // X: "xenon"
    // With no later word to point at, Y and Z get the length plus one. The last entry remains the
    // length, 23, so the index steps down at its end and cannot be assumed to ascend throughout.
    EXPECT_EQ(idx[25], 24);  // Y and Z: past the end
    EXPECT_EQ(idx[26], 24);
    EXPECT_EQ(idx[27], 23);
}

TEST(SpellerStuff, AnEmptyOrMissingListLeavesTheCheckerOff) {
    QTemporaryDir dir;
    writeList(dir, {});
    SpellerStuff s;
    s.spellerLoadDictionary(dir.filePath("dictionary"));
    EXPECT_EQ(s.gWordListLength, 0);
    EXPECT_FALSE(s.spellerIsLoaded());
    SpellerStuff t;
    // The colour is taken even though neither folder exists; only the checking stays off.
    t.spellerInitGlobal(dir.filePath("no such folder"), dir.filePath("nor this"), QColor(1, 2, 3));
    EXPECT_FALSE(t.spellerIsLoaded());
    EXPECT_EQ(t.gIncorrectColor, QColor(1, 2, 3));
}

TEST(SpellerStuff, LinesEndInCrLfOrCrLf) {
    struct Case {
        QByteArray bytes;
        QStringList words;
    };
    // A CRLF is one line end and not two, so it yields no blank line between words. A last line
    // without an end still counts, and empty input has no lines at all.
    const std::vector<Case> cases{
        {"a\nb\nc\n", {"a", "b", "c"}},
        {"a\rb\rc", {"a", "b", "c"}},
        {"a\r\nb\r\nc\r\n", {"a", "b", "c"}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SpellerStuff::WordFileReader r(c.bytes);
        QStringList got;
        while (!r.atEnd()) got << r.readLine();
        EXPECT_EQ(got, c.words) << testutil::visible(c.bytes).toStdString();
    }
}

TEST(SpellerStuff, AFileIsReadInPiecesWithLineEndsAcrossTheirBorders) {
    QTemporaryDir dir;
    // A CRLF split by the first piece's end, then lines ending every way.
    QByteArray bytes = QByteArray(65535, 'a') + "\r\n";
    // The 65535 letters make the CR byte number 65536, and the LF opens the next piece. A reader
    // that forgot the CR at the border would report an extra empty line here.
    QStringList expected{QString(65535, 'a')};
    const char* ends[] = {"\n", "\r", "\r\n"};
    // These lines add about 280,000 bytes, enough to cross several more borders, with the three
    // line ends taking turns.
    for (int i = 0; i < 40000; ++i) {
        const QString w = QString("w%1").arg(i);
        bytes += w.toUtf8() + ends[i % 3];
        expected << w;
    }
    testutil::writeFile(dir.filePath("words"), bytes);
    auto r = SpellerStuff::WordFileReader::open(dir.filePath("words"));
    QStringList got;
    while (!r.atEnd()) got << r.readLine();
    EXPECT_EQ(got.size(), expected.size());
    // Compared as one truth value, so a failure does not print two lists of 40001 strings.
    EXPECT_TRUE(got == expected);
    // A file that cannot be opened reads like an empty one.
    EXPECT_TRUE(SpellerStuff::WordFileReader::open(dir.filePath("none")).atEnd());
}

TEST(SpellerStuff, SmithAndSmithAreOneUserWord) {
    QTemporaryDir dir;
    SpellerStuff s;
    s.spellerInitGlobal(dir.path(), dir.path(), QColor());
    const QString file = dir.filePath("user words");
    EXPECT_EQ(s.userDictionaryFile, file);
    EXPECT_TRUE(s.spellerAddToUser("Smith"));
    EXPECT_TRUE(s.gWordUser.contains("smith"));
    // Adding a word that is already there in another case succeeds, but the first spelling stays,
    // both in the set and in the file.
    EXPECT_TRUE(s.spellerAddToUser("smith"));
    EXPECT_EQ(s.gWordUser.size(), 1);
    EXPECT_EQ(testutil::readFile(file), QByteArray("Smith\n"));
    // The mask leaves out Qt's "User" bits, which repeat the rights of the current user. What
    // remains must be read and write for the owner and nothing for group or others.
    EXPECT_EQ(QFile(file).permissions() & QFileDevice::Permissions(0x7077),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST(SpellerStuff, TheFileHoldsTheSetAfterEachAddAndRemove) {
    QTemporaryDir dir;
    // The file mixes a CRLF with LF ends and holds a word in UTF-8; all three words must load
    // without a stray CR.
    testutil::writeFile(dir.filePath("user words"), "Kavimo\r\nzorp\n\xc3\xa9t\xc3\xa9\n");
    SpellerStuff s;
    s.spellerInitGlobal(dir.path(), dir.path(), QColor());
    EXPECT_EQ(userKeys(s), QStringList({"Kavimo", "zorp", QString::fromUtf8("\xc3\xa9t\xc3\xa9")}));
    s.spellerAddToUser("blorb");
    EXPECT_EQ(fileLines(s.userDictionaryFile), userKeys(s));
    // Removal ignores case too: "ZORP" takes out "zorp", and the others keep their order, with
    // "blorb" still last.
    s.spellerRemoveFromUser("ZORP");
    EXPECT_EQ(fileLines(s.userDictionaryFile), userKeys(s));
    EXPECT_EQ(userKeys(s), QStringList({"Kavimo", QString::fromUtf8("\xc3\xa9t\xc3\xa9"), "blorb"}));
    EXPECT_EQ(testutil::readFile(s.userDictionaryFile).right(6), QByteArray("blorb\n"));
}

TEST(SpellerStuff, AFailedSaveKeepsTheOldFileAndTheWordsInMemory) {
    QTemporaryDir dir;
    SpellerStuff s;
    s.spellerInitGlobal(dir.path(), dir.path(), QColor());
    ASSERT_TRUE(s.spellerAddToUser("first"));
    {
        // While the hook lives, each atomic write is refused. The inner block ends it before the
        // checks below.
        platform::ScopedAtomicWriteHook hook([](const QString&) { return false; });
        EXPECT_FALSE(s.spellerAddToUser("second"));
    }
    // A false result reports only the failed save: the word still counts as correct for this
    // session, and the file keeps its earlier content.
    EXPECT_TRUE(s.gWordUser.contains("second"));
    EXPECT_EQ(testutil::readFile(dir.filePath("user words")), QByteArray("first\n"));
}

TEST(SpellerStuff, AReadOnlyFolderKeepsTheOldFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    QTemporaryDir dir;
    SpellerStuff s;
    s.spellerInitGlobal(dir.path(), dir.path(), QColor());
    ASSERT_TRUE(s.spellerAddToUser("first"));
    // The word file itself stays writable; only creating files in the folder is barred. The save
    // must therefore fail at its new file, before it touches the old one.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(s.spellerAddToUser("second"));
    // The folder must be writable again, or the temporary directory could not delete its contents.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(testutil::readFile(dir.filePath("user words")), QByteArray("first\n"));
}

TEST(SpellerStuff, WithoutADataFolderTheWordsStayInMemory) {
    QTemporaryDir work;
    const QString before = QDir::currentPath();
    // Working inside an empty folder exposes a file name that was wrongly resolved against the
    // current directory: any stray file would show up in the listing below.
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    EXPECT_EQ(SpellerStuff::spellerGetDictionaryFile("user words", ""), QString());
    EXPECT_EQ(SpellerStuff::spellerGetDictionaryFile("user words", work.filePath("gone")), QString());
    SpellerStuff s;
    s.spellerInitGlobal("", "", QColor());
    // Having nowhere to save is not a failure, unlike a refused write, so the call returns true.
    EXPECT_TRUE(s.spellerAddToUser("Kavimo"));
    EXPECT_TRUE(s.gWordUser.contains("kavimo"));
    EXPECT_TRUE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    // The current directory belongs to the whole process, so it is put back for the tests that
    // follow.
    QDir::setCurrent(before);
}

TEST(SpellerStuff, LoadingInSlicesReadsAsEmptyUntilTheEnd) {
    QTemporaryDir dir;
    QStringList words;
    for (char c = 'a'; c <= 'z'; ++c)
        for (int i = 0; i < 400; ++i) words << QString("%1w%2").arg(QChar(c)).arg(i, 4, 10, QChar('0'));
    writeList(dir, words);
    testutil::writeFile(dir.filePath("user words"), "mine\n");
    platform::FakeClock clock;  // time stands still: only the item count ends a slice
    SpellerStuff s;
    bool done = false;
    int turns = 0;
    platform::Task t =
        s.spellerInitGlobalInSlices(dir.path(), dir.path(), QColor(9, 9, 9), clock, [&] { done = true; });
    // The limit on turns makes a load that never finishes fail at the assertion below instead of
    // hanging.
    while (!done && turns < 1000) {
        // Checked before every turn, so a half-read list must never count as loaded.
        EXPECT_FALSE(s.spellerIsLoaded());
        testutil::pumpEvents(1);
        ++turns;
    }
    ASSERT_TRUE(done);
    EXPECT_GE(turns, words.size() / SliceBudget::defaultItems);
    EXPECT_EQ(s.gWordListLength, words.size());
    EXPECT_EQ(s.gWordListLetterIndex.size(), 28u);
    EXPECT_TRUE(s.gWordUser.contains("MINE"));
    EXPECT_EQ(s.gIncorrectColor, QColor(9, 9, 9));
}

TEST(SpellerStuff, TheBuiltListIsSortedPlainAndCoversEveryLetter) {
    SpellerStuff s;
    s.spellerLoadDictionary(QString(KAVIMO_RESOURCES_DIR) + "/dictionary");
    // The count is tied to the built list, so this number has to change along with the dictionary
    // resource.
    ASSERT_EQ(s.gWordListLength, 104078);
    for (int i = 1; i <= s.gWordListLength; ++i) {
        const QString& w = s.gWordList[size_t(i)];
        ASSERT_FALSE(w.isEmpty()) << i;
        for (QChar c : w) ASSERT_TRUE(SpellerStuff::isWordChar(c)) << w.toStdString();
        if (i > 1) {
            const QString& p = s.gWordList[size_t(i - 1)];
            const int byLower = p.toLower().compare(w.toLower());
            // Words are ordered by their lower-case form first; on a tie the exact text decides,
            // which puts "Smith" before "smith" and rules out duplicates.
            ASSERT_TRUE(byLower < 0 || (byLower == 0 && p.compare(w) < 0)) << p.toStdString() << " " << w.toStdString();
        }
    }
    ASSERT_EQ(s.gWordListLetterIndex.size(), 28u);
    for (int k = 1; k <= 26; ++k) {
        const int slot = s.gWordListLetterIndex[size_t(k)];
        EXPECT_EQ(s.gWordList[size_t(slot)].at(0).toUpper(), QChar('A' + k - 1)) << k;
        // The word before the slot must belong to another letter, which proves that the slot is
        // the section's first. For A that is the blank slot 0, which has no first character, so a
        // null QChar stands in.
        EXPECT_NE(SpellerStuff::letterPosition(
                      s.gWordList[size_t(slot - 1)].isEmpty() ? QChar() : s.gWordList[size_t(slot - 1)].at(0)),
                  k)
            << k;
    }
    EXPECT_EQ(s.gWordListLetterIndex[27], s.gWordListLength);
}
