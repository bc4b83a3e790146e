// The compose area's strip of template icons as the main window takes it: the
// list editors make the drawn strip (editors/templatestrip.h), the main window
// shows it and has a plain one of its own. It lives here, below both, so that
// neither window folder uses the other.
#pragma once

#include <QImage>
#include <QList>
#include <functional>

class QWidget;

namespace mainwindow {

// The compose area's strip of template icons, one selected.
class templateStrip {
public:
    virtual ~templateStrip() = default;
    virtual QWidget* widget() = 0;
    virtual void setup(const QList<QImage>& icons) = 0;
    virtual int count() const = 0;
    virtual int selected() const = 0;
    // Selects; raises onChanged when the selection moved or force is true.
    virtual void setSelected(int index, bool force) = 0;
    // Selects without raising anything.
    virtual void setSelected_(int index) = 0;
    virtual QImage getSelectedIcon() const = 0;
    std::function<void()> onChanged;
    std::function<void()> onDoubleClick;
};

}  // namespace mainwindow
