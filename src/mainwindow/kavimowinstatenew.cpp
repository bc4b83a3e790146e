/*
 * Records the main window's splitter places, sorting and folder, and puts them back.
 * setStateFromWindow reads them from the live window, serialize writes them ahead of the base
 * record's values, unserialize checks and loads them, and setWindowState applies them. While it
 * applies them, initializingState_ turns setStateFromWindow away, so half-restored places don't
 * replace the stored ones.
 */
#include "mainwindow/kavimowinstatenew.h"

#include "foundation/errors.h"
#include "foundation/myfactory.h"
#include "foundation/value.h"
#include "mainwindow/messagelist.h"

namespace mainwindow {

QByteArray kavimoWinStateNew::serialize() {
    using SerializableStuff::serializeToString;
    // This order is the stored format: unserialize takes the values by position, so a change here
    // needs the same change there.
    return serializeToString(Value(bottomDivH_)) + serializeToString(Value(topDivH_)) +
           serializeToString(Value(divV_)) + serializeToString(Value(sortColumn_)) +
           serializeToString(Value(sortDirection_)) + serializeToString(Value(curFolder_)) + windowState::serialize();
}

bool kavimoWinStateNew::unserialize(const QByteArray& text) {
    QByteArray rest = text;
    Value v[11];
    for (Value& value : v)
        if (SerializableStuff::unserializeFromString(rest, value, true) == 0) return false;
    // Index 5 is the folder's name and 10 a Boolean. Nothing is assigned before all the kinds fit,
    // so a text refused here leaves the record as it was.
    for (int i : {0, 1, 2, 3, 4, 6, 7, 8, 9})
        if (v[i].kind() != Value::Integer) return false;
    if (!v[5].isText() || v[10].kind() != Value::Boolean) return false;
    bottomDivH_ = v[0].toInt();
    topDivH_ = v[1].toInt();
    divV_ = v[2].toInt();
    sortColumn_ = v[3].toInt();
    sortDirection_ = v[4].toInt();
    curFolder_ = v[5].toString();
    // The base expects its own values at the start of its text, so the first six are dropped from
    // a fresh copy; v[0] is only scratch space by now.
    QByteArray base = text;
    for (int i = 0; i < 6; ++i) SerializableStuff::unserializeFromString(base, v[0], true);
    return windowState::unserialize(base);
}

void kavimoWinStateNew::setStateFromWindow(mainStateWindow& w) {
    if (initializingState_) return;
    windowState::setStateFromWindow(w.stateWin());
    bottomDivH_ = w.controlRect(QStringLiteral("h_div_bottom")).top();
    topDivH_ = w.controlRect(QStringLiteral("h_div_top")).top();
    divV_ = w.controlRect(QStringLiteral("v_div")).left();
    messageList& list = w.messageListControl();
    if (list.sortedColumn() < 0) {
        // An unsorted list is stored as column 1, and sortDirection_ keeps its former value.
        sortColumn_ = 1;
    } else {
        sortColumn_ = list.sortedColumn();
        sortDirection_ = list.columnSortDirection(sortColumn_);
    }
    curFolder_ = w.folderCaption();
}

void kavimoWinStateNew::setWindowState(stateWindow& window, bool, bool) {
    auto* w = dynamic_cast<mainStateWindow*>(&window);
    if (!w) throw NilObjectException("kavimoWinStateNew: not the main window");
    initializingState_ = true;
    // Resets the flag on every way out, an exception included; left true, it would stop all later
    // recording.
    struct clear {
        bool& flag;
        ~clear() { flag = false; }
    } clearAfter{initializingState_};
    windowState::setWindowState(window, false, true);
    w->settleLayout();
    const QRect outBox = w->controlRect(QStringLiteral("outBox"));
    const QRect inBox = w->controlRect(QStringLiteral("inBox"));
    const QRect dests = w->controlRect(QStringLiteral("dests_lb"));
    // QRect's bottom()/right() are one short of top + height / left + width.
    const bool fits = bottomDivH_ < outBox.top() + outBox.height() - splitterMargin &&
                      topDivH_ > inBox.top() + splitterMargin && divV_ > inBox.left() + splitterMargin &&
                      divV_ < dests.left() + dests.width() - splitterMargin;
    // With outBox at top 300 and 200 high, bottomDivH_ must be under 475. One place out of range
    // leaves all three splitters where the layout put them.
    if (fits) {
        w->forceMoveDivider(QStringLiteral("h_div_bottom"),
                            bottomDivH_ - w->controlRect(QStringLiteral("h_div_bottom")).top());
        w->forceMoveDivider(QStringLiteral("h_div_top"), topDivH_ - w->controlRect(QStringLiteral("h_div_top")).top());
        w->forceMoveDivider(QStringLiteral("v_div"), divV_ - w->controlRect(QStringLiteral("v_div")).left());
        w->settleLayout();
    }
    window.setWinVisible(true);
    messageList& list = w->messageListControl();
    list.setColumnSortDirection(sortColumn_, sortDirection_);
    list.setSortedColumn(sortColumn_);
    // Only All is reopened as itself: a stored "Work" opens In.
    const bool all = curFolder_.compare(QStringLiteral("All"), Qt::CaseInsensitive) == 0;
    list.restoreColumnWidths(all);
    w->loadFolderNamed(all ? QStringLiteral("All") : QStringLiteral("In"));
}

void registerMainWindowRecords(myFactory& factory) {
    factory.setMaker(QStringLiteral("kvWinStateNew"), [] { return std::make_shared<kavimoWinStateNew>(); });
}

}  // namespace mainwindow
