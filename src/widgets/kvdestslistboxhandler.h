// The main window's recipients controller: every chosen recipient carries a
// state, To, Cc or Bcc, shown as "to", "cc" or "bcc" in the second column,
// and new choices take the current state. Clicks (with Command and Shift),
// the arrow keys, the type-ahead, groups and "All" choose; a rebuild keeps
// every choice with its state; the number of chosen recipients shows on the
// To/Cc/Bcc button; sending reads the recipients, the Cc and the Bcc names.
#pragma once

#include <QPointer>

#include "widgets/rldestslistboxhandler.h"
#include "menus/bevelpopup.h"
#include "settings/kvgroups.h"

namespace platform {
class Desktop;
}

class KVdestsListBoxHandler : public RLdestsListBoxHandler {
public:
    // The Command key comes from the desktop's keyboard state; groups names
    // the members of a group (may be empty: no group has members).
    static std::unique_ptr<KVdestsListBoxHandler> make(controls::destsListBox& box, RLdestinationListPtr list,
                                                       bevelPopUp* button, platform::Desktop& desktop,
                                                       KVgroupsPtr groups, bool showOnOff = false,
                                                       bool sortByLastName = false, bool noColumns = false);

    static QString stateText(int state);
    static QString stateCaption(int state);

    using RLdestsListBoxHandler::selectDest;

    void clearAllSelections() override;
    void selectDestsFromString(const QString& names) override;
    void rebuild(RLdestinationList& list) override;

    virtual void setState(int state);
    // Every chosen name (To, Cc and Bcc alike), and the Cc and the Bcc names joined by ";".
    virtual void getLists(QStringList& recipients, QString& cc, QString& bcc);
    virtual void doMouseUp(int row, bool commandDown, bool shiftDown);
    // Chooses one user in a state; row -1 looks the user up by name (showing a hidden user again).
    virtual void selectDest(const QString& name, int state, int row);
    virtual void selectDestsFromGroup(const QString& groupName);
    virtual void selectAllDests(bool excludeSelf);
    virtual void setRequireCmdKey(bool on);
    virtual bool checkDestsFromStringAllCurrentlySelected(const QString& names);
    virtual void doArrowKey(bool up);
    virtual void selectDestListStable(const QString& name, bool select);
    virtual void moveScrollBar(bool up, int row, bool jump);
    virtual void selectNoDests();

    int sendState = 1;
    QPointer<bevelPopUp> myButton;
    bool requireCmdKey = true;
    int lastRowClicked = -1;
    bool buttonExists = false;
    int lastRowHighlighted = -1;

    // The view's row height and the number of rows it shows whole.
    int rowHeight() const;
    int visibleRows() const;
    int scrollPosition() const;
    void setScrollPosition(int top);

protected:
    KVdestsListBoxHandler(controls::destsListBox& box, RLdestinationListPtr list, platform::Desktop& desktop,
                          KVgroupsPtr groups);

    void chooseIn(int r, int state);
    void unchoose(int r);
    void showCount();

    platform::Desktop& desktop_;
    KVgroupsPtr groups_;
};
