/*
 * Drives the window helpers and the registry of open windows with real Qt widgets. The helper
 * tests act on widgets directly or walk a fixed front-to-back list with a callback that records
 * what is raised. The registry tests put a WindowRegistry on qApp, show, activate, hide and close
 * widgets, and read the order back as object names. Showing or activating a window brings it to
 * the front, hiding keeps its place, and closing or destroying takes it out.
 */
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QMenu>
#include <QTest>

#include "platform/task.h"
#include "platform/widgets/windowdeclares.h"

using platform::FixedWindowList;
using platform::WindowRegistry;

namespace {

// Hands back a widget that is not shown yet; the object name is what the tests compare.
std::unique_ptr<QWidget> window(const char* name) {
    auto w = std::make_unique<QWidget>();
    w->setObjectName(name);
    w->resize(200, 100);
    return w;
}

QStringList names(const platform::WindowList& list) {
    QStringList out;
    for (QWidget* w : list.frontToBack()) out << w->objectName();
    return out;
}

}  // namespace

TEST(windowDeclares, ZoomTogglesBetweenMaximizedAndNormal) {
    auto w = window("w");
    w->show();
    ASSERT_FALSE(w->isMaximized());
    windowDeclares::setCarbonWindowZoomed(w.get());
    EXPECT_TRUE(w->isMaximized());
    windowDeclares::setCarbonWindowZoomed(w.get());
    EXPECT_FALSE(w->isMaximized());
    windowDeclares::SetWindowCollapsed(w.get());
    EXPECT_TRUE(w->isMinimized());
    // No window: nothing happens.
    windowDeclares::setCarbonWindowZoomed(nullptr);
    windowDeclares::SetWindowCollapsed(nullptr);
    EXPECT_FALSE(windowDeclares::isCarbonWindowActive(nullptr));
}

TEST(windowDeclares, RaisingGoesBackToFrontSkippingActiveAndHidden) {
    auto front = window("front"), active = window("active"), hidden = window("hidden"), back = window("back");
    for (auto* w : {front.get(), active.get(), back.get()}) w->show();
    active->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(active.get()));
    ASSERT_TRUE(windowDeclares::isCarbonWindowActive(active.get()));
    ASSERT_FALSE(windowDeclares::isCarbonWindowActive(front.get()));

    // Front to back. The walk runs from the other end: back is raised, hidden and active are
    // passed over, then front is raised.
    FixedWindowList list{front.get(), active.get(), hidden.get(), back.get()};
    QStringList raised;
    auto record = [&](QWidget* w) { raised << w->objectName(); };
    windowDeclares::bringVisibleCarbonWindowsForward(list, record);
    EXPECT_EQ(raised, (QStringList{"back", "front"}));

    // A window closed while the walk yields is skipped.
    raised.clear();
    // Deletes front at the first yield, while the list was still built with its pointer. The walk
    // must notice this and not hand the dead window to the callback.
    int steps = 0;
    {
        platform::ScopedYieldHook hook([&] {
            if (++steps == 1) front.reset();
        });
        windowDeclares::bringVisibleCarbonWindowsForward(list, record);
    }
    EXPECT_EQ(raised, QStringList{"back"});
}

namespace {
// Ignoring the close event makes QWidget::close() return false and leaves the widget visible.
class Stubborn : public QWidget {
protected:
    void closeEvent(QCloseEvent* e) override { e->ignore(); }
};
}  // namespace

TEST(WindowRegistry, WindowThatRefusesToCloseStays) {
    WindowRegistry registry(qApp);
    Stubborn w;
    w.setObjectName("stubborn");
    w.show();
    EXPECT_FALSE(w.close());
    EXPECT_EQ(names(registry), QStringList{"stubborn"});
    EXPECT_EQ(registry.frontmostVisible(), &w);
    // Hidden later by the program: still open.
    QCoreApplication::processEvents();
    w.hide();
    EXPECT_EQ(names(registry), QStringList{"stubborn"});
}

namespace {
// Shows another window from its close handler, then closes.
class Asker : public QWidget {
public:
    // Not owned, and dereferenced by the close handler, so it must be set before close() is
    // called.
    QWidget* question = nullptr;

protected:
    // The other window is shown and hidden before this close is accepted, so the registry must not
    // mix up which of the two is closing.
    void closeEvent(QCloseEvent* e) override {
        question->show();
        question->hide();
        e->accept();
    }
};
}  // namespace

TEST(WindowRegistry, AWindowThatShowsAnotherWhileClosingLeavesAndTheOtherStays) {
    WindowRegistry registry(qApp);
    auto question = window("question");
    Asker w;
    w.setObjectName("asker");
    w.question = question.get();
    w.show();
    EXPECT_TRUE(w.close());
    EXPECT_EQ(names(registry), QStringList{"question"});
    // The question is still listed, but hidden, so no window counts as visible.
    EXPECT_EQ(registry.frontmostVisible(), nullptr);
}

TEST(WindowRegistry, WindowsAlreadyVisibleJoinAtOnce) {
    auto early = window("early");
    early->show();
    WindowRegistry registry(qApp);
    EXPECT_EQ(names(registry), QStringList{"early"});
}

TEST(WindowRegistry, OrderFollowsShowActivationAndClose) {
    WindowRegistry registry(qApp);
    auto a = window("a"), b = window("b"), c = window("c");
    a->show();
    b->show();
    c->show();
    EXPECT_EQ(names(registry), (QStringList{"c", "b", "a"}));
    a->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(a.get()));
    // Activation moves only a: c, b, a becomes a, c, b.
    EXPECT_EQ(names(registry), (QStringList{"a", "c", "b"}));
    c->close();
    EXPECT_EQ(names(registry), (QStringList{"a", "b"}));
    c->show();
    EXPECT_EQ(names(registry).value(0), "c");
    b.reset();
    EXPECT_EQ(names(registry), (QStringList{"c", "a"}));
    b = window("b");
    b->show();
    EXPECT_EQ(registry.frontmostVisible(), b.get());
    b->hide();  // hidden by the program, not closed: it keeps its place
    // b is still first in the list, but hidden, so the next visible window answers.
    EXPECT_EQ(registry.frontmostVisible(), c.get());
    EXPECT_EQ(names(registry), (QStringList{"b", "c", "a"}));
    b->close();  // closing the hidden window takes it out
    EXPECT_EQ(names(registry), (QStringList{"c", "a"}));

    // Pop-up menus are not windows of the application's list.
    QMenu popup;
    popup.addAction("x");
    popup.popup(QPoint(10, 10));
    // The menu has no object name, so it would show up in the list as an empty string.
    EXPECT_FALSE(names(registry).contains(""));
    EXPECT_EQ(names(registry), (QStringList{"c", "a"}));
    popup.close();
}
