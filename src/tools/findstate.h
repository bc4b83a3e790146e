// Find in messages: searches the main window's folders for a text, row by
// row down (or up) its message list and folder by folder through its folder
// menu, wrapping once, in the whole text the reading pane shows or in the
// subjects only. It runs as a cooperative task that reads rows in slices of a
// few milliseconds and yields between them and after each folder.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/preferences.h"
#include "platform/task.h"

namespace tools {

// What the find needs of the main window: its folder button and menu, its
// message list and its reading pane. WindowMain implements it; tests fake it.
class findMainWindow {
public:
    virtual ~findMainWindow() = default;
    // The folder button: its caption (the folder shown) and its menu's item
    // texts ("All", "In", "Sent", ["Trash"], separator, user folders, ...).
    virtual QString folderCaption() = 0;
    virtual QStringList folderMenuItems() = 0;
    virtual int folderBuiltInItemsCount() = 0;
    virtual int folderOffsetToUserItems() = 0;
    virtual int userFolderCount() = 0;
    // Shows the named folder: the list reloads with no row selected.
    virtual void cmdLoadFolder(const QString& name) = 0;
    // The same with the folder's rows read in slices between the loop's
    // turns; they are shown once the task it gives has ended.
    virtual platform::Task loadFolderInSlices(const QString& name) {
        cmdLoadFolder(name);
        return {};
    }

    // The message list.
    virtual int rowCount() = 0;
    // The first selected row, -1 when none.
    virtual int currentRow() = 0;
    virtual int selectedCount() = 0;
    // Selects exactly that row (none for -1); with one row selected the
    // reading pane shows its message.
    virtual void selectOnlyRow(int row) = 0;
    virtual QString rowSubject(int row) = 0;
    // The text the reading pane shows for the row's message (header and
    // body put together); false when the message can't be read.
    virtual bool rowText(int row, QString& text) = 0;
    // Whether rowText(row) answers at once (its message read beside the
    // loop already), once it has been waited for up to waitMicroseconds.
    virtual bool rowTextAtHand(int /*row*/, int64_t /*waitMicroseconds*/) { return true; }
    virtual int listHeight() = 0;
    virtual int defaultRowHeight() = 0;
    virtual void setScrollPosition(int topRow) = 0;

    // The reading pane.
    virtual int paneSelStart() = 0;
    virtual int paneSelLength() = 0;
    virtual void setPaneSelection(int start, int length) = 0;
    virtual void focusPane() = 0;

    // The wait cursor while a find runs.
    virtual void setWaitCursor(bool wait) = 0;
};

class findState {
public:
    // A backward search entering a message looks at this many characters.
    static constexpr int32_t backwardLimit = 32000;
    // The time the find reads rows before it yields to the event loop.
    static constexpr int64_t sliceMicroseconds = 4000;

    // prefs gives "findMatchCase" and "findSubjectsOnly".
    findState(const QString& searchString, findMainWindow& mainWindow, hashPtr prefs);

    void initialize(int direction);
    // Searches on from the current point; done(true) when a match was found
    // and selected. The task yields to the event loop between slices of rows.
    platform::Task find(int direction, std::function<void(bool)> done);
    void checkDone(int direction);
    void nextFolder(int direction);
    // nextFolder's halves: the move to the next folder in the sequence, with
    // the name of the one to show (none when the one shown stays), false
    // when the find has ended instead; then the start point in the folder
    // now shown.
    bool stepFolder(int direction, std::optional<QString>& show);
    void enterFolder(int direction);
    void nextInstance(bool nextMessage, int direction);
    QString getNthFolderName(int n);
    int32_t getCurrentFolderIndex();
    int32_t getCurrentPosition(int direction);
    platform::Task findAgain(int direction, std::function<void(bool)> done);
    int32_t getCurrentMessage();

    // Whether a find or findAgain task is still running.
    bool running() const { return running_; }

    QString searchString;
    int32_t currentFolder = 0;
    int32_t currentMessage = 0;
    int32_t currentPosition = 0;
    bool done = false;
    QString lastFoundFolder;
    int32_t lastFoundMessage = 0;
    int32_t startMessage = 0;
    int32_t startFolder = 0;
    bool rolledover = false;
    findMainWindow& smw;
    bool matchCase = false;
    bool subjOnly = false;
    int32_t lastSelStart = 0;
    int32_t lastSelLen = 0;

private:
    int sequenceLength();
    bool showsAll();
    void select(int offset);

    hashPtr prefs_;
    bool running_ = false;
    // Folder moves since the start; ends a find whose start folder is not in
    // the sequence after one full pass.
    int foldersVisited_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    ~findState();
};

}  // namespace tools
