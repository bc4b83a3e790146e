#include "platform/widgets/windowregistry.h"

#include <QEvent>
#include <algorithm>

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
    if (application) application->installEventFilter(this);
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
    switch (w->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Drawer:
    case Qt::Tool:
        return true;
    default:
        return false;  // pop-up menus, tool tips, splash screens
    }
}

bool WindowRegistry::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type t = event->type();
    if (t != QEvent::Show && t != QEvent::WindowActivate && t != QEvent::Hide && t != QEvent::Destroy) return false;
    if (!watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (t == QEvent::Destroy) {
        remove(w);
        return false;
    }
    if (!isTracked(w)) return false;
    if (t == QEvent::Hide) {
        // Closed or hidden by the program; a window that refuses to close
        // stays, and a minimized one (hidden by the desktop) keeps its place.
        if (!event->spontaneous()) remove(w);
    } else {
        bringToFront(w);
    }
    return false;
}

}  // namespace platform
