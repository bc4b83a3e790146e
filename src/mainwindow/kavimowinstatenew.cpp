#include "mainwindow/kavimowinstatenew.h"

#include "foundation/errors.h"
#include "foundation/myfactory.h"
#include "foundation/value.h"
#include "mainwindow/messagelist.h"

namespace mainwindow {

QByteArray kavimoWinStateNew::serialize() {
    using SerializableStuff::serializeToString;
    return serializeToString(Value(bottomDivH)) + serializeToString(Value(topDivH)) + serializeToString(Value(divV)) +
           serializeToString(Value(sortColumn)) + serializeToString(Value(sortDirection)) +
           serializeToString(Value(curFolder)) + windowState::serialize();
}

bool kavimoWinStateNew::unserialize(const QByteArray& text) {
    QByteArray rest = text;
    Value v[11];
    for (Value& value : v)
        if (SerializableStuff::unserializeFromString(rest, value, true) == 0) return false;
    for (int i : {0, 1, 2, 3, 4, 6, 7, 8, 9})
        if (v[i].kind() != Value::Integer) return false;
    if (!v[5].isText() || v[10].kind() != Value::Boolean) return false;
    bottomDivH = v[0].toInt();
    topDivH = v[1].toInt();
    divV = v[2].toInt();
    sortColumn = v[3].toInt();
    sortDirection = v[4].toInt();
    curFolder = v[5].toString();
    QByteArray base = text;
    for (int i = 0; i < 6; ++i) SerializableStuff::unserializeFromString(base, v[0], true);
    return windowState::unserialize(base);
}

void kavimoWinStateNew::setStateFromWindow(mainStateWindow& w) {
    if (initializingState) return;
    windowState::setStateFromWindow(w.stateWin());
    bottomDivH = w.controlRect(QStringLiteral("h_div_bottom")).top();
    topDivH = w.controlRect(QStringLiteral("h_div_top")).top();
    divV = w.controlRect(QStringLiteral("v_div")).left();
    messageList& list = w.messageListControl();
    if (list.sortedColumn() < 0) {
        sortColumn = 1;
    } else {
        sortColumn = list.sortedColumn();
        sortDirection = list.columnSortDirection(sortColumn);
    }
    curFolder = w.folderCaption();
}

void kavimoWinStateNew::setWindowState(stateWindow& window, bool, bool) {
    auto* w = dynamic_cast<mainStateWindow*>(&window);
    if (!w) throw NilObjectException("kavimoWinStateNew: not the main window");
    initializingState = true;
    struct clear {
        bool& flag;
        ~clear() { flag = false; }
    } clearAfter{initializingState};
    windowState::setWindowState(window, false, true);
    w->settleLayout();
    const QRect outBox = w->controlRect(QStringLiteral("outBox"));
    const QRect inBox = w->controlRect(QStringLiteral("inBox"));
    const QRect dests = w->controlRect(QStringLiteral("dests_lb"));
    // QRect's bottom()/right() are one short of top + height / left + width.
    const bool fits = bottomDivH < outBox.top() + outBox.height() - splitterMargin &&
                      topDivH > inBox.top() + splitterMargin && divV > inBox.left() + splitterMargin &&
                      divV < dests.left() + dests.width() - splitterMargin;
    if (fits) {
        w->forceMoveDivider(QStringLiteral("h_div_bottom"),
                            bottomDivH - w->controlRect(QStringLiteral("h_div_bottom")).top());
        w->forceMoveDivider(QStringLiteral("h_div_top"), topDivH - w->controlRect(QStringLiteral("h_div_top")).top());
        w->forceMoveDivider(QStringLiteral("v_div"), divV - w->controlRect(QStringLiteral("v_div")).left());
        w->settleLayout();
    }
    window.setWinVisible(true);
    messageList& list = w->messageListControl();
    list.setColumnSortDirection(sortColumn, sortDirection);
    list.setSortedColumn(sortColumn);
    const bool all = curFolder.compare(QStringLiteral("All"), Qt::CaseInsensitive) == 0;
    list.restoreColumnWidths(all);
    w->loadFolderNamed(all ? QStringLiteral("All") : QStringLiteral("In"));
}

void registerMainWindowRecords(myFactory& factory) {
    factory.setMaker(QStringLiteral("kvWinStateNew"), [] { return std::make_shared<kavimoWinStateNew>(); });
}

}  // namespace mainwindow
