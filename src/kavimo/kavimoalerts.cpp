/*
 * Connects the alert windows to the rest of the application, so that neither side needs to know
 * the other directly. Going one way, it creates alert and auto-reply windows and lets the lock
 * query, mark and close them; going the other, it takes the alerts' requests and hands them to the
 * session, the lock, the main window or the commands. The bundle of services the alerts work with
 * is built on first use and then shared by them. Main-window requests do nothing, or return a
 * fallback, while there is no such window.
 */
#include "kavimo/kavimoalerts.h"

#include "alert/windowalert.h"
#include "alert/windowaractive.h"
#include "desk/alertregistry.h"
#include "app/arrivalhandler.h"
#include "app/kavimoapp.h"
#include "builtin/builtinresources.h"
#include "foundation/list.h"
#include "lock/kvhidinghandler.h"
#include "node/rlnode.h"
#include "platform/widgets/processdeclares.h"
#include "relay/kavimomessenger.h"
#include "settings/kvflickbacks.h"
#include "settings/kvprefs.h"
#include "settings/rlautoreplies.h"

namespace {

// The auto-reply notice as the arrival handler keeps it. The window deletes
// itself when the user closes it; dropped otherwise, it goes on the next turn
// of the loop (the drop may come from inside its own closing).
class autoReplyNotice : public autoReplyWindow {
public:
    explicit autoReplyNotice(WindowARactive* w) : w_(w) {}
    ~autoReplyNotice() override {
        // deleteLater leaves the widget alive until control returns to the event loop, so code of
        // its own still on the stack can finish.
        if (w_) w_->deleteLater();
    }
    void setup(const QString& name) override {
        if (w_) w_->setup(name);
    }
    void show() override {
        if (w_) w_->show();
    }
    // An empty reply is also what the caller gets once the window is gone, so it does not prove
    // that the user left the field blank.
    QString replyText() override { return w_ ? w_->replyText() : QString(); }

private:
    // QPointer turns null when the widget is destroyed, which is how the methods above notice that
    // the user has closed it and how the destructor avoids deleting it twice.
    QPointer<WindowARactive> w_;
};

}  // namespace

kavimoAlerts::kavimoAlerts(parts s, platform::Desktop& desktop, platform::Clock& clock,
                           builtin::builtinResources& pictures, menus::MenuBackend& menuBackend,
                           std::function<alertMainWindow*()> mainWindow, std::function<void(int)> openPrefs)
    : a_(s),
      desktop_(desktop),
      clock_(clock),
      pictures_(pictures),
      menuBackend_(menuBackend),
      mainWindow_(std::move(mainWindow)),
      openPrefs_(std::move(openPrefs)) {}

kavimoAlerts::~kavimoAlerts() = default;

alertServices& kavimoAlerts::services() {
    // Built once; later calls return the same object, so the pictures are those found at the first
    // call.
    if (!services_) {
        // Must come before the bundle, which is given *messages_.
        messages_ = std::make_unique<messengerAlertMessages>(a_.session.messenger());
        const QImage* clockOff = pictures_.clock();
        const QImage* clockOn = pictures_.clockon();
        const QImage* clip = pictures_.clip();
        services_.reset(new alertServices{
            a_.stores.prefs(),
            a_.stores.dataShares().winStates,
            a_.stores.dataShares().flickbacks,
            a_.session.alerts(),
            *this,
            *messages_,
            desktop_,
            clock_,
            menuBackend_,
            controls::reminderPictures{clockOff ? *clockOff : QImage(), clockOn ? *clockOn : QImage()},
            clip ? *clip : QImage(),
            {}});
    }
    return *services_;
}

// ---- messagingWindows --------------------------------------------------------------

QWidget* kavimoAlerts::makeAlertWindow(const std::shared_ptr<RLmessage>& message) {
    return WindowAlert::create(services(), message);
}

std::unique_ptr<autoReplyWindow> kavimoAlerts::makeAutoReplyWindow(const QString& name) {
    return std::make_unique<autoReplyNotice>(WindowARactive::create(*this, a_.stores.dataShares().autoReplies, desktop_,
                                                                    a_.stores.dataShares().winStates, name));
}

void kavimoAlerts::openPrefsToGroup(int group) {
    // Without a callback the request is dropped silently.
    if (openPrefs_) openPrefs_(group);
}

// ---- the alerts as the lock handles them ------------------------------------------------

bool kavimoAlerts::isAlert(QWidget* window) const { return qobject_cast<WindowAlert*>(window) != nullptr; }

bool kavimoAlerts::topLeftSet(QWidget* window) const {
    auto* alert = qobject_cast<WindowAlert*>(window);
    // qobject_cast gives null for a null pointer and for a window of another class, so both answer
    // false.
    return alert && alert->topLeftSet;
}

void kavimoAlerts::setTopLeftSet(QWidget* window) {
    if (auto* alert = qobject_cast<WindowAlert*>(window)) alert->topLeftSet = true;
}

void kavimoAlerts::closeAlert(QWidget* window) {
    // Unlike its neighbours this does not check the class: whatever window is passed is asked to
    // close. close() runs the window's close event, which can refuse.
    if (window) window->close();
}

void kavimoAlerts::closeAllAlerts() { a_.session.alerts().closeAllAlerts(); }

// ---- the application as the alerts see it ----------------------------------------------------

void kavimoAlerts::send(const alertSendRequest& r) {
    // Recipients are optional in the request; without them an empty list is sent on and the
    // session decides what that means.
    const QStringList to = r.recipients ? listUtilities::toStrings(*r.recipients) : QStringList();
    sendRequest request;
    // Copied field by field because the two requests name things differently: noSentCopy becomes
    // deleteAfterSending and delay becomes sendAt. A field added to alertSendRequest does not
    // reach the session until it is copied here.
    request.kind = r.kind;
    request.text = r.text;
    request.recipients = to;
    request.inReplyTo = r.inReplyTo;
    request.deleteAfterSending = r.noSentCopy;
    request.sendAt = r.delay;
    request.isAutoReply = r.autoReply;
    a_.session.send(request);
}

QString kavimoAlerts::myName() { return a_.session.myName(); }

void kavimoAlerts::WindowAlertClosing(QWidget* alert, bool closeAll, bool bringForward) {
    // The hiding handler may be absent, in which case the closing goes unreported.
    if (a_.lock.hiding()) a_.lock.hiding()->WindowAlertClosing(alert, closeAll, bringForward);
}

void kavimoAlerts::bringAppToFront() { a_.run.process().ProcessBringAppToFront(a_.run.mainWidget()); }

QString kavimoAlerts::folderShown() {
    // With no main window the folder is reported as "In", so callers get a usable name in either
    // case.
    return a_.run.theMainWin() ? a_.run.theMainWin()->folderShown() : QStringLiteral("In");
}

void kavimoAlerts::cmdLoadFolder(const QString& name) {
    if (a_.run.theMainWin()) a_.run.theMainWin()->cmdLoadFolder(name);
}

int kavimoAlerts::getMessageIDrow(const QString& id) {
    // The main window is asked for at each call and not remembered, since it can come and go while
    // alerts stay open. Both an empty callback and a null result mean there is none, and the row
    // is then -1.
    alertMainWindow* m = mainWindow_ ? mainWindow_() : nullptr;
    return m ? m->getMessageIDrow(id) : -1;
}

void kavimoAlerts::selectOnlyThisRow(int row) {
    if (alertMainWindow* m = mainWindow_ ? mainWindow_() : nullptr) m->selectOnlyThisRow(row);
}

void kavimoAlerts::doReply(int row, bool optionDown) {
    if (alertMainWindow* m = mainWindow_ ? mainWindow_() : nullptr) m->doReply(row, optionDown);
}

void kavimoAlerts::messageIDwasDeleted(const QString& id) {
    if (alertMainWindow* m = mainWindow_ ? mainWindow_() : nullptr) m->messageIDwasDeleted(id);
}

void kavimoAlerts::messageDeletedFromFolder(const QString& id, int32_t folder) {
    // Goes to the session's watch and so works without a main window, whereas messageIDwasDeleted
    // tells the main window alone.
    a_.session.watch().RLmessengerClientMessageDeletedFromFolder(id, folder);
}

void kavimoAlerts::setAutoReplyActive(const QString& name) { a_.commands.setAutoReplyActive(name); }
