/*
 * Checks how the program enters itself in the desktop's autostart folder and takes itself out
 * again. The fixture tests pass a temporary folder as the configuration folder, so the real login
 * settings stay untouched, then read the entry file back. Failures show up only in the captured
 * log, which is why the tests look there.
 */
#include <gtest/gtest.h>

#include <QFileInfo>

#include "settings/startupitems.h"
#include "settingsfixture.h"

using settingstest::SettingsTest;
using testutil::readFile;

TEST_F(SettingsTest, AutostartEntryAddedAndRemoved) {
    const QString config = dir.filePath("config");
    const QString entry = config + "/autostart/kavimo5.desktop";
    EXPECT_EQ(startupItemsUtils::autostartEntryFile(config), entry);

    // Launch with start hidden off still adds the entry.
    startupItemsUtils::startupItemsUtilsSetStartupState("/opt/kavimo/bin/kavimo", startupItemsState(true, false),
                                                        config);
    EXPECT_EQ(readFile(entry), QByteArray("[Desktop Entry]\n"
                                          "Type=Application\n"
                                          "Name=Kavimo\n"
                                          "Comment=Kavimo at login\n"
                                          "Icon=kavimo\n"
                                          "TryExec=/opt/kavimo/bin/kavimo\n"
                                          "Exec=\"/opt/kavimo/bin/kavimo\" --autostart\n"
                                          "Terminal=false\n"
                                          "X-GNOME-Autostart-enabled=true\n"));

    // The first flag alone decides whether the entry exists: with launch off it is removed, even
    // though start hidden is on.
    startupItemsUtils::startupItemsUtilsSetStartupState("/opt/kavimo/bin/kavimo", startupItemsState(false, true),
                                                        config);
    EXPECT_FALSE(QFileInfo::exists(entry));
    // Removing what is not there is no failure.
    startupItemsUtils::startupItemsUtilsSetStartupState("/opt/kavimo/bin/kavimo", startupItemsState(), config);
    EXPECT_FALSE(QFileInfo::exists(entry));
    // Covers all three calls above, so removing an entry that is already gone must not be logged
    // as a failure either.
    EXPECT_FALSE(log.has("cannot"));
}

// Exec is escaped twice: a quote, dollar, backtick or backslash gets a backslash for the quoted
// argument, then every backslash is doubled for the string value. A dollar thus ends up behind two
// backslashes, and one backslash becomes four. A percent sign is doubled in Exec only.
TEST(StartupItems, ExecLineQuoting) {
    // TryExec is a plain string value: only a backslash is escaped there.
    struct Case {
        const char* path;
        const char* execLine;
        const char* tryExecLine;
    } cases[] = {
        {"/home/ann/My Apps/kavimo", "Exec=\"/home/ann/My Apps/kavimo\" --autostart",
         "TryExec=/home/ann/My Apps/kavimo"},
        {"/tmp/a\"b$c`d", "Exec=\"/tmp/a\\\\\"b\\\\$c\\\\`d\" --autostart", "TryExec=/tmp/a\"b$c`d"},
        {"/tmp/back\\slash", "Exec=\"/tmp/back\\\\\\\\slash\" --autostart", "TryExec=/tmp/back\\\\slash"},
        {"/tmp/100%", "Exec=\"/tmp/100%%\" --autostart", "TryExec=/tmp/100%"},
    };
    for (const Case& c : cases) {
        const QByteArray text = startupItemsUtils::autostartEntryText(QString::fromUtf8(c.path));
        // The line break at the end makes the match reach the end of the line, so surplus
        // arguments would fail it.
        EXPECT_TRUE(text.contains(QByteArray(c.execLine) + "\n")) << c.path << "\n" << text.toStdString();
        EXPECT_TRUE(text.contains("\n" + QByteArray(c.tryExecLine) + "\n")) << c.path << "\n" << text.toStdString();
    }
    // A relative path, a path with a line break and an empty path give no entry text at all.
    EXPECT_TRUE(startupItemsUtils::autostartEntryText("relative/kavimo").isEmpty());
    EXPECT_TRUE(startupItemsUtils::autostartEntryText("/tmp/new\nline").isEmpty());
    EXPECT_TRUE(startupItemsUtils::autostartEntryText("").isEmpty());
}

TEST_F(SettingsTest, AutostartFailureIsLoggedNotShown) {
    // The settings folder is a file: the entry can't be written.
    const QString config = dir.filePath("config");
    testutil::writeFile(config, "not a folder");
    startupItemsUtils::startupItemsUtilsSetStartupState("/opt/kavimo", startupItemsState(true, true), config);
    EXPECT_TRUE(log.has("cannot create folder"));
    // Nothing is checked afterwards: the call only has to come back from the same unusable folder.
    startupItemsUtils::setWin32Shortcut("/opt/kavimo", config, true);
}
