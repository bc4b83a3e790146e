// What the fields need of a pop-up menu: show a flat list of entries at a
// screen point over a window and report the entry chosen. qMenuPresenter
// shows a QMenu without blocking; hcMenuPresenter builds the application's
// pop-up menu model (HCMenu) and shows it through a menu back end.
#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <functional>

class QWidget;
namespace menus {
class MenuBackend;
}

struct contextMenuEntry {
    // "-" is a separator line that cannot be chosen.
    QString text;
    bool enabled = true;
    bool checked = false;
};

class contextMenuPresenter {
public:
    virtual ~contextMenuPresenter() = default;
    // Shows the entries at the global point over the window. Calls done once,
    // from the event loop or before returning, with the index of the enabled
    // entry chosen, or -1 when nothing (or a disabled entry) was chosen.
    virtual void present(const QList<contextMenuEntry>& entries, QPoint globalPos, QWidget* window,
                         std::function<void(int)> done) = 0;
};

// Shows the entries in a QMenu that does not block the event loop.
class qMenuPresenter : public contextMenuPresenter {
public:
    void present(const QList<contextMenuEntry>& entries, QPoint globalPos, QWidget* window,
                 std::function<void(int)> done) override;
};

// Shows the entries as an HCMenu, one ConItem per entry ("-" a separator that
// cannot be chosen, a disabled entry answering -1), through the back end:
// QMenuPresenter on the desktop (its QMenu::exec is the only wait), the
// recording back end in tests. Answers before returning.
class hcMenuPresenter : public contextMenuPresenter {
public:
    explicit hcMenuPresenter(menus::MenuBackend& backend) : backend_(backend) {}
    void present(const QList<contextMenuEntry>& entries, QPoint globalPos, QWidget* window,
                 std::function<void(int)> done) override;
    menus::MenuBackend& backend() const { return backend_; }

private:
    menus::MenuBackend& backend_;
};
