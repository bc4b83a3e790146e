// The program finds its manual beside itself in the build tree and in
// share/kavimo/help of an installation.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/exe/manualfolder.h"

namespace {
void makeManual(const QString& folder) {
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile f(folder + "/index.html");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html></html>");
}
}  // namespace

TEST(ManualFolder, BesideTheProgramFirstThenTheInstallation) {
    struct Case {
        const char* name;
        bool beside;         // help/index.html beside the program
        bool besideFolder;   // a help folder beside it without the index
        bool installed;      // share/kavimo/help/index.html of the installation
        const char* expect;  // relative to the installation root
    };
    const Case cases[] = {
        {"build tree", true, false, false, "bin/help"},
        {"installed", false, false, true, "share/kavimo/help"},
        {"both", true, false, true, "bin/help"},
        {"help folder without its index", false, true, true, "share/kavimo/help"},
        {"nowhere", false, false, false, "bin/help"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString bin = root.filePath("bin");
        ASSERT_TRUE(QDir().mkpath(bin));
        if (c.beside) makeManual(bin + "/help");
        if (c.besideFolder) {
            ASSERT_TRUE(QDir().mkpath(bin + "/help"));
        }
        if (c.installed) makeManual(root.filePath("share/kavimo/help"));
        EXPECT_EQ(kavimoManualFolder(bin), QDir::cleanPath(root.filePath(c.expect)));
    }
}
