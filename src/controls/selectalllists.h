// Lists that answer the Edit menu's Select All. ListBoxSelectAllable selects
// every row itself; destsListBox, whose rows and selection belong to its
// owner's recipients controller, hands the command to its owner instead.
// Both decline the view's own Ctrl+A, so Select All always goes through the
// bar's Edit entry, which reaches the focused list as a menus::CommandTarget.
#pragma once

#include <QTableView>

#include "menus/menu.h"

namespace controls {

class ListBoxSelectAllable : public QTableView, public menus::CommandTarget {
    Q_OBJECT
public:
    explicit ListBoxSelectAllable(QWidget* parent = nullptr);

    bool ignoreSelectAll = false;

    // Whether the Edit menu's Select All is enabled while the list has the focus.
    bool selectAllEnabled() const;
    // The Select All item's handler: selects every row as one selection change;
    // returns false so the command passes on to the window and the application.
    virtual bool editSelectAll();

    // The bar's "EditSelectAll" runs editSelectAll (its result is the command's).
    bool handle(const QString& name) override;
    // Select All on or off by selectAllEnabled.
    void enable(Menu& bar) override;

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

class destsListBox : public ListBoxSelectAllable {
    Q_OBJECT
public:
    using ListBoxSelectAllable::ListBoxSelectAllable;

    // Raises doSelectAll to the owner and selects no row itself; returns false.
    bool editSelectAll() override;
    void doStatusChange() { emit statusChange(); }
    void doSingleClick(int row) { emit verifiedSingleClick(row); }

signals:
    void verifiedSingleClick(int row);
    void statusChange();
    void doSelectAll();
};

}  // namespace controls
