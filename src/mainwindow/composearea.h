// The main window's compose area as code outside the window reaches it: the
// fields of the message being written (the compose field, Send, Alert,
// Clear, the priority and delivery-time buttons, the attachments pop-up),
// the template strip and the template menu's choices, the one display of
// outgoing transfers, and the side of the window the templates and groups
// stores call. The window owns it and sets it up as it opens; its own
// compose commands (send, clear, reply, forward, attachments) stay on the window.
#pragma once

#include <QString>
#include <memory>

class QMenu;
class QPushButton;
class RLattacher;
class RLtransferProgressInterface;
class QToolButton;
class RLtransferProgress;
class bevelPopUp;
class settingsMainWindow;
class speller;

namespace controls {
class reminderBevel;
}

namespace mainwindow {

class formProgress;
class mainServices;
class templateStrip;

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
    composeArea(mainServices& app, fields controls, std::unique_ptr<templateStrip> strip);
    ~composeArea();
    composeArea(const composeArea&) = delete;
    composeArea& operator=(const composeArea&) = delete;

    speller* outBox() const { return fields_.outBox; }
    QPushButton* send_but() const { return fields_.send_but; }
    QPushButton* alert_but() const { return fields_.alert_but; }
    QPushButton* clear_but() const { return fields_.clear_but; }
    controls::reminderBevel* delay_bvb() const { return fields_.delay_bvb; }
    bevelPopUp* attachments_bvb() const { return fields_.attachments_bvb; }
    QToolButton* priority_bvb() const { return fields_.priority_bvb; }

    // The strip of template icons.
    templateStrip* iconsStrip() const { return strip_.get(); }
    // A template menu's choice: its template (tag its index) made current,
    // or the templates editor opened (tag -1).
    void templateMenuAction(int tag);
    // The display of outgoing transfers over the form's bar and caption
    // (none until the window opens).
    formProgress* progressDisplay() const { return progress_.get(); }
    // The window as the templates and groups stores see it (set as the window is made).
    settingsMainWindow& settingsSide() { return *side_; }
    // The window's transfer progress, handed to each send (none until the window opens).
    RLtransferProgressInterface* transferProgress() const;

    // The attachments of the message being written (none until one is added).
    RLattacher* attachments() const { return attachments_.get(); }
    // The message a reply answers and the recipients chosen for it (empty when not replying).
    const QString& replyingToID() const { return replyingToID_; }
    const QString& replyingDests() const { return replyingDests_; }
    void setReplying(const QString& messageID, const QString& dests) {
        replyingToID_ = messageID;
        replyingDests_ = dests;
    }
    // Key strokes typed into the compose field since it was last filled.
    int outBoxKeyStrokes() const { return outBoxKeyStrokes_; }
    // The menu bar's template menu (none without a menu bar).
    QMenu* theTemplateMenu() const { return theTemplateMenu_; }
    void setTemplateMenu(QMenu* menu) { theTemplateMenu_ = menu; }

private:
    friend class WindowMain;  // sets up the progress display and the stores' side, and keeps the message's state
    mainServices& app_;
    fields fields_;
    std::unique_ptr<templateStrip> strip_;
    std::shared_ptr<settingsMainWindow> side_;
    std::unique_ptr<formProgress> progress_;
    // Reports to progress_; made after it and let go first.
    std::unique_ptr<RLtransferProgress> progressOwner_;
    std::shared_ptr<RLattacher> attachments_;
    QString replyingToID_;
    QString replyingDests_;
    int outBoxKeyStrokes_ = 0;
    QMenu* theTemplateMenu_ = nullptr;
};

}  // namespace mainwindow
