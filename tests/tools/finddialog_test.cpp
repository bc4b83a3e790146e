/*
 * Runs the find dialog as a user would and checks the text it hands back, the options it stores
 * and whether it saves them. The fixture keeps a preferences store in a temporary folder, saved
 * once with both options set, and a client that notes the key of each change it hears of. Each
 * test queues its input with whenModal before it calls init, because init returns only after the
 * dialog has closed.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QFileInfo>
#include <QTemporaryDir>
#include <unistd.h>

#include "tools/windowfind.h"
#include "common/testutil.h"
#include "toolstest.h"

using tools::WindowFind;

namespace {

struct CountingClient : prefsClient {
    QStringList keys;
    void prefChanged(const QString& key, const Value&, const Value&) override { keys << key; }
};

class FindDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefs = preferences::make(dir.path(), nullptr, "preferences", "prefs", "Preferences");
        prefs->set_("findMatchCase", Value(false));
        prefs->set_("findSubjectsOnly", Value(true));
        ASSERT_TRUE(prefs->save());
        // Registering after the starting values are set keeps them out of keys, which the Cancel
        // test expects to find empty.
        for (const char* k : {"findMatchCase", "findSubjectsOnly"}) prefs->registerPrefClient(&client, k);
    }
    // Members are destroyed in reverse order, so client goes before prefs and has to be off the
    // store's list by then.
    void TearDown() override { prefs->unregisterPrefClientAll(&client); }
    QDateTime stamp() const { return QFileInfo(prefs->file).lastModified(); }
    QTemporaryDir dir;
    preferencesPtr prefs;
    CountingClient client;
};

TEST_F(FindDialogTest, OptionsAreStoredOnlyWhenChangedAndSavedOnce) {
    // Stored options carry over from one case to the next. The third case starts from true/true
    // left by the second, so setting both to false reports two keys.
    struct Case {
        bool matchCase, subjects;
        QStringList told;
    } cases[] = {
        {false, true, {}},
        {true, true, {"findMatchCase"}},
        {false, false, {"findMatchCase", "findSubjectsOnly"}},
    };
    for (const Case& c : cases) {
        client.keys.clear();
        WindowFind w(prefs);
        QString text = "old";
        ::unlink(QFile::encodeName(prefs->file).constData());
        toolstest::whenModal([&](QWidget*) {
            EXPECT_EQ(w.find_txt->selectedText(), QStringLiteral("old"));
            w.match_case_chk->setChecked(c.matchCase);
            w.subjects_only_chk->setChecked(c.subjects);
            // The old text is selected, so typing replaces it and the result is "new", not
            // "oldnew".
            QTest::keyClicks(w.find_txt, "new");
            QTest::keyClick(w.find_txt, Qt::Key_Return);
        });
        EXPECT_TRUE(w.init(text));
        EXPECT_EQ(text, QStringLiteral("new"));
        EXPECT_EQ(client.keys, c.told);
        // The file was unlinked before the run, so it exists here only if this run saved it.
        EXPECT_EQ(QFile::exists(prefs->file), !c.told.isEmpty());  // written once when anything changed
        EXPECT_EQ(prefs->get("findMatchCase").toBool(), c.matchCase);
        EXPECT_EQ(prefs->get("findSubjectsOnly").toBool(), c.subjects);
    }
}

TEST_F(FindDialogTest, EmptyTextKeepsOkOffAndCancelStoresNothing) {
    WindowFind w(prefs);
    QString text;
    toolstest::whenModal([&](QWidget*) {
        EXPECT_FALSE(w.ok_but->isEnabled());
        QTest::keyClicks(w.find_txt, "a");
        EXPECT_TRUE(w.ok_but->isEnabled());
        QTest::keyClick(w.find_txt, Qt::Key_Backspace);
        EXPECT_FALSE(w.ok_but->isEnabled());
        QTest::keyClicks(w.find_txt, "abc");
        // An option is changed as well as the text, so that Escape has both to discard.
        w.match_case_chk->setChecked(true);
        toolstest::saveShot(&w, "find_dialog");
        EXPECT_EQ(testutil::unnamedControls(&w), "");
        QTest::keyClick(w.find_txt, Qt::Key_Escape);
    });
    EXPECT_FALSE(w.init(text));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_TRUE(client.keys.isEmpty());
    EXPECT_FALSE(prefs->get("findMatchCase").toBool());
}

}  // namespace
