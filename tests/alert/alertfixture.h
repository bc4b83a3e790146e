// The alert windows' test host: real settings stores in a temporary folder, a
// fake application (send, main window, hiding handler), a fake message
// store, a fake desktop and virtual time. Screenshots go beside the binary.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <map>

#include "alert/alerthost.h"
#include "alert/windowalert.h"
#include "desk/alertregistry.h"
#include "foundation/errors.h"
#include "foundation/myfactory.h"
#include "foundation/serializable.h"
#include "menus/menubackend.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "records/rlenvelope.h"
#include "records/rlmessage.h"
#include "settings/kvflickbacks.h"
#include "settings/kvprefs.h"
#include "settings/rlautoreplies.h"

namespace alerttest {

// The message store: envelopes by id, every change logged.
class fakeMessages : public alertMessages {
public:
    std::shared_ptr<RLenvelope> envelope(const QString& id) override {
        auto it = envelopes.find(id);
        return it == envelopes.end() ? nullptr : it->second;
    }
    void storeEnvelope(const QString& id, std::shared_ptr<RLenvelope> e) override {
        envelopes[id] = e;
        // Reads the envelope after storing it, so e must not be null.
        log << "store " + id + " folder " + QString::number(e->folderID);
    }
    void setMessageStatus(const QString& id, deliveryStatus status) override {
        // An unknown id changes no envelope but is logged all the same, so a test sees the request
        // itself.
        if (auto e = envelope(id)) e->status = status;
        log << "status " + id + " " + deliveryStatusText(status);
    }
    void deleteMessage(const QString& id) override {
        envelopes.erase(id);
        log << "delete " + id;
    }
    // Puts an envelope in place without a log line, so the log of a test holds only what the alert
    // and the send did.
    std::shared_ptr<RLenvelope> add(const QString& id, int32_t folder, int32_t enclosures = 0) {
        auto e = std::make_shared<RLenvelope>(id, "Ann Lee", 3000000000.0, "hi", folder, false);
        e->enclosures = enclosures;
        envelopes[id] = e;
        return e;
    }
    std::map<QString, std::shared_ptr<RLenvelope>> envelopes;
    QStringList log;
};

// The application and its main window: records what the alerts ask; the
// send marks the replied envelope "5" as the application's send does.
class fakeApp : public alertApplication {
public:
    fakeApp(alertRegistry& registry, fakeMessages& messages) : registry_(registry), messages_(messages) {}
    void send(const alertSendRequest& r) override {
        sent.push_back(r);
        // The request is recorded in any case; only one whose inReplyTo names a stored envelope
        // touches the store. The line is logged here and not through setMessageStatus, so "(send)"
        // tells it apart from a status the alert sets itself.
        if (auto e = messages_.envelope(r.inReplyTo)) {
            e->status = deliveryStatus::replied;
            messages_.log << "status " + r.inReplyTo + " 5 (send)";
        }
    }
    QString myName() override { return "Me Myself"; }
    void WindowAlertClosing(QWidget* alert, bool closeAll, bool bringForward) override {
        closings << QString("%1 %2").arg(closeAll).arg(bringForward);
        // Closing all goes back into the registry while the closing alert is still inside this
        // call.
        if (closeAll) registry_.closeAllAlerts();
    }
    void bringAppToFront() override { calls << "front"; }
    QString folderShown() override { return folder; }
    void cmdLoadFolder(const QString& name) override {
        folder = name;
        calls << "load " + name;
    }
    int getMessageIDrow(const QString& id) override {
        // Ids match whatever their case; the first matching row wins and -1 means the message is
        // not in the list.
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].compare(id, Qt::CaseInsensitive) == 0) return i;
        return -1;
    }
    void selectOnlyThisRow(int row) override { calls << "select " + QString::number(row); }
    void doReply(int row, bool optionDown) override {
        // Throws before the call is recorded, so a failed reply leaves no "reply" line in calls.
        if (replyFails) throw NilObjectException();
        calls << QString("reply %1 %2").arg(row).arg(optionDown);
    }
    void messageIDwasDeleted(const QString& id) override { calls << "list drops " + id; }
    void messageDeletedFromFolder(const QString& id, int32_t folder) override {
        calls << "left folder " + id + " " + QString::number(folder);
    }
    void setAutoReplyActive(const QString& name) override { autoReply << name; }

    std::vector<alertSendRequest> sent;
    QStringList closings, calls, autoReply;
    QString folder = "In";
    QStringList rows;
    bool replyFails = false;  // the main window's reply throws

private:
    alertRegistry& registry_;
    fakeMessages& messages_;
};

// Creates the folder when needed and overwrites a picture of the same name; grab() renders the
// widget itself, so it need not be uncovered on a screen.
inline QString saveShot(QWidget* w, const QString& name) {
    const QString dir = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(dir);
    const QString path = dir + "/" + name + ".png";
    w->grab().save(path);
    return path;
}

inline QImage square(QColor c) {
    QImage i(16, 16, QImage::Format_ARGB32);
    i.fill(c);
    return i;
}

// Builds every service an alert is given around one temporary folder, so no test meets the
// settings of another. Members are built in the order of their declaration and destroyed in
// reverse, and several are bound to earlier ones, so the order below matters.
class AlertTest : public ::testing::Test {
protected:
    // Registrations made while the test runs end with it.
    SerializableStuff::ScopedRegistry serializers;
    AlertTest() {
        // The old values are saved and the variables redirected before any store is made, so code
        // that looks up the standard data and settings folders lands in the temporary one.
        oldData = qgetenv("XDG_DATA_HOME");
        oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
        factory = myFactory::create();
        KVprefs::registerValueMakers(*factory);
        prefs = KVprefs::make(dir.filePath("prefs"));
        winStates = preferences::make(dir.path(), std::make_shared<aHash>(), "windowStates", "prefs", "");
        flickbacks = KVflickbacks::create(dir.path());
        services = std::make_unique<alertServices>(
            alertServices{prefs,
                          winStates,
                          flickbacks,
                          registry,
                          app,
                          messages,
                          desktop,
                          clock,
                          backend,
                          controls::reminderPictures{square(Qt::gray), square(Qt::darkGreen)},
                          square(Qt::darkGray),
                          {}});
    }
    ~AlertTest() override {
        // This body runs before the members are destroyed, so the windows closed here can still
        // use the services they were given. No event loop runs at this point, so the deletions
        // they posted are delivered by hand.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A variable that was not set before comes back empty, which the XDG rules treat like one
        // that is not set.
        qputenv("XDG_DATA_HOME", oldData);
        qputenv("XDG_CONFIG_HOME", oldConfig);
    }

    // A message from Ann Lee with the same date as the envelopes of fakeMessages::add, here stored
    // as text. It does not add an envelope: a test that needs one in the store calls add with the
    // same id.
    static std::shared_ptr<RLmessage> flick(const QString& id, const QString& text = "Lunch?",
                                            const QString& type = "alert") {
        auto m = std::make_shared<RLmessage>();
        m->set("id", Value(id));
        m->set("orig", Value(QString("Ann Lee")));
        m->set("KVtype", Value(type));
        m->set("date", Value(QString("3000000000")));
        m->set("text", Value(text));
        return m;
    }
    // A new alert of the message, hidden as the application hands it over.
    WindowAlert* open(std::shared_ptr<RLmessage> m) { return WindowAlert::create(*services, std::move(m)); }

    QTemporaryDir dir;
    QByteArray oldData, oldConfig;
    std::shared_ptr<myFactory> factory;
    platform::FakeDesktop desktop;
    // The fake clock in force for the whole test, also for code that reads
    // the current services' clock.
    platform::ScopedFakeClock scopedClock;
    // Bound to the clock inside scopedClock, which therefore has to be declared first.
    platform::FakeClock& clock = scopedClock.fake;
    menus::RecordingMenuBackend backend;
    std::shared_ptr<KVprefs> prefs;
    preferencesPtr winStates;
    std::shared_ptr<KVflickbacks> flickbacks;
    alertRegistry registry;
    fakeMessages messages;
    // Keeps references to the registry and the message store, so both must stay declared above it.
    fakeApp app{registry, messages};
    // Declared last, so it is destroyed before the members it was built from.
    std::unique_ptr<alertServices> services;
};

}  // namespace alerttest
