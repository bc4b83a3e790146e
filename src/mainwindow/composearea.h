// The main window's compose area: the message being written (the compose
// field, Send, Flick, Clear, the priority and delivery-time buttons, the
// attachments pop-up and its attachments), the template strip and the
// Templates menu, the compose field's command keys, sending through the
// application, the reset shared by Clear, sending, reply, forward and
// templates, and the setup of a reply or a forward from a row of the
// message list. The window makes it over its own controls and hands it the
// few things of the window it asks for (composeArea::window).
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "mainwindow/composehooks.h"

class QKeyEvent;
class QLabel;
class QProgressBar;
class QMenu;
class QMimeData;
class QPushButton;
class QToolButton;
class QWidget;
class HCMenu;
class KVdestsListBoxHandler;
class KVtemplate;
class RLattacher;
class RLtransferProgress;
class RLtransferProgressInterface;
class bevelPopUp;
class doubleClickUtilities;
class settingsMainWindow;
class speller;

namespace controls {
class reminderBevel;
}
namespace menus {
class MenuBackend;
}
namespace platform {
class Clock;
class Desktop;
}  // namespace platform

namespace mainwindow {

class formProgress;
class mainServices;
class messageList;
class windowRecipients;

class composeArea {
public:
    // The flavour of the program's own drags: a drop carrying it is ignored whole.
    static constexpr const char* ownDragFormat = "application/x-bkwk";

    struct fields {
        speller* outBox = nullptr;
        QPushButton* send_but = nullptr;
        QPushButton* alert_but = nullptr;
        QPushButton* clear_but = nullptr;
        controls::reminderBevel* delay_bvb = nullptr;
        bevelPopUp* attachments_bvb = nullptr;
        QToolButton* priority_bvb = nullptr;
    };
    // What the compose area takes of the window it sits in.
    struct window {
        QWidget& form;
        platform::Desktop& desktop;
        platform::Clock& clock;
        mainServices& app;
        menus::MenuBackend& menuBackend;
        const composeHooks& hooks;
        windowRecipients& recipients;
        // The rows a reply or a forward is made from.
        messageList& list;
        // The template strip's widget.
        QWidget* icons;
        // The window's other controls whose Command-Shift digits choose a group or a template.
        QList<QWidget*> digitKeyControls;
        // Command-Shift-G in the compose field: Find Again backwards.
        std::function<void()> findBackwards;
        // A drop on the compose field, at its point in the window: true when the window took it.
        std::function<bool(const QMimeData& drag, QPoint windowPos)> drop;
        // When a Tab last left the reading pane (the clock's ticks).
        std::function<int64_t()> lastTabFromInbox;
    };
    composeArea(window host, fields controls, std::unique_ptr<templateStrip> strip);
    ~composeArea();
    composeArea(const composeArea&) = delete;
    composeArea& operator=(const composeArea&) = delete;

    // Made as the window is built: the recipients area over the window's
    // recipients controls, the key, focus and drop handling of the compose
    // field, the buttons, the attachments pop-up and the template strip.
    void setup();
    // Made as the window opens: the display of outgoing transfers over the
    // form's bar and caption, then the strip's icons.
    void open(QProgressBar* bar, QLabel* caption);

    speller* outBox() const { return fields_.outBox; }
    QPushButton* send_but() const { return fields_.send_but; }
    QPushButton* alert_but() const { return fields_.alert_but; }
    QPushButton* clear_but() const { return fields_.clear_but; }
    controls::reminderBevel* delay_bvb() const { return fields_.delay_bvb; }
    bevelPopUp* attachments_bvb() const { return fields_.attachments_bvb; }
    QToolButton* priority_bvb() const { return fields_.priority_bvb; }

    // The template strip, made before the area as a child of the window:
    // the application's strip, or a plain one without it.
    static std::unique_ptr<templateStrip> makeStrip(const composeHooks& hooks, platform::Desktop& desktop,
                                                    platform::Clock& clock, QWidget* parent);

    // ---- Sending and the reset
    // Sends the message written as "mail" or "alert", then clears to the current template.
    void cmdSendMail(const QString& kind);
    void cmdClearOutbox();
    // Send and Flick are enabled with content and at least one recipient chosen.
    void enableOutBoxButtons();
    // Command-Return or Enter (any modifiers) while Send is enabled and shown.
    bool keyboardSendMail(int key, Qt::KeyboardModifiers modifiers);
    // The compose field's command keys; key is the key's text (a digit keeps
    // reading as its digit with Shift). True when consumed.
    bool handleSpecialCommandKeys(const QString& key, Qt::KeyboardModifiers modifiers);
    // The groups pop-up is rebuilt from the groups store.
    void refreshGroups();

    // ---- Attachments of the message being written
    void attachmentsAdd(const QString& item);
    void attachmentsAdd(const QStringList& items);
    void cmdGetAddAttachment();
    void attachments_bvb_MouseDown();
    void attachments_bvb_Change(HCMenu* menu);
    // None until one is added.
    RLattacher* attachments() const { return attachments_.get(); }

    // ---- Reply and forward
    void doReply(int row);
    void doForward(int row);
    QString makeReplyForwardSubject(int row, const QString& prefix);
    void clearOutBoxToText(const QString& text);
    // The message a reply answers and the recipients chosen for it (empty when not replying).
    const QString& replyingToID() const { return replyingToID_; }
    const QString& replyingDests() const { return replyingDests_; }
    void setReplying(const QString& messageID, const QString& dests) {
        replyingToID_ = messageID;
        replyingDests_ = dests;
    }

    // ---- Templates
    void clearOutBoxToCurrentTemplate();
    void fillTemplateMenu(QMenu* menu);
    // A template menu's choice: its template (tag its index) made current,
    // or the templates editor opened (tag -1).
    void templateMenuAction(int tag);
    // The strip of template icons.
    templateStrip* iconsStrip() const { return strip_.get(); }
    // The menu bar's template menu (the window's own until a menu bar hands one).
    QMenu* theTemplateMenu() const { return theTemplateMenu_; }
    void setTemplateMenu(QMenu* menu) { theTemplateMenu_ = menu; }
    // Key strokes typed into the compose field since it was last filled.
    int outBoxKeyStrokes() const { return outBoxKeyStrokes_; }

    // The display of outgoing transfers (none until the window opens).
    formProgress* progressDisplay() const { return progress_.get(); }
    // The window's transfer progress, handed to each send (none until the window opens).
    RLtransferProgressInterface* transferProgress() const;
    // The window as the templates and groups stores see it.
    settingsMainWindow& settingsSide() { return *side_; }

private:
    class composeKeys;
    class settingsWindowSide;

    KVdestsListBoxHandler* destsHandler() const;
    bool send(const QString& kind, const QString& body, std::shared_ptr<RLattacher> attacher, const QImage* icon,
              double delay);
    void clearOutBox_();
    bool outBox_KeyDown(QKeyEvent* e);
    void outBox_TextChange(int removed, int added);
    void outBox_GotFocus(Qt::FocusReason reason);
    void priority_bvb_Action(const QString& caption);
    void attachmentsClear();
    void attachments_bvb_Open();
    void attachmentsSetup();

    void templatesSetup();
    void iconsSetup();
    void clearOutBoxToTemplate(const QString& name);
    void templateSetup(const QString& name);
    void templateSetupOutbox(const KVtemplate* t);
    QString templateGetText(const KVtemplate* t) const;
    void templateSetupDestinations(const KVtemplate* t);
    void selectFirstField();
    bool selectNextField();
    void icons_changed();
    void icons_doubleClick();

    window host_;
    fields fields_;
    std::unique_ptr<templateStrip> strip_;
    std::shared_ptr<settingsMainWindow> side_;
    std::unique_ptr<formProgress> progress_;
    // Reports to progress_; made as the window opens.
    std::unique_ptr<RLtransferProgress> progressOwner_;
    std::shared_ptr<RLattacher> attachments_;
    std::shared_ptr<doubleClickUtilities> doubleClicks_;
    std::shared_ptr<composeKeys> composeKeys_;
    QString replyingToID_;
    QString replyingDests_;
    int outBoxKeyStrokes_ = 0;
    QMenu* theTemplateMenu_ = nullptr;
    // The compose text as last counted, and whether it is a template's fill
    // (not a reply's or a forward's) that nobody has edited.
    QString outBoxText_;
    bool outBoxIsTemplateFill_ = true;
    // The Find Again item's command key; Shift with it in the compose field finds backwards.
    QString findAgainKey_ = QStringLiteral("G");
};

}  // namespace mainwindow
