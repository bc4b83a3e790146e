// Stand-ins of the messaging tests: the messenger, the main window, the
// hiding handler and the windows, each recording what it was asked.
#pragma once

#include <QHash>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <map>

#include "desk/alertregistry.h"
#include "foundation/fileiconutilities.h"
#include "app/appsend.h"
#include "app/arrivalhandler.h"
#include "desk/messageheader.h"
#include "app/messagingports.h"
#include "arrivalfakes.h"
#include "common/testutil.h"
#include "lock/kvhidinghandler.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "records/rlenvelopedelivery.h"
#include "records/rlmessage.h"
#include "settings/notifyparams.h"

namespace arrivaltest {

struct sentRecord {
    QString id, text;
    QStringList recipients;
    Dictionary extras;
    int32_t folderAfterSend;
    QString extra(const char* key) const {
        const Value* v = extras.find(QString::fromLatin1(key));
        return v ? v->toString() : QStringLiteral("<none>");
    }
    QStringList keys() const {
        QStringList k;
        for (const auto& e : extras) k << e.key;
        return k;
    }
};

// The test fills the public maps itself. Looking up an id that isn't there gives a null pointer,
// and nothing is added to the map.
class fakeMessenger : public messengerPort {
public:
    QString ownName() override { return own; }
    // Only records the call: nothing is delivered or filed, and the progress interface and the
    // attacher are dropped without a trace.
    void sendAsync(const QString& messageID, const QString& text, const QStringList& recipients,
                   RLtransferProgressInterface*, RLattacher*, const Dictionary& extras,
                   int32_t folderAfterSend) override {
        sent.push_back({messageID, text, recipients, extras, folderAfterSend});
    }
    std::shared_ptr<RLenvelope> envelope(const QString& id) override { return envelopes.value(id); }
    // Counts each call, including one that replaces an envelope. messagingRig::arrive writes to
    // the map directly, so filing a message that way leaves the count alone.
    void storeEnvelope(const QString& id, const std::shared_ptr<RLenvelope>& e) override {
        envelopes[id] = e;
        ++stores;
    }
    std::shared_ptr<RLmessage> message(const QString& id) override { return messages.value(id); }
    bool amServer() override { return server; }
    // Asks the client before deleting the old messages of the folder, as the
    // messenger does; records what went.
    void deleteMailOlderThan(double hours, int32_t folderID) override {
        // Noted before any early return, so a request that finds nothing to delete still shows:
        // 720 hours for folder 3 gives "720h/3".
        asked << QString("%1h/%2").arg(hours).arg(folderID);
        const QStringList ids = old.value(folderID);
        if (ids.isEmpty() || !client) return;
        // True from the client means keep the messages. The ids then stay in "old", and the next
        // request for the folder asks about them again.
        if (client->RLmessengerClientCancelAutoDelete(ids)) return;
        deleted << ids;
        old.remove(folderID);
    }
    void startBonjour() override { ++bonjours; }

    QString own = "Ann";
    bool server = false;
    std::vector<sentRecord> sent;
    QHash<QString, std::shared_ptr<RLenvelope>> envelopes;
    QHash<QString, std::shared_ptr<RLmessage>> messages;
    QHash<int32_t, QStringList> old;
    QStringList asked, deleted;
    // Not owned. While it is null nothing is deleted; messagingRig sets it to its handler.
    RLmessengerClient* client = nullptr;
    int stores = 0, bonjours = 0;
};

// Case doesn't matter. An unknown name gives 0, the same as "all".
inline int32_t folderIDOf(const QString& name) {
    static const QHash<QString, int32_t> ids = {{"all", 0}, {"in", 1}, {"sent", 2}, {"trash", 3}, {"work", 7}};
    return ids.value(name.toLower(), 0);
}

class fakeMainWindow : public messagingMainWindow {
public:
    QString folderShown() override { return shown; }
    // With "All" shown, each folder but the Trash counts as current: 7 gives true, 3 gives false.
    // With "In" shown only 1 does. A name folderIDOf doesn't know behaves like "All".
    bool isFolderCurrent(int32_t folderID) override {
        const int32_t current = folderIDOf(shown);
        return folderID == current || (current == 0 && folderID != 3);
    }
    void loadMessages(int32_t folderID) override { calls << QString("load %1").arg(folderID); }
    void updateMessage(const QString& id) override { calls << "update " + id; }
    void insertRow(const std::shared_ptr<RLenvelope>& e) override { calls << "insert " + e->id; }
    void messageIDwasDeleted(const QString& id) override { calls << "deleted " + id; }
    void setScanningVisible(bool v) override { calls << (v ? "scanning shown" : "scanning hidden"); }
    void startNewMessageFlasher() override { calls << "flasher"; }
    void attachmentsAdd(const QStringList& files) override { calls << "attach " + files.join(","); }
    QString shown = "In";
    QStringList calls;
};

// The three overrides don't call the base class, so the calls they record have no effect on the
// base's own state.
class recordingHiding : public lock::KVhidingHandler {
public:
    recordingHiding() : lock::KVhidingHandler(nullptr, nullptr, QString()) {}
    void handleNotification(bool bringToFront, bool withAlert, QWidget* alert) override {
        calls << QString("notify front=%1 alert=%2 window=%3")
                     .arg(bringToFront)
                     .arg(withAlert)
                     .arg(alert ? alert->windowTitle() : "none");
    }
    void handleActivation() override { calls << "activation"; }
    // The two flags are not recorded; the window must not be null, as its title is read.
    void WindowAlertClosing(QWidget* window, bool closeAll, bool bringForward) override {
        calls << "closing " + window->windowTitle();
    }
    QStringList calls;
};

// A plain alert window: its title is the header's first line with the short
// date, then the text and Close. It enters the registry under the message's
// id and reports its closing to the hiding handler.
class plainAlert : public QWidget {
public:
    // Keeps only the message's id, not the message. The registry and the hiding handler are held
    // by reference and must outlive the window.
    plainAlert(const std::shared_ptr<RLmessage>& message, const messageHeader::headerSources& sources,
               alertRegistry& alerts, lock::KVhidingHandler& hiding)
        : alerts_(alerts), hiding_(hiding), id_(message->get("id").toString()) {
        // The window is made without a parent or owner, so closing it is what frees it.
        setAttribute(Qt::WA_DeleteOnClose);
        // A fixed date, whatever the message carries, keeps the title the same on every run.
        const QDateTime date = QDateTime(QDate(2026, 1, 5), QTime(9, 30, 0));
        setWindowTitle(messageHeader::makeMessageHeader(sources, "", message->get("KVtype").toString(),
                                                        message->get("orig").toString(), "", "", "", date, true, ""));
        auto* layout = new QVBoxLayout(this);
        auto* title = new QLabel(windowTitle());
        // Without this QLabel guesses the format, and text that looks like markup would be
        // rendered instead of shown as written.
        title->setTextFormat(Qt::PlainText);
        auto* body = new QLabel(message->get("text").toString());
        body->setTextFormat(Qt::PlainText);
        auto* close = new QPushButton("Close");
        layout->addWidget(title);
        layout->addWidget(body);
        layout->addWidget(close);
        connect(close, &QPushButton::clicked, this, &QWidget::close);
        alerts_.enter(id_, this);
    }
    void closeEvent(QCloseEvent* e) override {
        // Leaves the registry first, so the window is no longer listed there when the hiding
        // handler hears of the closing.
        alerts_.remove(id_);
        hiding_.WindowAlertClosing(this, false, false);
        QWidget::closeEvent(e);
    }

private:
    alertRegistry& alerts_;
    lock::KVhidingHandler& hiding_;
    QString id_;
};

class plainAutoReply : public autoReplyWindow {
public:
    // Making one for "Ann" logs "made Ann" and then "setup Ann", because the constructor runs
    // setup itself. A later "setup" line alone means the window was reused.
    plainAutoReply(QStringList& log, const QString& name) : log_(log) {
        log_ << "made " + name;
        setup(name);
    }
    // Writes to the log of fakeWindows, which therefore has to outlive each reply window it made.
    ~plainAutoReply() override { log_ << "dropped"; }
    void setup(const QString& name) override {
        log_ << "setup " + name;
        reply.setPlainText("Out until Monday (" + name + ")");
    }
    void show() override { log_ << "show"; }
    QString replyText() override { return reply.toPlainText(); }
    QPlainTextEdit reply;

private:
    QStringList& log_;
};

class fakeWindows : public messagingWindows {
public:
    fakeWindows(alertRegistry& alerts, lock::KVhidingHandler& hiding, messageHeader::headerSources sources)
        : alerts_(alerts), hiding_(hiding), sources_(std::move(sources)) {}
    QWidget* makeAlertWindow(const std::shared_ptr<RLmessage>& message) override {
        log << "alert " + message->get("id").toString();
        return new plainAlert(message, sources_, alerts_, hiding_);
    }
    std::unique_ptr<autoReplyWindow> makeAutoReplyWindow(const QString& name) override {
        auto w = std::make_unique<plainAutoReply>(log, name);
        // A borrowed pointer for the test to edit the reply through; the caller owns the window,
        // so it is valid only until "dropped" appears in the log.
        lastReply = w.get();
        return w;
    }
    void openPrefsToGroup(int group) override { log << QString("prefs %1").arg(group); }
    QStringList log;
    plainAutoReply* lastReply = nullptr;

private:
    alertRegistry& alerts_;
    lock::KVhidingHandler& hiding_;
    messageHeader::headerSources sources_;
};

// The whole messaging on stand-ins.
struct messagingRig {
    // The handler's callbacks and the header sources capture this rig's address, so a rig must
    // stay where it was made.
    messagingRig()
        : sender(messenger, s.prefs, networking(), s.soundList, clock),
          windows(alerts, hiding, headerSources()),
          handler(arrivalServices{messenger, sender, s.prefs, s.soundList, hiding, mark, windows, desktop, folderIDOf,
                                  [this](const std::shared_ptr<RLmessage>& m) { detached << m->get("id").toString(); },
                                  [this](const QString& line) { logged << line; }}) {
        // Done in the body because the messenger is built before the handler it points to.
        messenger.client = &handler;
    }
    ~messagingRig() {
        // Must come before the members are destroyed, since a closing alert still uses the
        // registry and the hiding handler.
        alerts.closeAllAlerts();
        // Sound tasks still waiting for the loop hold this rig's sound list.
        testutil::pumpEvents();
    }
    // Makes the store on the first call and returns the same one afterwards. The constructor
    // already calls it while setting up the sender, so "s" and "net" must be declared before
    // "sender".
    std::shared_ptr<preferences> networking() {
        if (!net) {
            net = preferences::make(s.dir.path(), std::make_shared<aHash>(), "networking", "prefs", "");
            net->set("netPass", Value(QString("office pass")));
        }
        return net;
    }
    messageHeader::headerSources headerSources() {
        messageHeader::headerSources h;
        // Read at each call, so a test can change messenger.own after the rig is built.
        h.ownName = [this] { return messenger.own; };
        // Fixed, so that dates in titles don't depend on the machine's settings.
        h.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        return h;
    }
    // An empty priority leaves the key out altogether rather than storing an empty string.
    static std::shared_ptr<RLmessage> message(const QString& id, const QString& kind, const QString& from,
                                              const QString& priority = {}) {
        auto m = std::make_shared<RLmessage>();
        m->set("id", Value(id));
        m->set("KVtype", Value(kind));
        m->set("orig", Value(from));
        m->set("text", Value(QString("hello")));
        if (!priority.isEmpty()) m->set("priority", Value(priority));
        return m;
    }
    std::shared_ptr<RLenvelope> envelopeOf(const std::shared_ptr<RLmessage>& m) {
        auto e = std::make_shared<RLenvelope>(m->get("id").toString(), m->get("orig").toString(), 0, "hi", 1, false);
        e->status = deliveryStatus::unread;
        return e;
    }
    // Files a message in In the way the messenger does.
    std::shared_ptr<RLenvelope> arrive(const std::shared_ptr<RLmessage>& m) {
        auto e = envelopeOf(m);
        // The handler hears of the message before the messenger holds it, so looking up the id
        // from within this call finds neither envelope nor message.
        handler.RLmessengerClientNewMessage(m, e);
        messenger.envelopes[e->id] = e;
        messenger.messages[e->id] = m;
        return e;
    }
    // Changes the four switches and carries over the sound and its volume. The key must already
    // hold notifyParams, as the old value is read first.
    void setNotify(const QString& key, bool alert, bool icon, bool open, bool sound = true) {
        auto p = s.prefs->get(key).as<notifyParams>();
        s.prefs->set(key, Value(std::make_shared<notifyParams>(alert, icon, open, sound, p->sound, p->volume)));
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The sender and the windows take references to members above them, and the handler,
    // built after both, goes before them.
    platform::FakeClock clock;
    platform::FakeDesktop desktop;
    settingsAndSounds s;
    std::shared_ptr<preferences> net;
    fakeMessenger messenger;
    countingAttention mark;
    recordingHiding hiding;
    alertRegistry alerts;
    appSender sender;
    fakeWindows windows;
    arrivalHandler handler;
    // Not connected by the rig: a test that needs the main window has to hand it to the handler
    // itself.
    fakeMainWindow mainWindow;
    QStringList detached, logged;
};

}  // namespace arrivaltest
