#include "controls/selectalllists.h"

#include <QKeyEvent>

#include <QItemSelection>

namespace controls {

ListBoxSelectAllable::ListBoxSelectAllable(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

bool ListBoxSelectAllable::selectAllEnabled() const {
    if (ignoreSelectAll) return false;
    return model() && model()->rowCount(rootIndex()) > 0;
}

bool ListBoxSelectAllable::editSelectAll() {
    if (!model() || !selectionModel()) return false;
    // One range, one selection change: selecting row by row would tell the
    // owner of each growing selection (opening the first row on the way) and
    // cost time in the square of the rows.
    const int rows = model()->rowCount(rootIndex());
    if (rows == 0) return false;
    const QItemSelection all(model()->index(0, 0, rootIndex()), model()->index(rows - 1, 0, rootIndex()));
    selectionModel()->select(all, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return false;
}

bool ListBoxSelectAllable::handle(const QString& name) {
    return name == QLatin1String("EditSelectAll") && editSelectAll();
}

void ListBoxSelectAllable::enable(Menu& bar) { bar.enable(QStringLiteral("EditSelectAll"), selectAllEnabled()); }

bool ListBoxSelectAllable::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(e)->matches(QKeySequence::SelectAll)) {
        e->ignore();  // leave Ctrl+A to the Edit menu's shortcut
        return true;
    }
    return QTableView::event(e);
}

void ListBoxSelectAllable::keyPressEvent(QKeyEvent* e) {
    if (e->matches(QKeySequence::SelectAll)) {
        e->ignore();
        return;
    }
    QTableView::keyPressEvent(e);
}

bool destsListBox::editSelectAll() {
    emit doSelectAll();
    return false;
}

}  // namespace controls
