/*
 * Drives the entries added to the File and Window menus and checks what they do to widgets or
 * write to a log. The fixture builds a menu bar on a fake desktop and a Services object whose
 * hooks lead back to the fixture. The client and the callbacks append to one shared log, so the
 * order of their calls can be compared. A test runs windowMenuSetUp or fileMenuSetup, lists its
 * windows with the front one first, and then triggers actions or refreshes the bar.
 */
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMenu>
#include <QTest>

#include "menus/addedmenuitemstuff.h"
#include "platform/alerts.h"
#include "platform/widgets/windowregistry.h"

using addedMenuItemStuff::Services;

namespace {

// Only logs the calls and shows nothing, so the main and log windows stay hidden when their
// entries are triggered.
class RecordingWindowClient : public windowMenuClient {
public:
    explicit RecordingWindowClient(QStringList& log) : log_(log) {}
    void showHidingWindows() override { log_ << "showHidingWindows"; }
    void showWindow(QWidget* w) override { log_ << "showWindow " + w->objectName(); }

private:
    QStringList& log_;
};

// The object name is what the log lines carry. The window comes back hidden; a test must show it
// before the menus count it as visible.
std::unique_ptr<QWidget> window(const char* name, Qt::WindowFlags flags = {}) {
    auto w = std::make_unique<QWidget>(nullptr, flags);
    w->setObjectName(name);
    w->resize(200, 100);
    return w;
}

class AddedItemsTest : public ::testing::Test {
protected:
    void SetUp() override {
        bar = Menu::create(desktop);
        auto s = std::make_shared<Services>();
        // A bare pointer: a test that makes another bar also needs a Services copy that points at
        // it.
        s->bar = bar.get();
        s->windows = &windows;
        s->hiding = client;
        s->mainWindow = [this] { return mainWin.get(); };
        s->logWindow = [this] { return logWin.get(); };
        s->bringAppToFront = [this] { log << "bringAppToFront"; };
        s->raise = [this](QWidget* w) { log << "raise " + w->objectName(); };
        services = s;
    }
    QMenu* file() { return bar->menuNamed("theFileMenu"); }
    QStringList fileCaptions() {
        QStringList out;
        for (QAction* a : file()->actions()) out << (a->isSeparator() ? "-" : a->text());
        return out;
    }
    QAction* windowEntry(const QString& caption) {
        for (QAction* a : bar->menuNamed("theWindowMenu")->actions())
            if (a->text() == caption) return a;
        return nullptr;
    }

    platform::FakeDesktop desktop;
    std::unique_ptr<Menu> bar;
    platform::FixedWindowList windows;
    QStringList log;
    std::shared_ptr<windowMenuClient> client = std::make_shared<RecordingWindowClient>(log);
    std::unique_ptr<QWidget> mainWin = window("main"), logWin = window("log");
    addedMenuItemStuff::ServicesPtr services;
};

const QStringList builtFile{"&Save As...", "Page Set&up...", "&Print...", "-", "Quit"};

}  // namespace

TEST_F(AddedItemsTest, WindowMenuEntries) {
    addedMenuItemStuff::windowMenuSetUp(services);
    struct Row {
        const char* caption;
        const char* type;
        const char* key;
    } rows[] = {
        {"Minimize", "minimize", "Ctrl+M"},
        {"Zoom", "zoom", ""},
        {"-", "", ""},
        {"Main Window", "WindowMain", ""},
        {"Log Window", "WindowLog", "Ctrl+L"},
        {"-", "", ""},
        {"Bring All To Front", "bringAllToFront", ""},
    };
    const QList<QAction*> actions = bar->menuNamed("theWindowMenu")->actions();
    ASSERT_EQ(actions.size(), 7);
    for (int i = 0; i < 7; ++i) {
        auto* e = qobject_cast<windowMenuItem*>(actions[i]);
        // The two separators pass this cast too: they are windowMenuItem objects with "-" as
        // caption and an empty type.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->caption(), rows[i].caption);
        EXPECT_EQ(e->type, rows[i].type);
        EXPECT_EQ(e->shortcut().toString(QKeySequence::PortableText), rows[i].key);
        EXPECT_TRUE(e->name().isEmpty());
    }
}

TEST_F(AddedItemsTest, FileHeadFollowsTheFrontWindow) {
    auto plain = window("plain");
    // CustomizeWindowHint turns off the default title bar hints and the close button's is not
    // added back, so Close must be disabled for this window.
    auto noClose = window("noClose", Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    plain->show();
    noClose->show();
    windows.windows = {plain.get()};
    addedMenuItemStuff::fileMenuSetup(services);
    EXPECT_EQ(fileCaptions(), (QStringList{"Close", "-"} + builtFile));
    for (int i = 0; i < 5; ++i) bar->refresh(Qt::NoModifier);
    EXPECT_EQ(fileCaptions(), (QStringList{"Close", "-"} + builtFile));
    EXPECT_TRUE(file()->actions()[0]->isEnabled());
    EXPECT_EQ(file()->actions()[0]->shortcut(), QKeySequence("Ctrl+W"));

    windows.windows = {noClose.get(), plain.get()};
    bar->refresh(Qt::NoModifier);
    EXPECT_FALSE(file()->actions()[0]->isEnabled());

    // No visible window: no head, no crash; back once a window shows again.
    plain->hide();
    noClose->hide();
    bar->refresh(Qt::NoModifier);
    EXPECT_EQ(fileCaptions(), builtFile);
    // With the head already gone, a second refresh must not remove built entries in its place.
    bar->refresh(Qt::NoModifier);
    EXPECT_EQ(fileCaptions(), builtFile);
    // noClose is still first in the list but hidden, so plain counts as the front window.
    plain->show();
    file()->popup(QPoint(0, 0));  // opening File refreshes
    EXPECT_EQ(fileCaptions(), (QStringList{"Close", "-"} + builtFile));
    file()->close();
}

TEST_F(AddedItemsTest, CloseClosesTheFrontWindow) {
    auto front = window("front"), back = window("back");
    front->show();
    back->show();
    windows.windows = {front.get(), back.get()};
    addedMenuItemStuff::fileMenuSetup(services);
    file()->actions()[0]->trigger();
    EXPECT_FALSE(front->isVisible());
    EXPECT_TRUE(back->isVisible());
    // back is now the front visible window, so a separator that acted like Close would hide it.
    file()->actions()[1]->trigger();  // the separator does nothing
    EXPECT_TRUE(back->isVisible());
}

TEST_F(AddedItemsTest, CloseKeyWorksAgainOnceAWindowIsVisible) {
    QMainWindow main;
    // setMenuBar takes ownership, hence the release: the main window deletes the bar.
    Menu* owned = Menu::create(desktop).release();
    main.setMenuBar(owned);
    auto s = std::make_shared<Services>(*services);
    s->bar = owned;
    platform::WindowRegistry registry(qApp);
    s->windows = &registry;
    owned->watchShortcuts(qApp);
    auto other = window("other");
    other->show();
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    addedMenuItemStuff::fileMenuSetup(s);
    other->hide();
    main.hide();
    owned->refresh(Qt::NoModifier);
    // Five entries are builtFile alone: Close, and with it the Ctrl+W action, has left the menu.
    EXPECT_EQ(owned->menuNamed("theFileMenu")->actions().size(), 5);
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    // The test calls no refresh between showing the window and pressing the key, so the Close
    // entry has to come back without its help.
    QTest::keyClick(&main, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(main.isVisible());
}

TEST_F(AddedItemsTest, BringAllToFrontOrder) {
    addedMenuItemStuff::windowMenuSetUp(services);
    auto front = window("front"), hidden = window("hidden"), back = window("back");
    front->show();
    back->show();
    // The raises run from the back of this list to the front, so that front ends on top; hidden is
    // passed over.
    windows.windows = {front.get(), hidden.get(), back.get()};
    windowEntry("Bring All To Front")->trigger();
    EXPECT_EQ(log, (QStringList{"showHidingWindows", "raise back", "raise front", "bringAppToFront"}));
}

TEST_F(AddedItemsTest, MainAndLogWindowGoThroughTheHidingClient) {
    addedMenuItemStuff::windowMenuSetUp(services);
    windowEntry("Log Window")->trigger();
    windowEntry("Main Window")->trigger();
    EXPECT_EQ(log, (QStringList{"showWindow log", "showWindow main"}));

    // Without a client the entries show nothing (and do not crash).
    auto bare = std::make_shared<Services>(*services);
    bare->hiding = nullptr;
    // windowEntry reads the fixture's bar, so that one is replaced, and bare must point to the new
    // bar before the setup fills it.
    bar = Menu::create(desktop);
    bare->bar = bar.get();
    addedMenuItemStuff::windowMenuSetUp(bare);
    windowEntry("Main Window")->trigger();
    windowEntry("Bring All To Front")->trigger();
    EXPECT_FALSE(mainWin->isVisible());
}

TEST_F(AddedItemsTest, MinimizeAndZoomNeedAVisibleWindow) {
    addedMenuItemStuff::windowMenuSetUp(services);
    windowEntry("Minimize")->trigger();  // nothing visible: nothing happens
    windowEntry("Zoom")->trigger();
    auto w = window("w");
    w->show();
    windows.windows = {w.get()};
    windowEntry("Zoom")->trigger();
    EXPECT_TRUE(w->isMaximized());
    windowEntry("Zoom")->trigger();
    EXPECT_FALSE(w->isMaximized());
    windowEntry("Minimize")->trigger();
    EXPECT_TRUE(w->isMinimized());
}
