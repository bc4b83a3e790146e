#include "platform/widgets/windowregistry.h"

#include <QApplication>
#include <QEvent>
#include <algorithm>

#include "platform/task.h"

namespace platform {

QWidget* WindowList::frontmostVisible() const {
    for (QWidget* w : frontToBack())
        if (w && w->isVisible()) return w;
    return nullptr;
}

std::vector<QWidget*> FixedWindowList::frontToBack() const {
    std::vector<QWidget*> out;
    for (const auto& w : windows)
        if (w) out.push_back(w);
    return out;
}

WindowRegistry::WindowRegistry(QObject* application) : application_(application) {
    if (!application) return;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (isTracked(w) && w->isVisible()) order_.emplace_back(w);
    application->installEventFilter(this);
}

WindowRegistry::~WindowRegistry() {
    if (application_) application_->removeEventFilter(this);
}

std::vector<QWidget*> WindowRegistry::frontToBack() const {
    std::vector<QWidget*> out;
    for (const auto& w : order_)
        if (w) out.push_back(w);
    return out;
}

void WindowRegistry::bringToFront(QWidget* w) {
    remove(w);
    order_.insert(order_.begin(), QPointer<QWidget>(w));
}

void WindowRegistry::remove(QWidget* w) {
    order_.erase(std::remove_if(order_.begin(), order_.end(),
                                [w](const QPointer<QWidget>& p) { return p.isNull() || p.data() == w; }),
                 order_.end());
}

bool WindowRegistry::isTracked(QWidget* w) {
    if (!w->isWindow()) return false;
    // A window the window manager never sees is no window of the user's: the
    // tray icon's own window (it lives in the tray, and hiding it with the
    // program's windows would take it out of the tray).
    if (w->windowFlags().testFlag(Qt::BypassWindowManagerHint) || w->inherits("QSystemTrayIconSys")) return false;
    switch (w->windowType()) {
        case Qt::Window:
        case Qt::Dialog:
        case Qt::Sheet:
        case Qt::Drawer:
        case Qt::Tool: return true;
        default: return false;  // pop-up menus, tool tips, splash screens
    }
}

bool WindowRegistry::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type t = event->type();
    if (t != QEvent::Show && t != QEvent::WindowActivate && t != QEvent::Hide && t != QEvent::Close &&
        t != QEvent::Destroy)
        return false;
    if (!watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    auto forgetClosing = [this, w] {
        const auto before = closing_.size();
        std::erase_if(closing_, [w](const QPointer<QWidget>& p) { return p.isNull() || p.data() == w; });
        return closing_.size() != before;
    };
    if (t == QEvent::Destroy) {
        forgetClosing();
        remove(w);
        return false;
    }
    if (!isTracked(w)) return false;
    switch (t) {
        case QEvent::Close:
            // The filter runs before the window answers: whether the close is
            // accepted shows in the Hide that follows it. A hidden window that
            // is closed has no Hide to come: it leaves now.
            if (!w->isVisible()) {
                forgetClosing();
                remove(w);
            } else if (std::find(closing_.begin(), closing_.end(), w) == closing_.end()) {
                closing_.emplace_back(w);
                // A refused close has no Hide: by the loop's next turn it is over.
                platform::postToLoop([self = QPointer<WindowRegistry>(this), window = QPointer<QWidget>(w)] {
                    if (self && window) std::erase(self->closing_, window);
                });
            }
            break;
        case QEvent::Hide:
            // Closed: out of the list. Hidden otherwise (by the program or by the
            // desktop): still open, in its place.
            if (forgetClosing()) remove(w);
            break;
        default:  // Show, WindowActivate; a refused close is over
            forgetClosing();
            bringToFront(w);
            break;
    }
    return false;
}

}  // namespace platform
