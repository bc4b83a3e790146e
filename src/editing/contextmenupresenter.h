// What the fields need of a pop-up menu: show a flat list of entries at a
// screen point over a window and report the entry chosen. The menu bar's
// HCMenu can stand behind this interface; qMenuPresenter shows a QMenu.
#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <functional>

class QWidget;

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
