/*
 * Checks the log window over its whole life: reading the old log file, showing new entries,
 * picking a level, hiding, and writing the file when the program quits. The fixture owns the
 * logger, two preference stores and a temporary folder, and passes them to each window together
 * with two callbacks, one that tells whether the program is quitting and one that counts hide
 * requests. Entries go in through the logger or appendText and come out as text() or as the file
 * on disk. Some tests make a second window or fresh stores on the same folder to see what outlasts
 * the first ones.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <sys/stat.h>

#include "common/testutil.h"
#include "foundation/myfactory.h"
#include "foundation/serializable.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/screens.h"
#include "tools/windowlog.h"
#include "toolstest.h"

using tools::WindowLog;

namespace {

struct CountingClient : prefsClient {
    int calls = 0;
    void prefChanged(const QString&, const Value&, const Value&) override { ++calls; }
};

class LogWindowTest : public ::testing::Test {
protected:
    // Registrations made while the test runs end with it.
    SerializableStuff::ScopedRegistry serializers;
    void SetUp() override {
        factory = myFactory::create();
        openStores();
        log.logLevel = 4;
    }
    // Called again within a test, it replaces both pointers with newly made stores on the same
    // folder, so a value can be looked up apart from the store that was set.
    void openStores() {
        prefs = preferences::make(dir.path(), nullptr, "preferences", "prefs", "Preferences");
        winStates = preferences::make(dir.path(), nullptr, "window states", "prefs", "Preferences");
    }
    std::unique_ptr<WindowLog> make() {
        // The callbacks capture the fixture, not a copy of its values, so a test can turn quitting
        // on after the window is made and the window sees it at its next question.
        return WindowLog::create({log, prefs, winStates, dir.path(), [this] { return quitting; }, [this] { ++hides; }});
    }
    QString logFile() const { return dir.filePath("log"); }
    // The flag has to be set before close, which only hides the window while quitting is false.
    // With it set, closing also writes the log file.
    void quit(WindowLog& w) {
        quitting = true;
        w.close();
    }

    platform::ScopedFakeClock clock;
    QTemporaryDir dir;
    std::shared_ptr<myFactory> factory;
    preferencesPtr prefs, winStates;
    logger log;
    bool quitting = false;
    int hides = 0;
};

TEST_F(LogWindowTest, FirstRunIsHiddenAndTheFileIsReadBeforeTheStartLine) {
    testutil::writeFile(logFile(), "old line\r");
    auto w = make();
    EXPECT_FALSE(w->isVisible());
    ASSERT_TRUE(w->myState);
    EXPECT_FALSE(w->myState->visible());
    w->insertStartLine();
    // SetUp put the level at 4, so an entry of level 4 gets in and one of level 5 is dropped.
    log.log(4, "tag", "shown");
    log.log(5, "", "too detailed");
    EXPECT_TRUE(w->text().startsWith("old line\r"));
    EXPECT_TRUE(w->text().contains(" Kavimo starting up\r"));
    EXPECT_TRUE(w->text().endsWith("\ttag\tshown\r"));
    EXPECT_FALSE(w->text().contains("too detailed"));
    // text() ends entries with carriage returns, while the edit field gives line feeds. The old
    // line, the start line and the one shown entry make three.
    EXPECT_EQ(w->log_txt->toPlainText().count('\n'), 3);
    w->resize(560, 260);
    toolstest::showActive(w.get());
    QTest::keyClick(w.get(), Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(hides, 1);
    toolstest::saveShot(w.get(), "log_window");
    EXPECT_EQ(testutil::unnamedControls(w.get()), "");
    // Closing while the program runs only hides it.
    w->close();
    EXPECT_FALSE(w->isVisible());
    // A hidden window goes on receiving entries. After the quit below the logger has to let go of
    // it, or it would keep a pointer to a window about to be destroyed.
    EXPECT_EQ(log.myEditField, w.get());
    w->show();
    quit(*w);
    EXPECT_EQ(log.myEditField, nullptr);
    // The file is one entry a line, with line feeds.
    EXPECT_EQ(testutil::readFile(logFile()), QString(w->text()).replace(QChar(13), QChar(10)).toUtf8());
    // It comes back visible after the next start.
    winStates = preferences::make(dir.path(), nullptr, "window states", "prefs", "Preferences");
    auto again = make();
    EXPECT_TRUE(again->isVisible());
}

TEST_F(LogWindowTest, QuitKeepsTheLast500000CharactersInAPrivateFile) {
    auto w = make();
    QString text;
    // Each tenth character is a carriage return, so the change to line feeds is checked along with
    // the cut. The letters shift from one group of ten to the next, so a cut off by a few
    // characters would show. All are ASCII, so 500000 characters are 500000 bytes, and the first
    // 100000 are lost.
    for (int i = 0; i < 600000; ++i) text += QChar(i % 10 == 9 ? '\r' : QChar('a' + i % 26));
    w->appendText(text);
    ASSERT_TRUE(w->writeLogFile());
    const QByteArray written = testutil::readFile(logFile());
    EXPECT_EQ(written.size(), 500000);
    EXPECT_EQ(written, text.right(500000).replace('\r', '\n').toUtf8());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(logFile()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogWindowTest, ClearThenQuitLeavesAnEmptyFile) {
    testutil::writeFile(logFile(), "old line\r");
    ::chmod(QFile::encodeName(logFile()).constData(), 0644);
    auto w = make();
    w->clear_but->click();
    quit(*w);
    EXPECT_TRUE(QFile::exists(logFile()));
    // make adds no start line by itself, so after the clear nothing is left to write, and the file
    // is emptied, not removed.
    EXPECT_EQ(testutil::readFile(logFile()), QByteArray());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(logFile()).constData(), &st), 0);
    // The old file was set to 0644, so this mode comes from the new write and is not carried over.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogWindowTest, AFailingWriteKeepsTheOldFile) {
    testutil::writeFile(logFile(), "old line\r");
    auto w = make();
    w->clear_but->click();
    w->appendText("new\r");
    // The hook refuses writes until the end of the test, so it covers the direct call below and
    // the quit after it.
    platform::ScopedAtomicWriteHook writesFail([](const QString&) { return false; });
    EXPECT_FALSE(w->writeLogFile());
    EXPECT_EQ(testutil::readFile(logFile()), QByteArray("old line\r"));
    quit(*w);  // the state is still recorded
    EXPECT_EQ(testutil::readFile(logFile()), QByteArray("old line\r"));
}

TEST_F(LogWindowTest, LevelsShowAndStoreOnlyWhatTheUserPicks) {
    // Levels 3 to 6 have an entry of their own and the others show as Off. A stored 7 must stay 7
    // when the window opens: showing Off must not write a level back.
    struct Case {
        int stored;
        const char* shown;
    } cases[] = {{0, "Off"},      {1, "Off"},       {2, "Off"}, {3, "Errors"}, {4, "Standard"},
                 {5, "Detailed"}, {6, "Debugging"}, {7, "Off"}, {8, "Off"}};
    for (const Case& c : cases) {
        prefs->set("logLevel", Value(int32_t(c.stored)));
        log.logLevel = c.stored;
        auto w = make();
        EXPECT_EQ(w->level_pop->currentText(), QString(c.shown)) << c.stored;
        EXPECT_EQ(log.logLevel, c.stored);
        EXPECT_EQ(prefs->get("logLevel").toInt(), c.stored);
    }
    prefs->set("logLevel", Value(int32_t(7)));
    log.logLevel = 7;
    auto w = make();
    CountingClient client;
    prefs->registerPrefClient(&client, "logLevel");
    // From the second entry on, the level is the index plus 2: index 3 gives level 5 and index 2
    // gives level 4. The start level 7 shows as index 0, so this pick is a real change.
    w->level_pop->setCurrentIndex(3);
    EXPECT_EQ(log.logLevel, 5);
    EXPECT_EQ(client.calls, 1);
    w->level_pop->setCurrentIndex(2);
    w->level_pop->setCurrentIndex(3);
    // Going to level 4 and back to 5 adds two notices to the first.
    EXPECT_EQ(client.calls, 3);
    // The entry of the level in force stores nothing.
    log.logLevel = 0;
    // The logger's level was set to 0 directly, so Off already matches it and the pick is ignored,
    // though the preference still holds 5. The fresh store below confirms the 5.
    w->level_pop->setCurrentIndex(0);
    EXPECT_EQ(client.calls, 3);
    prefs->unregisterPrefClientAll(&client);
    openStores();
    EXPECT_EQ(prefs->get("logLevel").toInt(), 5);
}

}  // namespace

// Opened the first time, the window is as wide as a log line, so that each
// line reads whole on one row; never wider than most of the screen.
TEST_F(LogWindowTest, TheFirstOpeningShowsALogLineWhole) {
    // A made-up screen of 1600 by 1000 keeps the width limits the same on every machine. The upper
    // limit below comes to 1440.
    platform::ScopedFakeScreens screens{{{QRect(0, 0, 1600, 1000), QRect(0, 24, 1600, 976)}}};
    auto w = make();
    w->insertStartLine();
    log.log(4, "networking", "Couldn't reach 192.168.100.200 on port 3762 for the third time: connection refused");
    toolstest::showActive(w.get());
    EXPECT_GE(w->width(), 468);
    EXPECT_LE(w->width(), 1600 * 9 / 10);
    // The text ends with a line break, so the last block is empty and the entry sits in the one
    // before it.
    const QTextBlock last = w->log_txt->document()->lastBlock().previous();
    ASSERT_TRUE(last.text().contains("connection refused")) << last.text().toStdString();
    // One layout line means the entry was not wrapped at the width the window chose for itself.
    EXPECT_EQ(last.layout()->lineCount(), 1) << "the line wraps at " << w->width();
    toolstest::saveShot(w.get(), "log_window_first_opening");
}
