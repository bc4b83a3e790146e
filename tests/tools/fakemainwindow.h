// A main window for the find engine's tests: folders of messages in memory,
// a folder menu built as the real one is, a selection and a reading pane.
#pragma once

#include <QMap>
#include <QSet>
#include <QStringList>
#include <functional>
#include <vector>

#include "tools/findstate.h"

namespace toolstest {

struct fakeMessage {
    QString subject;
    QString text;
};

class fakeMainWindow : public tools::findMainWindow {
public:
    bool trash = true;
    QStringList userFolders;  // sorted
    QMap<QString, QList<fakeMessage>> folders;
    QString shown = QStringLiteral("In");
    QSet<int> selected;
    int selStart = 0, selLen = 0;
    int scrollTop = -1;
    int height = 200, rowH = 20;
    QStringList loads;
    std::function<void(const QString&)> onLoad;
    bool waitCursor = false;
    int unreadable = -1;              // a row whose message can't be read
    std::function<void(int)> onRead;  // told of every message read
    // The readers beside the loop are behind: each row's message is not
    // read for so many asks whether it is (a folder shown afresh starts over).
    int asksUntilRead = 0;
    QMap<int, int> asks;
    int readBeforeAtHand = 0;  // rows read while their message was not at hand
    int notAtHandAnswers = 0;
    std::vector<int64_t> waits;      // the wait each ask allowed
    std::function<void(int)> onAsk;  // told of every ask

    // Loads in slices show an empty list for two turns of the loop first.
    bool slicedLoads = false;
    bool loadingRows = false;
    int loadsInSlices = 0;

    QList<fakeMessage>& list() {
        static QList<fakeMessage> none;
        none.clear();
        return loadingRows ? none : folders[shown];
    }

    QString folderCaption() override { return shown; }
    QStringList folderMenuItems() override {
        QStringList items{"All", "In", "Sent"};
        if (trash) items << "Trash";
        if (!userFolders.isEmpty()) items << "-" << userFolders;
        items << "-"
              << "New..."
              << "Rename..."
              << "Delete";
        if (trash) items << "Empty Trash";
        return items;
    }
    int folderBuiltInItemsCount() override { return trash ? 4 : 3; }
    int folderOffsetToUserItems() override { return trash ? 4 : 3; }
    int userFolderCount() override { return int(userFolders.size()); }
    void cmdLoadFolder(const QString& name) override {
        asks.clear();
        loads << name;
        shown = name;
        selected.clear();
        selStart = selLen = 0;
        if (onLoad) onLoad(name);
    }
    platform::Task loadFolderInSlices(const QString& name) override {
        if (!slicedLoads) return findMainWindow::loadFolderInSlices(name);
        ++loadsInSlices;
        return loadLater(name);
    }
    platform::Task loadLater(QString name) {
        asks.clear();
        loads << name;
        shown = name;
        selected.clear();
        selStart = selLen = 0;
        loadingRows = true;
        co_await platform::yield();
        co_await platform::yield();
        loadingRows = false;
        if (onLoad) onLoad(name);
    }
    int rowCount() override { return int(list().size()); }
    int currentRow() override {
        if (selected.isEmpty()) return -1;
        return *std::min_element(selected.begin(), selected.end());
    }
    int selectedCount() override { return int(selected.size()); }
    void selectOnlyRow(int row) override {
        selected.clear();
        if (row >= 0) selected.insert(row);
        selStart = selLen = 0;  // the pane shows the message afresh
    }
    QString rowSubject(int row) override { return list()[row].subject; }
    bool rowTextAtHand(int row, int64_t waitMicroseconds) override {
        waits.push_back(waitMicroseconds);
        if (onAsk) onAsk(row);
        if (row < 0 || row >= rowCount() || ++asks[row] > asksUntilRead) return true;
        ++notAtHandAnswers;
        return false;
    }
    bool rowText(int row, QString& text) override {
        if (asksUntilRead > 0 && asks.value(row) <= asksUntilRead) ++readBeforeAtHand;
        if (onRead) onRead(row);
        if (row == unreadable) return false;
        text = list()[row].text;
        return true;
    }
    int listHeight() override { return height; }
    int defaultRowHeight() override { return rowH; }
    void setScrollPosition(int topRow) override { scrollTop = topRow; }
    int paneSelStart() override { return selStart; }
    int paneSelLength() override { return selLen; }
    void setPaneSelection(int start, int length) override {
        selStart = start;
        selLen = length;
    }
    void focusPane() override {}
    void setWaitCursor(bool wait) override { waitCursor = wait; }

    // The "All" list: every folder's messages.
    void fillAll() {
        QList<fakeMessage> all;
        for (auto it = folders.begin(); it != folders.end(); ++it)
            if (it.key() != "All") all += it.value();
        folders["All"] = all;
    }
};

}  // namespace toolstest
