/*
 * Runs the search as a coroutine over a position made of folder, row and character. find reads the
 * row at that position; without a match nextInstance moves to the next row, and past the last row
 * stepFolder and enterFolder move to the next folder. The start position is kept beside it, and
 * checkDone compares the two after each move to end the find once it has wrapped. The last match
 * is remembered as well, so that a later find continues from it if the window still shows it and
 * starts afresh otherwise.
 */
#include "tools/findstate.h"

#include "platform/clock.h"
#include "platform/slicebudget.h"

namespace tools {

namespace {
bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
}  // namespace

findState::findState(const QString& text, findMainWindow& mainWindow, hashPtr prefs)
    : searchString(text), smw(mainWindow), prefs_(std::move(prefs)) {
    // An empty lastFoundFolder means there is no match to continue from, so the next find calls
    // initialize.
    lastFoundFolder.clear();
}

// A suspended find holds its own reference to this flag and tests it after each wait, before it
// touches any member.
findState::~findState() { *alive_ = false; }

// The first menu item, "All", is not part of the sequence. With 4 built-in items and 3 user
// folders the sequence has 6 places, 0 to 5.
int findState::sequenceLength() { return smw.folderBuiltInItemsCount() + smw.userFolderCount() - 1; }

bool findState::showsAll() { return sameName(smw.folderCaption(), QStringLiteral("All")); }

void findState::initialize(int direction) {
    subjOnly = prefs_ && prefs_->get(QStringLiteral("findSubjectsOnly")).toBool();
    matchCase = prefs_ && prefs_->get(QStringLiteral("findMatchCase")).toBool();
    lastFoundFolder = smw.folderCaption();
    // lastFoundMessage starts as the current row, so a find without a match returns there.
    currentMessage = lastFoundMessage = startMessage = getCurrentMessage();
    currentFolder = startFolder = getCurrentFolderIndex();
    currentPosition = getCurrentPosition(direction);
    done = false;
    rolledover = false;
    foldersVisited_ = 0;
}

int32_t findState::getCurrentMessage() {
    const int row = smw.currentRow();
    return row < 0 ? 0 : row;
}

int32_t findState::getCurrentPosition(int direction) {
    if (smw.selectedCount() != 1) return 0;
    const int start = smw.paneSelStart();
    // Forward starts after the selection and backward before it, so neither finds the selected
    // text again.
    return direction < 0 ? start : start + smw.paneSelLength();
}

int32_t findState::getCurrentFolderIndex() {
    const QString caption = smw.folderCaption();
    const QStringList items = smw.folderMenuItems();
    const int builtIn = smw.folderBuiltInItemsCount();
    // Starts at 1 to pass over "All", which therefore answers -1, as does a caption not in the
    // menu.
    for (int i = 1; i < builtIn && i < items.size(); ++i)
        if (sameName(items[i], caption)) return i - 1;
    const int offset = smw.folderOffsetToUserItems(), users = smw.userFolderCount();
    for (int j = 0; j < users && offset + 1 + j < items.size(); ++j)
        if (sameName(items[offset + 1 + j], caption)) return builtIn - 1 + j;
    return -1;
}

QString findState::getNthFolderName(int n) {
    const int builtIn = smw.folderBuiltInItemsCount();
    if (n < 0 || n >= sequenceLength()) return QString();
    const QStringList items = smw.folderMenuItems();
    // The inverse of getCurrentFolderIndex. With 4 built-in items and offset 4, places 0 to 2 are
    // items 1 to 3, and place 3 is item 5, the first user folder.
    const int index = n < builtIn - 1 ? n + 1 : smw.folderOffsetToUserItems() + 1 + (n - (builtIn - 1));
    return index < items.size() ? items[index] : QString();
}

void findState::checkDone(int direction) {
    // Reaching the start row after the wrap is enough. A forward find begun in row 5 reads rows 0
    // to 4 again and ends on arriving at row 5.
    if (rolledover && currentFolder == startFolder &&
        (direction > 0 ? currentMessage >= startMessage : currentMessage <= startMessage))
        done = true;
}

void findState::nextFolder(int direction) {
    std::optional<QString> show;
    if (!stepFolder(direction, show)) return;
    if (show) smw.cmdLoadFolder(*show);
    enterFolder(direction);
}

bool findState::stepFolder(int direction, std::optional<QString>& show) {
    show.reset();
    // "All" is a single list, so the wrap happens inside it: nothing is loaded, and enterFolder
    // goes back to its first or last row.
    if (showsAll()) {
        rolledover = true;
        return true;
    }
    // Started in a folder the sequence does not hold: its place never
    // comes back, so one full pass through the sequence ends the find.
    if (startFolder < 0 && foldersVisited_ >= sequenceLength()) {
        done = true;
        return false;
    }
    // A start place of -1 works in both directions: forward leads to 0, and backward to -2, which
    // wraps to the last place.
    currentFolder += direction;
    const int last = sequenceLength() - 1;
    if (currentFolder > last) {
        currentFolder = 0;
        rolledover = true;
    } else if (currentFolder < 0) {
        currentFolder = last;
        rolledover = true;
    }
    ++foldersVisited_;
    show = getNthFolderName(currentFolder);
    return true;
}

void findState::enterFolder(int direction) {
    if (direction > 0) {
        currentMessage = 0;
        currentPosition = 0;
    } else {
        // Needs the new folder's rows to be shown already, since the last row comes from rowCount.
        // An empty folder gives -1, which find passes over.
        currentMessage = smw.rowCount() - 1;
        currentPosition = backwardLimit;
    }
    checkDone(direction);
}

void findState::nextInstance(bool nextMessage, int direction) {
    if (nextMessage) {
        currentMessage += direction;
        currentPosition = direction < 0 ? backwardLimit : 0;
    } else {
        const int start = smw.paneSelStart();
        currentPosition = direction < 0 ? start : start + smw.paneSelLength();
    }
    checkDone(direction);
}

void findState::select(int offset) {
    // These fields are what find compares with the window to tell whether the user has moved since
    // the match.
    lastFoundFolder = smw.folderCaption();
    lastFoundMessage = currentMessage;
    if (subjOnly) {
        smw.selectOnlyRow(currentMessage);
        const int rowHeight = smw.defaultRowHeight();
        // Puts the row near the middle of the list. At height 200 and row height 20, row 30 gives
        // top row 26, and row 2 gives -2, which becomes 0.
        double top =
            rowHeight > 0 ? currentMessage - (double(smw.listHeight()) / rowHeight / 2.0 - 1.0) : currentMessage;
        smw.setScrollPosition(top < 0 ? 0 : int(top));
        return;
    }
    // The row comes first, because selecting it makes the pane show the message in which the text
    // is then selected.
    if (!(smw.selectedCount() == 1 && smw.currentRow() == currentMessage)) smw.selectOnlyRow(currentMessage);
    smw.setPaneSelection(offset, int(searchString.size()));
    smw.focusPane();
    lastSelStart = offset;
    lastSelLen = int32_t(searchString.size());
}

platform::Task findState::findAgain(int direction, std::function<void(bool)> whenDone) {
    // A subject counts as one match, so a subject search moves on a row; a text search goes on
    // behind or before the pane's selection.
    nextInstance(subjOnly, direction);
    return find(direction, std::move(whenDone));
}

platform::Task findState::find(int direction, std::function<void(bool)> whenDone) {
    const std::shared_ptr<bool> alive = alive_;
    running_ = true;
    // Compares the window with the last match, not with currentMessage, so the step findAgain has
    // just made doesn't itself cause a fresh start.
    if (!sameName(smw.folderCaption(), lastFoundFolder) || lastFoundFolder.isEmpty() ||
        getCurrentMessage() != lastFoundMessage ||
        (!subjOnly && (smw.paneSelStart() != lastSelStart || smw.paneSelLength() != lastSelLen)))
        initialize(direction);
    smw.setWaitCursor(true);
    const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const qsizetype len = searchString.size();
    bool found = false;
    // Rows are read in slices of a few milliseconds between yields: a yield
    // per row costs more than reading a short message.
    SliceBudget budget(platform::theClock(), sliceMicroseconds);
    for (;;) {
        if (done) {
            // Nothing more was found: goes back to the last match, or to the start if there was
            // none.
            if (!lastFoundFolder.isEmpty() && !sameName(lastFoundFolder, smw.folderCaption()))
                smw.cmdLoadFolder(lastFoundFolder);
            if (smw.currentRow() != lastFoundMessage) {
                // A row that is gone meanwhile leaves no selection.
                const bool there = lastFoundMessage >= 0 && lastFoundMessage < smw.rowCount();
                if (there || smw.currentRow() >= 0) smw.selectOnlyRow(there ? lastFoundMessage : -1);
            }
            // Makes the next find call initialize, which also resets done.
            lastFoundFolder.clear();
            break;
        }
        qsizetype matchAt = -1;
        bool failed = false;
        while (currentMessage >= 0 && currentMessage < smw.rowCount() && !done) {
            // A message the readers beside the loop have not read yet is
            // waited for the rest of the slice at most; then the loop runs,
            // and the row is looked at again (the rows may change meanwhile).
            if (!subjOnly &&
                !smw.rowTextAtHand(currentMessage, std::max<int64_t>(0, sliceMicroseconds - budget.elapsed()))) {
                co_await platform::yield();
                if (!*alive) co_return;
                budget.begin();
                continue;
            }
            QString text;
            if (subjOnly) {
                text = smw.rowSubject(currentMessage);
            } else if (!smw.rowText(currentMessage, text)) {
                // An unreadable message ends the whole find with a false answer, and the window
                // stays at the folder it shows.
                failed = true;
                break;
            }
            if (subjOnly || direction > 0) {
                matchAt = text.indexOf(searchString, subjOnly ? 0 : std::max<qsizetype>(currentPosition, 0), cs);
            } else {
                // Keeps the last match that lies wholly before the position, counting matches from
                // the front without overlap: "aa" in "aaa" is found at 0, not at 1.
                const QString cut = text.left(std::max<qsizetype>(currentPosition, 0));
                qsizetype from = 0;
                for (;;) {
                    // An empty search text would never advance from, so it counts as no match
                    // here.
                    const qsizetype p = len == 0 ? -1 : cut.indexOf(searchString, from, cs);
                    if (p < 0) break;
                    matchAt = p;
                    from = p + len;
                    if (budget.spend()) {
                        co_await platform::yield();
                        if (!*alive) co_return;
                        budget.begin();
                    }
                }
            }
            if (matchAt >= 0) break;
            nextInstance(true, direction);
            if (budget.spend()) {
                co_await platform::yield();
                if (!*alive) co_return;
                budget.begin();
            }
        }
        if (failed) break;
        if (matchAt >= 0) {
            select(int(matchAt));
            found = true;
            break;
        }
        if (!done) {
            // Back in the start folder after the wrap and past the end of its
            // list (it lost rows meanwhile): the start row can't be reached.
            if (rolledover && currentFolder == startFolder) {
                done = true;
            } else {
                // The next folder's rows are read between the loop's turns too.
                std::optional<QString> show;
                if (stepFolder(direction, show)) {
                    if (show) {
                        const platform::Task loading = smw.loadFolderInSlices(*show);
                        co_await platform::ended(loading);
                        if (!*alive) co_return;
                    }
                    // Must wait for the load to end, as the rows counted before that are the old
                    // folder's.
                    enterFolder(direction);
                }
            }
        }
        co_await platform::yield();
        if (!*alive) co_return;
        budget.begin();
    }
    smw.setWaitCursor(false);
    running_ = false;
    // Called last, when running() already answers false, and no member is used after it. A find
    // whose object was destroyed meanwhile returns earlier and never calls it.
    if (whenDone) whenDone(found);
}

}  // namespace tools
