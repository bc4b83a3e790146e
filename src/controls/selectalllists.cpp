#include "controls/selectalllists.h"

#include <QKeyEvent>

#include "platform/task.h"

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
    for (int row = 0; row < model()->rowCount(rootIndex()); ++row) {
        selectionModel()->select(model()->index(row, 0, rootIndex()),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
        platform::syncYield();
    }
    return false;
}

bool ListBoxSelectAllable::handle(const QString& name) {
    return name == QLatin1String("EditSelectAll") && editSelectAll();
}

void ListBoxSelectAllable::enable(Menu& bar) { bar.enable(QStringLiteral("EditSelectAll"), selectAllEnabled()); }

bool ListBoxSelectAllable::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(e)->matches(QKeySequence::SelectAll)) {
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
