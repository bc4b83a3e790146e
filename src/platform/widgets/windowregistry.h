// The application's window list: its open top-level windows in front-to-back
// order, the one order that every walk over the windows uses (the menus'
// Window and File entries, the window calls, the process's hide, show and
// bring-forward, the quit's sheet closing). The registry watches the
// application's events: a window that is shown or activated moves to the
// front; one that is closed or destroyed leaves the list. A window hidden
// without closing (by the program, by hiding the whole program, or minimized
// by the desktop) stays open and keeps its place: walks test visibility.
// Code that needs the order takes a WindowList, so tests can hand a fixed one.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace platform {

class WindowList {
public:
    virtual ~WindowList() = default;
    // The windows, front-most first.
    virtual std::vector<QWidget*> frontToBack() const = 0;
    // The first visible window of the list, or nullptr.
    QWidget* frontmostVisible() const;
};

// A list given by hand.
class FixedWindowList : public WindowList {
public:
    FixedWindowList() = default;
    FixedWindowList(std::initializer_list<QWidget*> ws) {
        for (QWidget* w : ws) windows.emplace_back(w);
    }
    std::vector<QWidget*> frontToBack() const override;
    std::vector<QPointer<QWidget>> windows;
};

class WindowRegistry : public QObject, public WindowList {
public:
    // Watches the events of `application` (the QApplication) until destroyed;
    // the windows already visible join the list at once, in Qt's order.
    explicit WindowRegistry(QObject* application);
    ~WindowRegistry() override;

    std::vector<QWidget*> frontToBack() const override;
    // Puts the window at the front (entering it when new).
    void bringToFront(QWidget* w);
    void remove(QWidget* w);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static bool isTracked(QWidget* w);
    QPointer<QObject> application_;
    std::vector<QPointer<QWidget>> order_;
    // Windows asked to close whose Hide has not come yet: a close that is
    // accepted hides the window at once; a refused one is forgotten at the
    // loop's next turn, or when the window is shown or activated again.
    std::vector<QPointer<QWidget>> closing_;
};

}  // namespace platform
