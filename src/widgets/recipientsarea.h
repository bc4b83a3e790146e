// The recipients side of the compose area: the To/Cc/Bcc button, the groups
// button, the recipients list and its type-ahead hint, with the list's event
// handlers. The main window hosts one and hands it its services; the list's
// rows and choices belong to destsHandler.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "controls/selectalllists.h"
#include "controls/typeahead.h"
#include "widgets/kvdestslistboxhandler.h"
#include "menus/bevelpopup.h"
#include "menus/menubackend.h"
#include "settings/kvgroups.h"

class QKeyEvent;
class doubleClickUtilities;
namespace platform {
class Desktop;
}

struct recipientsServices {
    platform::Desktop& desktop;
    doubleClickUtilities& doubleClicks;
    menus::MenuBackend& menuBackend;
    RLdestinationListPtr destinations;
    KVgroupsPtr groups;
    // The inactivity lock's restart of its count.
    std::function<void()> resetInactivity;
    // Opens the groups editor.
    std::function<void()> doEditGroups;
    // The compose area's Send button: whether it is enabled, the send
    // command ("mail" or "alert"), the keyboard's send keys (true: sent) and
    // the re-evaluation of the Send buttons after the recipients changed.
    std::function<bool()> sendEnabled;
    std::function<void(const QString& kind)> cmdSendMail;
    std::function<bool(QKeyEvent*)> keyboardSendMail;
    std::function<void()> enableOutBoxButtons;
};

class recipientsArea : public QWidget {
    Q_OBJECT
public:
    recipientsArea(recipientsServices services, QWidget* parent = nullptr);
    // The controls of a window that places them itself: the area only
    // handles their events (it stays hidden and lays nothing out).
    struct controlsOfWindow {
        bevelPopUp* to_bvb;
        bevelPopUp* groups_bvb;
        controls::destsListBox* dests_lb;
        controls::typeAhead* destGuessField;
    };
    recipientsArea(recipientsServices services, controlsOfWindow controls, QWidget* parent);
    ~recipientsArea() override;

    // The list's events.
    bool dests_lb_MouseDown(int x, int y);
    void dests_lb_MouseUp(int x, int y);
    bool dests_lb_KeyDown(QKeyEvent* e);
    void dests_lb_GotFocus(Qt::FocusReason reason);
    void dests_lb_LostFocus();
    void dests_lb_Change();
    void dests_lb_doSelectAll();

    // The pop-ups.
    void to_bvb_Open();
    void to_bvb_Change(HCMenu* menu);
    void groups_bvb_Open();
    void groups_bvb_Change(HCMenu* menu);
    // Rebuilds the groups pop-up in place from the groups store.
    void refreshGroups();

    // Empties the type-ahead: clue, guess and hint.
    void resetTypeAhead();

    // The groups pop-up's pictures: the groups mark, drawn for Kavimo.
    static QImage groupsPicture();

    bevelPopUp* to_bvb;
    bevelPopUp* groups_bvb;
    controls::destsListBox* dests_lb;
    controls::typeAhead* destGuessField;
    std::unique_ptr<KVdestsListBoxHandler> destsHandler;
    QString destClue;
    QString destGuess;
    // The groups named by the groups pop-up, in its order (item i + 2 is group i).
    QStringList groupNames;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUp();
    bool guessStep();
    bool held(Qt::KeyboardModifier m) const;

    recipientsServices services_;
    bool pressClaimed_ = false;
};
