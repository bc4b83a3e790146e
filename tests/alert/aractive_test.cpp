/*
 * Opens the notice for an active auto reply over a real reply store and checks its text, the ways
 * to end it and what it does to the menu bar. The notice starts with the stored reply, and edits
 * stay in the notice without reaching the store. Ending it reaches the application as an auto
 * reply with an empty name. While it is the front window, a refresh of the bar leaves only some
 * items enabled.
 */
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "alert/windowaractive.h"
#include "alertfixture.h"
#include "common/testutil.h"
#include "menus/menu.h"
#include "settings/widgets/armenuitem.h"

using namespace alerttest;

namespace {
// The menu object is made from a menu of the bar, and the reply store takes a raw pointer to that
// object, so the three are built in this order.
class NoticeTest : public AlertTest {
protected:
    NoticeTest() {
        bar = Menu::create(desktop);
        arMenu = std::make_unique<qtAutoRepliesMenu>(bar->menuNamed("AutoRepliesMenu"), [](const QString&) {});
        autoReplies = RLautoReplies::create(dir.path(), arMenu.get(), [] { return QString(); });
        autoReplies->updateMenu();
    }
    WindowARactive* notice(const QString& name) {
        return WindowARactive::create(app, autoReplies, desktop, winStates, name);
    }
    std::unique_ptr<Menu> bar;
    std::unique_ptr<qtAutoRepliesMenu> arMenu;
    std::shared_ptr<RLautoReplies> autoReplies;
};
}  // namespace

TEST_F(NoticeTest, ShowsTheActiveReplyWhoseTextTheUserMayEdit) {
    QPointer<WindowARactive> w = notice("Gone To Lunch");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_EQ(w->windowTitle(), "Kavimo AutoReply");
    EXPECT_FALSE(w->isModal());
    EXPECT_EQ(w->titleText->text(), "The Gone To Lunch AutoReply is currently active");
    EXPECT_EQ(w->reply->text(), "I've gone to lunch.");
    // The cursor starts behind the text, so the typing below is added to the reply and does not
    // replace it.
    EXPECT_EQ(w->reply->cursorPosition(), int(w->reply->text().size()));
    EXPECT_TRUE(winStates->defined("autoReplies"));
    saveShot(w, "windowaractive");
    EXPECT_EQ(testutil::unnamedControls(w), "");

    w->reply->setFocus();
    QTest::keyClicks(w->reply, " Back at 2.");
    EXPECT_EQ(w->replyText(), "I've gone to lunch. Back at 2.");
    EXPECT_EQ(autoReplies->get("Gone To Lunch").toString(), "I've gone to lunch.");
    // Another auto reply chosen meanwhile takes the same notice.
    w->setup("Back Soon");
    EXPECT_EQ(w->titleText->text(), "The Back Soon AutoReply is currently active");
    EXPECT_EQ(w->replyText(), "I'm out.  I'll be back soon.");

    // Minimizing keeps the reply on; the button turns it off.
    w->showMinimized();
    EXPECT_TRUE(app.autoReply.isEmpty());
    w->PushButton1->click();
    // One entry with an empty name, which is the request to turn the reply off; minimizing has
    // added none before it.
    EXPECT_EQ(app.autoReply, QStringList{""});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());

    // The close box does the same.
    WindowARactive* again = notice("Gone To Lunch");
    // The earlier edit is gone, as the new notice reads the store again.
    EXPECT_EQ(again->replyText(), "I've gone to lunch.");
    again->close();
    EXPECT_EQ(app.autoReply, (QStringList{"", ""}));
}

TEST_F(NoticeTest, InFrontItNarrowsTheMenuBar) {
    WindowARactive* w = notice("Unavailable");
    // Gives the window menu an entry, so the loop over its actions below has something to check.
    bar->appendEntry(bar->menuNamed("theWindowMenu"), new QAction("Kavimo", bar.get()));
    bar->setFrontWindowSource([w] { return w; });
    for (auto held :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::AltModifier | Qt::ControlModifier),
          Qt::KeyboardModifiers(Qt::AltModifier)}) {
        desktop.modifiers = held;
        // The state of the items is worked out anew for the front window and the held keys, so
        // each combination needs its own refresh.
        bar->refresh(held);
        for (const char* off :
             {"AppleAbout", "EditPaste", "EditSelectAll", "EditPrefs", "EditNamePassword", "EditNetworking",
              "EditGroups", "EditFlickbacks", "EditUsers", "FilePageSetup", "AutoRepliesEdit"}) {
            SCOPED_TRACE(off);
            ASSERT_TRUE(bar->item(off));
            EXPECT_FALSE(bar->item(off)->isEnabled());
        }
        for (const char* on :
             {"appHideLock", "HelpLocal", "HelpBKWwebsite", "HelpDownloadPDF", "HelpNewVersion", "HelpSupport"}) {
            SCOPED_TRACE(on);
            ASSERT_TRUE(bar->item(on));
            EXPECT_TRUE(bar->item(on)->isEnabled());
        }
        for (QAction* a : bar->menuNamed("theWindowMenu")->actions()) EXPECT_FALSE(a->isEnabled());
        const auto entries = bar->menuNamed("AutoRepliesMenu")->actions();
        ASSERT_GE(entries.size(), 7);
        // The last two entries are left out of this check. With at least seven in the menu, five
        // or more are covered.
        for (int i = 0; i < entries.size() - 2; ++i) EXPECT_FALSE(entries[i]->isEnabled()) << i;
        const bool both = held == (Qt::AltModifier | Qt::ControlModifier);
        // Only Option and Command together change the shortcut shown for Quit; Option alone leaves
        // it as it is.
        EXPECT_EQ(bar->item("FileQuit")->shortcutText(), both ? "optionQ" : "Q");
    }
    desktop.modifiers = Qt::NoModifier;
    // Typing in its field still works.
    w->reply->setFocus();
    QTest::keyClicks(w->reply, "!");
    EXPECT_EQ(w->replyText(), "I'm not available right now.!");
}
