// The program finds its manual and its word list beside itself in the build
// tree and in share/kavimo of an installation.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "kavimo/manualfolder.h"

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

TEST(ResourcesFolder, TheWordListBesideTheProgramFirstThenTheInstallation) {
    struct Case {
        const char* name;
        bool beside;         // "dictionary" beside the program
        bool installed;      // share/kavimo/dictionary of the installation
        bool installedDir;   // share/kavimo without the word list
        const char* expect;  // relative to the installation root
    };
    const Case cases[] = {
        {"build tree", true, false, false, "bin"}, {"installed", false, true, false, "share/kavimo"},
        {"both", true, true, false, "bin"},        {"installation folder without the list", false, false, true, "bin"},
        {"nowhere", false, false, false, "bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString bin = root.filePath("bin");
        ASSERT_TRUE(QDir().mkpath(bin));
        auto writeList = [](const QString& file) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("apple\nbanana\n");
        };
        if (c.beside) writeList(bin + "/dictionary");
        if (c.installed || c.installedDir) {
            ASSERT_TRUE(QDir().mkpath(root.filePath("share/kavimo")));
        }
        if (c.installed) writeList(root.filePath("share/kavimo/dictionary"));
        EXPECT_EQ(kavimoResourcesFolder(bin), QDir::cleanPath(root.filePath(c.expect)));
    }
}
