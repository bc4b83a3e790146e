// The application's side of the messenger: announcing each arriving message
// as the user's settings say (sound, mark, alert window, bringing the program
// forward, the blinking picture), extracting its attachments, marking mail
// sent to oneself, the active automatic reply, keeping the main window's list
// in step, return receipts and the automatic deletion of old mail.
//
// The application's session owns one; it listens to the messenger's watch
// once the messenger and the main window are made.
#pragma once

#include <QDate>
#include <QSet>

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "engine/rlmessengerclient.h"

namespace lock {
class KVhidingHandler;
}
class QWidget;
class RLmessage;
class appSender;
class attentionSignal;
class autoReplyWindow;
class heldArrivals;
class messengerPort;
class messagingMainWindow;
class messagingWindows;
class notification;
class preferences;
class sounds;

namespace platform {
class Clock;
class Desktop;
class Timer;
}  // namespace platform

// What the handler works with; everything must outlive it.
struct arrivalServices {
    messengerPort& messenger;
    appSender& sender;
    std::shared_ptr<preferences> prefs;
    std::shared_ptr<sounds> soundList;
    lock::KVhidingHandler& hiding;
    attentionSignal& attention;
    messagingWindows& windows;
    platform::Desktop& desktop;
    // A folder's id by its name ("All" 0, "In" 1, "Sent" 2, "Trash" 3, user folders).
    std::function<int32_t(const QString&)> folderID;
    // Starts extracting a received bundle (catalog, bundle file) in the background.
    std::function<void(const std::shared_ptr<RLmessage>&)> detach;
    // Where the handler logs what it set aside.
    std::function<void(const QString&)> log;
};

class RLextractionRegistry;

class arrivalHandler : public RLmessengerClient {
public:
    explicit arrivalHandler(arrivalServices services);
    ~arrivalHandler() override;

    // The default detacher: extracts the bundle under "encs" when that file
    // exists; a bundle only under "encsMac" is logged and left alone. The
    // registry (when given) holds each bundle while it is extracted, so the
    // wells neither show, drag nor clean away a half-written file.
    static std::function<void(const std::shared_ptr<RLmessage>&)> bundleDetacher(
        std::function<void(const QString&)> log, RLextractionRegistry* registry = nullptr);

    // The main window once start-up has made it.
    void setMainWindow(messagingMainWindow* window) { mainWindow_ = window; }

    // The queue the start-up holds arrivals in (none: nothing is held).
    // While it holds, a new message is taken in at once and its
    // announcement waits there for its owner, who hands it to
    // notifyMessageArrival on its turn; the lock does not hear the program
    // come back meanwhile.
    void setHeld(heldArrivals* held) { held_ = held; }
    // Asked after each scan: true starts Bonjour (a start-up, a port change
    // or a wake asked for it, and the settings want it).
    void setBonjourAfterScan(std::function<bool()> ask) { askBonjour_ = std::move(ask); }

    // RLmessengerClient. A new message is taken in, and announced unless
    // the start-up holds it.
    void RLmessengerClientNewMessage(std::shared_ptr<RLmessage> message, std::shared_ptr<RLenvelope> envelope) override;
    void RLmessengerClientFolderChanged(int32_t folderID) override;
    void RLmessengerClientMessageChanged(std::shared_ptr<RLenvelope> envelope) override;
    void RLmessengerClientMessageAddedToFolder(std::shared_ptr<RLenvelope> envelope) override;
    void RLmessengerClientMessageDeletedFromFolder(const QString& messageID, int32_t folderID) override;
    bool RLmessengerClientCancelAutoDelete(const QStringList& messageIDs) override;
    void RLmessengerClientNetworkScanFinished() override;
    void RLmessengerClientNetworkScanStarting() override;
    void RLmessengerClientChangingMessageStatus(std::shared_ptr<RLenvelope> envelope,
                                                deliveryStatus newStatus) override;

    // What happens at once to an arriving message: its bundle extracted,
    // one's own message marked, the automatic reply sent.
    void takeIn(const std::shared_ptr<RLmessage>& message, const std::shared_ptr<RLenvelope>& envelope);
    // Its announcement: sound, icon, alert and the main window's flasher.
    void notifyMessageArrival(const std::shared_ptr<RLmessage>& message);
    // Puts the mark up while in the background, and tells the desktop of
    // the message (its notice and the count of messages waiting).
    void notifyWithIcon(const std::shared_ptr<RLmessage>& message);
    void notifyWithAlert(const std::shared_ptr<RLmessage>& message, bool bringToFront);
    // The program became the active one.
    void doActivate();
    // The program went to the background.
    void doDeactivate() { inBackground_ = true; }
    // True from doDeactivate until doActivate.
    bool inBackground() const { return inBackground_; }
    // The one record of the active automatic reply: the AutoReplies menu
    // ticks what this says, and only setAutoReplyActive changes it.
    void setAutoReplyActive(const QString& name);
    // The active automatic reply's name; empty for none.
    const QString& autoReplyActive() const { return autoReplyActive_; }
    // The automatic reply answers people, once: a sender's mail or flick
    // gets it once a day while the same reply stays on (another reply, or a
    // new local day, answers everyone once again). Never a receipt, control
    // mail, a returned message, nor another automatic reply.
    bool wantsAutoReply(RLmessage& message);
    // Senders answered while the reply is on, at most this many a day.
    static constexpr int kMaxAnsweredSenders = 10000;

    // One run of the automatic deletion of old sent mail and trash.
    void autoDeleteOldMail();
    // Arms the deleter: first run in 5 minutes, then every 12 hours.
    void startAutoMailDeleter(platform::Clock& clock);

    // Bonjour starts when the next scan finishes (once).
    void setStartBonjourAfterScan() { startBonjourAfterScan_ = true; }
    bool startBonjourAfterScan() const { return startBonjourAfterScan_; }
    // The mark put up in the background; none while the program is active.
    const notification* notify() const { return notify_.get(); }
    // Messages announced since the program went to the background.
    int waitingCount() const { return waitingCount_; }

private:
    bool inBackground_ = false;
    bool startBonjourAfterScan_ = false;
    std::unique_ptr<autoReplyWindow> autoReplyActiveWin;
    std::unique_ptr<notification> notify_;
    int waitingCount_ = 0;
    class autoMailDeleter;
    arrivalServices s_;
    QString autoReplyActive_;
    // Folded names answered by the active reply, and the local day they were.
    QSet<QString> answered_;
    QDate answeredOn_;
    messagingMainWindow* mainWindow_ = nullptr;
    heldArrivals* held_ = nullptr;
    std::function<bool()> askBonjour_;
    std::unique_ptr<autoMailDeleter> myAutoMailDeleteTimer;
    // Set when the first deletion question of a run was answered No: the
    // rest of that run deletes nothing.
    bool spareThisRun_ = false;
};
