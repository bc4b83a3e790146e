/*
 * Chooses and unchooses recipient rows for clicks, arrow keys, typed guesses and groups, giving
 * new choices the current send state. These paths change rows through chooseIn and unchoose, which
 * write the model, and end in showCount, which flushes the selection and puts the number on the
 * button. Two row numbers link one action to the next: lastRowClicked anchors a Shift range and
 * lastRowHighlighted is where the arrow keys go on from, with -1 for none. requireCmdKey decides
 * whether a plain choice replaces the earlier ones or adds to them.
 */
#include "widgets/kvdestslistboxhandler.h"

#include <QHeaderView>
#include <algorithm>
#include <QScrollBar>

#include "platform/alerts.h"

std::unique_ptr<KVdestsListBoxHandler> KVdestsListBoxHandler::make(controls::destsListBox& box,
                                                                   RLdestinationListPtr list, bevelPopUp* button,
                                                                   platform::Desktop& desktop, KVgroupsPtr groups, bool,
                                                                   bool, bool noColumns) {
    // The constructor is protected, so std::make_unique could not call it.
    std::unique_ptr<KVdestsListBoxHandler> h(
        new KVdestsListBoxHandler(box, std::move(list), desktop, std::move(groups)));
    // The rows are the controller's: the view selects nothing by itself.
    box.setSelectionMode(QAbstractItemView::NoSelection);
    box.setSelectionBehavior(QAbstractItemView::SelectRows);
    h->init();
    if (button) {
        h->buttonExists = true;
        h->myButton = button;
    }
    h->sendState = 1;
    if (!noColumns) {
        QHeaderView* header = box.horizontalHeader();
        header->setMinimumSectionSize(10);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        header->setSectionResizeMode(1, QHeaderView::Fixed);
        // 25 pixels, or what "bcc" needs in the list's font.
        header->resizeSection(1, std::max(25, box.fontMetrics().horizontalAdvance(QStringLiteral("bcc")) + 8));
    }
    return h;
}

KVdestsListBoxHandler::KVdestsListBoxHandler(controls::destsListBox& box, RLdestinationListPtr list,
                                             platform::Desktop& desktop, KVgroupsPtr groups)
    : RLdestsListBoxHandler(box, std::move(list), false, false), desktop_(desktop), groups_(std::move(groups)) {}

QString KVdestsListBoxHandler::stateText(int state) {
    switch (state) {
        case 1: return QStringLiteral("to");
        case 2: return QStringLiteral("cc");
        case 3: return QStringLiteral("bcc");
        default: return {};
    }
}

// Unlike stateText, a number outside 1 to 3 falls back to To. The two shorter captions carry a
// leading space, which makes them three characters long like "bcc".
QString KVdestsListBoxHandler::stateCaption(int state) {
    switch (state) {
        case 2: return QStringLiteral(" cc");
        case 3: return QStringLiteral("bcc");
        default: return QStringLiteral(" To");
    }
}

// State and column text are set in one call so that they cannot disagree. A row already chosen in
// another state moves to the new one. The button's number stays old until showCount runs.
void KVdestsListBoxHandler::chooseIn(int r, int state) {
    model_->setState(r, state, stateText(state));
    choose(r, true);
}

void KVdestsListBoxHandler::unchoose(int r) {
    model_->setState(r, 0, QString());
    choose(r, false);
}

void KVdestsListBoxHandler::showCount() {
    flushSelection();
    // buttonExists records that make was given a button; myButton is tested as well because a
    // QPointer turns null when its object is deleted.
    if (buttonExists && myButton) myButton->setSmallNum(model_->chosenCount());
}

void KVdestsListBoxHandler::setState(int state) { sendState = state; }

void KVdestsListBoxHandler::setRequireCmdKey(bool on) { requireCmdKey = on; }

// A Cc or Bcc name lands in two results: rows Ann 1, Bob 2 and Cy 3 give the recipients Ann, Bob,
// Cy, with "Bob" in cc and "Cy" in bcc. A row without a state from 1 to 3 is left out, even if it
// is chosen.
void KVdestsListBoxHandler::getLists(QStringList& recipients, QString& cc, QString& bcc) {
    recipients.clear();
    QStringList ccs, bccs;
    for (const destRow& r : model_->rows()) {
        if (r.state < 1 || r.state > 3) continue;
        recipients << r.name;
        if (r.state == 2) ccs << r.name;
        if (r.state == 3) bccs << r.name;
    }
    cc = ccs.join(QLatin1Char(';'));
    bcc = bccs.join(QLatin1Char(';'));
}

// Leaves lastRowClicked and lastRowHighlighted alone, because doMouseUp still needs the Shift
// anchor after clearing. The button's number is not updated here; callers do that.
void KVdestsListBoxHandler::selectNoDests() {
    if (model_->chosenCount() == 0) return;
    for (int r = 0; r < model_->size(); ++r)
        if (model_->row(r).chosen || model_->row(r).state != 0) unchoose(r);
    flushSelection();
}

void KVdestsListBoxHandler::clearAllSelections() {
    selectNoDests();
    lastRowClicked = -1;
    lastRowHighlighted = -1;
    if (buttonExists && myButton) {
        myButton->setText(stateCaption(1));
        myButton->setSmallNum(0);
    }
    // Must agree with the caption set above, or the button would show To while new choices took
    // another state.
    sendState = 1;
}

void KVdestsListBoxHandler::doMouseUp(int row, bool commandDown, bool shiftDown) {
    const int n = model_->size();
    if (row < 0) return;
    // A row number of n or more stands for a click below the last row.
    if (row >= n) {
        if (requireCmdKey) selectNoDests();
        lastRowClicked = -1;
        lastRowHighlighted = -1;
        showCount();
        return;
    }
    const destRow& r = model_->row(row);
    // A repeated click takes a choice off only if its state is the current one. With sendState 2,
    // a Command click on a To row falls through and turns it into Cc; the next Command click
    // removes it.
    if (r.chosen && r.state == sendState && (commandDown || !requireCmdKey)) {
        unchoose(row);
        lastRowClicked = -1;
        lastRowHighlighted = -1;
        showCount();
        return;
    }
    if (requireCmdKey && (shiftDown || !commandDown)) selectNoDests();
    // With the anchor at 5 and a click on row 2, a is 2 and b is 5, so rows 2 to 5 take the state.
    // The test i < n covers an anchor left over from a longer list.
    if (shiftDown && lastRowClicked >= 0) {
        const int a = std::min(lastRowClicked, row), b = std::max(lastRowClicked, row);
        for (int i = a; i <= b && i < n; ++i) chooseIn(i, sendState);
        if (requireCmdKey) {
            for (int i = 0; i < a; ++i)
                if (model_->row(i).chosen) unchoose(i);
            for (int i = b + 1; i < n; ++i)
                if (model_->row(i).chosen) unchoose(i);
        }
    } else {
        chooseIn(row, sendState);
    }
    // The clicked row is the new anchor even after a range: starting at 2, Shift clicks on 5 and 8
    // cover 2 to 5 and then 5 to 8.
    lastRowClicked = row;
    lastRowHighlighted = row;
    showCount();
}

void KVdestsListBoxHandler::selectDest(const QString& name, int state, int row) {
    if (row == -1) row = RLdestsListBoxHandler::selectDest(name);
    if (row == -1) return;
    if (state >= 1 && state <= 3) chooseIn(row, state);
    lastRowClicked = -1;
    lastRowHighlighted = row;
    showCount();
}

void KVdestsListBoxHandler::selectDestsFromGroup(const QString& groupName) {
    if (groupName.isEmpty() || !groups_) {
        selectDestsFromString(QString());
        return;
    }
    selectDestsFromString(groups_->get(groupName).toString());
}

void KVdestsListBoxHandler::selectAllDests(bool excludeSelf) { selectDestsFromString(getAllDestinations(excludeSelf)); }

// Names without a row are skipped, so a group can count as selected although some members are not
// in the list. A name chosen in another state gives false, so picking the group again as Cc
// restates it instead of taking it off.
bool KVdestsListBoxHandler::checkDestsFromStringAllCurrentlySelected(const QString& names) {
    for (const QString& n : splitNames(names)) {
        const int r = model_->findRow(n);
        if (r < 0) continue;
        const destRow& row = model_->row(r);
        if (!row.chosen || row.state != sendState) return false;
    }
    return true;
}

void KVdestsListBoxHandler::selectDestsFromString(const QString& names) {
    const bool commandDown = desktop_.keyboardModifiers().testFlag(Qt::ControlModifier);
    // Settled before the loop starts changing rows. When toggle is true othersGo is false, so
    // taking the named rows off leaves the other choices as they were.
    const bool toggle = (commandDown || !requireCmdKey) && checkDestsFromStringAllCurrentlySelected(names);
    const int state = toggle ? 0 : sendState;
    if (names.isEmpty()) {
        selectNoDests();
    } else {
        const QSet<QString> set = splitNames(names);
        const bool othersGo = requireCmdKey && !commandDown;
        for (int r = 0; r < model_->size(); ++r) {
            if (set.contains(foldName(model_->row(r).name))) {
                if (state != 0) chooseIn(r, state);
                else unchoose(r);
            } else if (othersGo && model_->row(r).chosen) {
                unchoose(r);
            }
        }
    }
    lastRowClicked = -1;
    lastRowHighlighted = -1;
    showCount();
}

void KVdestsListBoxHandler::doArrowKey(bool up) {
    const int n = model_->size();
    int target;
    if (up) {
        if (lastRowHighlighted <= 0) return;
        target = lastRowHighlighted - 1;
        moveScrollBar(true, target, false);
    } else {
        // An empty list stops here too, as n - 1 is -1. With nothing highlighted, Down starts at
        // row 0 while Up does nothing.
        if (lastRowHighlighted >= n - 1) return;
        target = lastRowHighlighted < 0 ? 0 : lastRowHighlighted + 1;
        moveScrollBar(false, target, false);
    }
    // Without requireCmdKey only the highlighted choice moves and other chosen rows stay. This
    // needs the old lastRowHighlighted, which is why it is overwritten last.
    if (requireCmdKey) selectNoDests();
    else if (lastRowHighlighted >= 0) unchoose(lastRowHighlighted);
    chooseIn(target, sendState);
    showCount();
    lastRowHighlighted = target;
}

// Leaves the other choices as they are, so typed guesses can add to them.
void KVdestsListBoxHandler::selectDestListStable(const QString& name, bool select) {
    const int r = model_->findRow(name);
    if (r >= 0) {
        if (select) {
            chooseIn(r, sendState);
            moveScrollBar(false, r, true);
            lastRowHighlighted = r;
        } else {
            unchoose(r);
        }
    }
    lastRowClicked = -1;
    showCount();
}

int KVdestsListBoxHandler::rowHeight() const {
    if (!theList_) return 0;
    return model_->size() > 0 ? theList_->rowHeight(0) : theList_->verticalHeader()->defaultSectionSize();
}

int KVdestsListBoxHandler::visibleRows() const {
    const int h = rowHeight();
    // The division drops a row cut off at the bottom: 100 pixels with rows of 18 give 5.
    return h > 0 && theList_ ? theList_->viewport()->height() / h : 0;
}

int KVdestsListBoxHandler::scrollPosition() const { return theList_ ? theList_->verticalScrollBar()->value() : 0; }

void KVdestsListBoxHandler::setScrollPosition(int top) {
    if (theList_) theList_->verticalScrollBar()->setValue(top);
}

// Compares the scroll value with row numbers, so the bar has to count rows, not pixels. With top 4
// and 5 visible rows, bottom is 8: moving down to row 9 sets the top to 5, while a jump to row 20
// puts that row at the top.
void KVdestsListBoxHandler::moveScrollBar(bool up, int row, bool jump) {
    const int top = scrollPosition();
    const int bottom = top + visibleRows() - 1;
    if (jump && (row < top || row > bottom)) setScrollPosition(row);
    else if (up) {
        if (row < top) setScrollPosition(top - 1);
    } else if (row > bottom) {
        setScrollPosition(top + 1);
    }
}

void KVdestsListBoxHandler::rebuild(RLdestinationList& list) {
    // Saved by folded name before the rows are built again, since a recipient may get another row
    // number. If a name occurs twice, the first chosen row gives the state.
    QHash<QString, int> states;
    for (const destRow& r : model_->rows())
        if (r.chosen && !states.contains(foldName(r.name))) states.insert(foldName(r.name), r.state);
    int restoredRow = -1;
    buildRows(list, [&](destRow& row, int r) {
        auto it = states.find(foldName(row.name));
        if (it == states.end()) return;
        row.chosen = true;
        if (*it >= 1 && *it <= 3) {
            row.state = *it;
            row.stateText = stateText(*it);
        }
        restoredRow = r;
    });
    if (restoredRow >= 0) {
        // The old anchor may now point at another recipient, so it is dropped; the arrow keys go
        // on from the last row restored.
        lastRowClicked = -1;
        lastRowHighlighted = restoredRow;
        showCount();
    }
}
