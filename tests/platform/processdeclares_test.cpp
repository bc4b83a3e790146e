// The program's process on the desktop: what hiding takes (never the tray
// icon's own window), minimised windows coming forward, and the desktop's
// notices following the mark.
#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/desktopnotices.h"
#include "platform/widgets/processdeclares.h"
#include "platform/widgets/windowregistry.h"

namespace {

// Writes each call down as a line of text, so that one comparison of the list checks both what was
// sent and in which order.
class FakeNotices : public platform::DesktopNotices {
public:
    void show(const QString& summary, const QString& body) override { calls << "show " + summary + " / " + body; }
    void withdraw() override { calls << "withdraw"; }
    void setCount(int count) override { calls << QString("count %1").arg(count); }
    QStringList calls;
};

TEST(ProcessDeclares, HidingLeavesAWindowTheWindowManagerNeverSeesAlone) {
    platform::WindowRegistry registry(qApp);
    platform::ProcessDeclares process(registry);
    QWidget window;
    // As the tray icon's own window is made.
    QWidget trayLike(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    window.show();
    trayLike.show();
    // The registry leaves out a window with the bypass hint. Hiding must do the same, so the
    // tray-like window stays visible through both calls below.
    const auto listed = registry.frontToBack();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), &window), 1);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), &trayLike), 0);
    process.ProcessShowHideApp(false);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(trayLike.isVisible());
    process.ProcessShowHideApp(true);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(trayLike.isVisible());
}

TEST(ProcessDeclares, ComingForwardRestoresAMinimisedWindow) {
    platform::WindowRegistry registry(qApp);
    platform::ProcessDeclares process(registry);
    // Each pass makes a window of its own, so the second starts from a minimised window and not
    // from the one already restored.
    for (bool frontOnly : {false, true}) {
        SCOPED_TRACE(frontOnly ? "front window only" : "all windows");
        QWidget window;
        window.show();
        window.setWindowState(Qt::WindowMinimized);
        ASSERT_TRUE(window.isMinimized());
        process.BringMacProcessToFront(process.GetCurrentMacProcess(), frontOnly);
        EXPECT_FALSE(window.isMinimized());
        EXPECT_TRUE(window.isVisible());
    }
}

TEST(ProcessDeclares, TheNoticeFollowsTheMark) {
    // No window matters here, so a fixed list takes the place of the registry.
    platform::FixedWindowList windows;
    platform::ProcessDeclares process(windows);
    process.announce("Mail from Bob", "hello", 1);  // no notices: nothing, no error
    FakeNotices notices;
    process.setNotices(&notices);
    process.setTrayMark("New messages");
    process.announce("Mail from Bob", "hello", 1);
    process.announce("Mail from Ann", "hi", 2);
    // Setting the mark sent nothing by itself, and the announcement made before setNotices() is
    // not sent later. Each notice is shown before its count.
    EXPECT_EQ(notices.calls,
              QStringList({"show Mail from Bob / hello", "count 1", "show Mail from Ann / hi", "count 2"}));
    notices.calls.clear();
    // An empty mark means there is no news left: the notice is withdrawn and the count goes to 0.
    process.setTrayMark(QString());
    EXPECT_EQ(notices.calls, QStringList({"withdraw", "count 0"}));
}

}  // namespace
