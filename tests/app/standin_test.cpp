// The program's stand-in main window: it takes over the menu bar and shows
// the folder, arrivals and files to attach.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QTemporaryDir>

#include "app/exe/kavimowindows.h"
#include "builtin/builtinresources.h"
#include "menus/menu.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/processdeclares.h"
#include "platform/widgets/windowregistry.h"
#include "shots.h"

TEST(StandInMainWindow, HoldsTheMenuBarAndShowsWhatArrives) {
    platform::FakeClock clock;
    platform::FakeDesktop desktop;
    builtin::builtinResources resources;
    kavimoWindows windows(desktop, clock, resources);
    randomGetter random;
    platform::WindowRegistry windowList(QCoreApplication::instance());
    platform::ProcessDeclares process(windowList);
    appParts parts(clock, desktop, windows, resources, random, process);
    appController c(parts);
    Menu* bar = c.bar();
    auto main = windows.makeMainWindow(c);
    auto* w = dynamic_cast<WindowMain*>(main->widget());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->menuBar(), bar);
    EXPECT_FALSE(c.takeMenuBar());  // the window owns it now
    main->ownNameChanged("Front Desk");
    EXPECT_EQ(w->windowTitle(), QString("Kavimo – Front Desk"));
    main->messageArrived("11");
    main->attachmentsAdd({"/tmp/a.txt", "/tmp/b.pdf"});
    EXPECT_EQ(w->message_lb->count(), 1);
    EXPECT_EQ(w->attachments->count(), 2);
    // Commands without a window yet say so.
    windows.openWindow("EditUsers", c);
    EXPECT_EQ(desktop.alerts.value(0), "1:This window is not available yet.");
    w->show();
    saveShot(*w, "standin_main_window");
}
