// The main window's saved layout: besides the window's place, size and
// visibility, the places of its three splitters, the message list's sort
// column and direction and the folder shown. Stored under "main" in the
// window-state store with the tag "kvWinStateNew".
#pragma once

#include <QRect>
#include <QString>

#include "foundation/windowstate.h"

class myFactory;

namespace mainwindow {

class messageList;

// What the layout record reads and moves on the main window. Rectangles are
// in the window's content coordinates; controls are named as in the form
// ("outBox", "inBox", "dests_lb", "h_div_bottom", "h_div_top", "v_div").
class mainStateWindow {
public:
    virtual ~mainStateWindow() = default;
    // The window's geometry and visibility.
    virtual stateWindow& stateWin() = 0;
    virtual QRect controlRect(const QString& name) const = 0;
    // Moves a splitter by delta, ignoring its minimum sizes, moving the
    // controls beside it.
    virtual void forceMoveDivider(const QString& name, int delta) = 0;
    // Lets the layout give the controls the places that follow from the size.
    virtual void settleLayout() = 0;
    virtual messageList& messageListControl() = 0;
    // The caption of the folder button: the folder shown.
    virtual QString folderCaption() const = 0;
    virtual void loadFolderNamed(const QString& name) = 0;
};

class kavimoWinStateNew : public windowState {
public:
    kavimoWinStateNew() = default;
    explicit kavimoWinStateNew(mainStateWindow& window) { setStateFromWindow(window); }

    QString type() const override { return QStringLiteral("kvWinStateNew"); }
    // Eleven typed-value lines: the six fields below, then the base's five.
    QByteArray serialize() override;
    // False for a text that lacks any of the eleven lines or has a value of
    // the wrong kind; the record is then not used and the default layout is.
    bool unserialize(const QByteArray& text) override;
    // Applies the record to the main window (both flags are ignored: the
    // stored size is applied and the window is shown).
    void setWindowState(stateWindow& window, bool keepSize, bool keepVisibility) override;
    void setStateFromWindow(mainStateWindow& window);

    // Splitters' margins: a stored place must lie farther than this inside
    // the controls beside it to be applied.
    static constexpr int splitterMargin = 25;

    // The tops of the two horizontal splitters and the left of the vertical
    // one, in the window's content coordinates.
    int32_t bottomDivH() const { return bottomDivH_; }
    int32_t topDivH() const { return topDivH_; }
    int32_t divV() const { return divV_; }
    void setBottomDivH(int32_t v) { bottomDivH_ = v; }
    void setTopDivH(int32_t v) { topDivH_ = v; }
    void setDivV(int32_t v) { divV_ = v; }
    // The message list's sort column and that column's direction.
    int32_t sortColumn() const { return sortColumn_; }
    int32_t sortDirection() const { return sortDirection_; }
    void setSortColumn(int32_t column) { sortColumn_ = column; }
    void setSortDirection(int32_t direction) { sortDirection_ = direction; }
    // The caption of the folder shown.
    const QString& curFolder() const { return curFolder_; }
    void setCurFolder(const QString& folder) { curFolder_ = folder; }
    // True while setWindowState applies the record: the window's moves
    // meanwhile don't record themselves over it.
    bool initializingState() const { return initializingState_; }

private:
    int32_t bottomDivH_ = 0;
    int32_t divV_ = 0;
    int32_t sortColumn_ = 0;
    int32_t sortDirection_ = 0;
    QString curFolder_;
    bool initializingState_ = false;
    int32_t topDivH_ = 0;
};

// Registers the record's maker for "kvWinStateNew".
void registerMainWindowRecords(myFactory& factory);

}  // namespace mainwindow
