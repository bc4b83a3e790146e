// The main window built the way the application builds it (construct, then
// Constructor with a window-state store), over the in-memory services plus
// a record of what the window asks of the application: hiding, quitting,
// questions, dialogs, searches and the administration window.
#pragma once

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "builtin/builtinresources.h"
#include "editing/spellerstuff.h"
#include "foundation/errors.h"
#include "foundation/preferences.h"
#include "mainwindow/fakeservices.h"
#include "mainwindow/windowmain.h"
#include "menus/menu.h"
#include "menus/menubackend.h"
#include "platform/alerts.h"
#include "platform/clock.h"

namespace mainwindowtest {

// A window-state store that counts its saves.
class countingStore : public preferences {
public:
    // The count goes up before the real save runs, so it counts attempts, whether or not they
    // succeed.
    [[nodiscard]] bool save() override {
        ++saves;
        return preferences::save();
    }
    int saves = 0;
};

// Requests are logged in calls or in a counter or list of their own, and answers come from the
// public fields, which a test sets before it makes the window ask.
class windowServices : public fakeServices {
public:
    // The two keys get colours that differ from each other, so a test can tell which style was
    // applied; any other key gets default attributes.
    TextAttributes prefStyle(const QString& key) override {
        TextAttributes t;
        if (key == "styleHeader") t.theColor = Colour{0, 0, 255};
        if (key == "styleWebLink") {
            t.theColor = Colour{0, 255, 0};
            t.underlined = true;
        }
        return t;
    }
    QString myName() override { return QStringLiteral("ann"); }
    // The C locale keeps formatted dates and numbers the same on every machine.
    QLocale locale() override { return QLocale::c(); }
    void resetInactivity() override { ++resets; }
    bool isQuitting() override { return quitting; }
    void hideApplication() override { calls << "hideApplication"; }
    void deleteMailOlderThan(int32_t hours, int32_t folder) override {
        calls << QStringLiteral("deleteMailOlderThan %1 %2").arg(hours).arg(folder);
    }
    bool scanInProgress() override { return scanning; }
    void scanNetwork() override { calls << "scanNetwork"; }
    bool confirm(const QString& key, const QString& message) override {
        questions << key + ": " + message;
        // The hook runs while the question is open, so a test can change things between asking and
        // answering. The answer is read afterwards, so the hook may even set confirmAnswer.
        if (duringConfirm) duringConfirm();
        return confirmAnswer;
    }
    // A header that does not depend on the machine's time zone or locale.
    QString makeMessageHeader(const QString& id, const QString& kind, const QString& from, const QString& to,
                              const QString& cc, const QString& bcc, const QDateTime& date, bool shortDate,
                              const QString& attachments) override {
        // Kind "mail" from "carol" at the start of 1970 gives "Mail From: carol at
        // 1970-01-01T00:00:00Z". Other kinds appear unchanged.
        QString h = (kind == "mail" ? QStringLiteral("Mail") : kind) + " From: " + from + " at " +
                    date.toUTC().toString(Qt::ISODate);
        // Lines are separated by a carriage return, and an empty field leaves out its whole line,
        // so no separator trails at the end.
        if (!to.isEmpty()) h += "\rTo: " + to;
        if (!cc.isEmpty()) h += "\rcc: " + cc;
        if (!bcc.isEmpty()) h += "\rbcc:  " + bcc;
        if (!attachments.isEmpty()) h += "\rAttachment: " + attachments;
        return h;
    }
    bool askFindText(QString& text) override {
        // The text offered is recorded before anything can fail or cancel, so it can be checked in
        // those cases too.
        findOffered << text;
        if (findFails) throw NilObjectException();
        // An empty findAnswer stands for a cancelled question, and the caller's text is left as it
        // was.
        if (findAnswer.isEmpty()) return false;
        text = findAnswer;
        return true;
    }
    // Defined further down, because it creates a scriptedFind, which in turn uses the members of
    // this class.
    std::unique_ptr<mainwindow::messageFind> newFind(const QString& text, mainwindow::WindowMain&) override;
    bool askAdminCode() override {
        ++codeAsked;
        return codeAnswer;
    }
    QWidget* openAdminWindow() override {
        ++adminOpened;
        // This object keeps ownership and the caller gets a plain pointer. Opening again destroys
        // the earlier window, so a pointer from a previous call must not be used after that.
        adminWindow = std::make_unique<QWidget>();
        adminWindow->show();
        return adminWindow.get();
    }
    // The log ends in 1 when the window shown is the one from openAdminWindow, otherwise in 0.
    void showWindow(QWidget* w) override { calls << QStringLiteral("showWindow %1").arg(w == adminWindow.get()); }
    int32_t userFolderCount() override { return userFolders; }

    int resets = 0;
    bool quitting = false;
    bool scanning = false;
    bool confirmAnswer = true;
    std::function<void()> duringConfirm;
    QStringList questions;
    QString findAnswer;
    QStringList findOffered;
    int codeAsked = 0;
    bool codeAnswer = true;
    int adminOpened = 0;
    std::unique_ptr<QWidget> adminWindow;
    int32_t userFolders = 0;
    // The searches' answers and what they were asked, in order.
    QList<bool> findResults;
    // This takes precedence over findAnswer, as askFindText checks it first.
    bool findFails = false;  // asking for the text throws
    QStringList findCalls;
};

// A search that answers from the services' script.
class scriptedFind : public mainwindow::messageFind {
public:
    // The search keeps a reference to the services, which therefore have to outlive it.
    scriptedFind(windowServices& s, QString text) : s_(s), text_(std::move(text)) {}
    QString searchString() const override { return text_; }
    // The answer is delivered before find returns, so a test needs no event loop to wait for it.
    // The call is logged first, ahead of anything the callback causes.
    void find(int direction, std::function<void(bool)> done) override {
        s_.findCalls << QStringLiteral("find %1 %2").arg(text_).arg(direction);
        // Results are used up from the front: with {true, false} the first search succeeds, the
        // second fails, and later ones fail too because the list is empty.
        done(s_.findResults.isEmpty() ? false : s_.findResults.takeFirst());
    }
    // Draws from the same list of results as find, so a script has to list the answers in the
    // order of the calls, whichever of the two is called.
    void findAgain(int direction, std::function<void(bool)> done) override {
        s_.findCalls << QStringLiteral("findAgain %1 %2").arg(text_).arg(direction);
        done(s_.findResults.isEmpty() ? false : s_.findResults.takeFirst());
    }
    // Moving to a folder has no callback and takes no result from the script.
    void nextFolder(int direction) override { s_.findCalls << QStringLiteral("nextFolder %1").arg(direction); }

private:
    windowServices& s_;
    QString text_;
};

inline std::unique_ptr<mainwindow::messageFind> windowServices::newFind(const QString& text, mainwindow::WindowMain&) {
    return std::make_unique<scriptedFind>(*this, text);
}

// A well that records what the window asks of it.
class recordingWell : public mainwindow::mainAttachmentWell {
public:
    // Refreshes are counted apart from the log, so that tests comparing the log need not know how
    // often the picture is redrawn.
    void refreshPicture() override { ++refreshes; }
    void clearAttachments() override { log << "clear"; }
    void addAttachments(RLmessage&) override { log << "add"; }
    void setVisible(bool v) override { visible = v; }
    bool isVisible() const override { return visible; }
    void close() override { log << "close"; }
    bool doingDrag() const override { return dragging; }
    void doAttachmentDrag() override {}
    // A test sets dragging itself to make the window believe that a drag is under way, since
    // doAttachmentDrag does nothing here.
    bool visible = false, dragging = false;
    int refreshes = 0;
    QStringList log;
};

// The window with some of its commands observed: each is recorded, in
// order, and then runs as usual.
class recordingWindow : public mainwindow::WindowMain {
public:
    using WindowMain::WindowMain;
    // The window's handlers and their state, as the tests drive and read them.
    using WindowMain::adminUser;
    using WindowMain::arrows_Down;
    using WindowMain::arrows_Up;
    using WindowMain::attach_well;
    using WindowMain::cmdDelete;
    using WindowMain::cmdFind;
    using WindowMain::cmdPrint;
    using WindowMain::delCaption_timer;
    using WindowMain::delete_but_MouseEnter;
    using WindowMain::delete_but_MouseExit;
    using WindowMain::getMessage;
    using WindowMain::headerAtBottom;
    using WindowMain::inBox_keyDown;
    using WindowMain::lastTabFromInbox;
    using WindowMain::message_lb_ConstructContextualMenu;
    using WindowMain::message_lb_ContextualMenuAction;
    using WindowMain::message_lb_HeaderPressed;
    using WindowMain::message_lb_KeyDown;
    using WindowMain::message_lb_MouseDown;
    using WindowMain::myWindowAdmin;
    using WindowMain::putTogetherHeaderBody;
    using WindowMain::setEditFieldWithMessageText;
    using WindowMain::setHeaderAtBottom;
    // Recording comes before the real command, so a command that runs inside another is listed
    // after the one that started it.
    void cmdLoadFolder(const QString& name) override {
        observed << "cmdLoadFolder " + name;
        WindowMain::cmdLoadFolder(name);
    }
    void cmdReply() override {
        observed << "cmdReply";
        WindowMain::cmdReply();
    }
    QStringList observed;
};

// Members are destroyed in reverse order, so w, declared last, goes first, while the services,
// menu bar and store it was built with still exist. Keep w at the end when adding members.
struct builtWindow {
    platform::FakeDesktop desktop;
    platform::FakeClock clock;
    windowServices app;
    menus::RecordingMenuBackend backend;
    SpellerStuff spelling;
    builtin::builtinResources pictures;
    QTemporaryDir dir;
    std::shared_ptr<countingStore> states;
    std::unique_ptr<Menu> bar;
    // Not owned: it points at the well handed out by makeWell, and is null until that has been
    // called.
    recordingWell* well = nullptr;
    std::unique_ptr<recordingWindow> w;

    builtWindow() {
        // The store lives in the temporary directory, so each builtWindow starts with its own
        // window states, and its files go when dir is destroyed.
        states = preferences::make<countingStore>(dir.path(), std::make_shared<aHash>(), "windowStates", "prefs", "");
        bar = Menu::create(desktop);
    }
    mainwindow::windowMainServices services() {
        // The values are given by position, so their order has to match the members of
        // windowMainServices. The last one is a callback that returns false and leaves its number
        // untouched.
        mainwindow::windowMainServices s{desktop,  clock, app, backend,
                                         spelling, {},    {},  [](double&, QWidget*) { return false; }};
        // Only a plain pointer is passed on; the menu bar stays owned by this struct.
        s.bar = bar.get();
        s.listPictures = mainwindow::builtinListPictures(pictures);
        s.unreadPicture = pictures.statusUnread();
        // The lambda captures this, so the builtWindow must stay at its address for as long as the
        // window may call it.
        s.makeWell = [this](mainwindow::WindowMain&) {
            auto recording = std::make_unique<recordingWell>();
            // The pointer is taken before ownership leaves with the return, so tests can still
            // read the well's log.
            well = recording.get();
            return recording;
        };
        return s;
    }
    // Construct, then Constructor, as the application does.
    void build() {
        // A separate step from the struct's constructor, so that a test can first set up app and
        // the other fakes for the window to find.
        w = std::make_unique<recordingWindow>(services());
        w->Constructor(states);
    }
    // Needs build to have run, as w is null before that.
    mainwindow::messageList& list() { return *w->message_lb(); }
    void select(const QStringList& ids) {
        // Clearing first makes the selection exactly the given IDs; an empty list simply deselects
        // everything.
        list().clearSelection();
        for (const QString& id : ids) list().setRowSelected(list().getMessageIDrow(id), true);
    }
    // Adds a stored message beside its envelope.
    std::shared_ptr<RLmessage> message(const QString& id, int32_t folder, double date, const QString& text,
                                       const QString& status = "6", const QString& to = "bob") {
        // The envelope's subject is the text up to the first carriage return: "Hello\rBody" gives
        // "Hello", and a text without one is used whole. The status goes to the envelope only.
        app.add(id, folder, date, text.section('\r', 0, 0), status, "carol");
        auto m = std::make_shared<RLmessage>();
        m->set("date", Value(date));
        // The same sender as in the envelope above; change both together or the list and the
        // message will disagree.
        m->set("orig", Value(QStringLiteral("carol")));
        m->set("to", Value(to));
        m->set("text", Value(text));
        m->set("KVtype", Value(QStringLiteral("mail")));
        // The stored pointer is the one returned, so a test that sets further fields on the result
        // changes what is stored as well. An existing message with this ID is replaced.
        app.messages[id] = m;
        return m;
    }
    QString shot(const QString& name) {
        // The folder is placed beside the test program, so it does not depend on the current
        // directory. A picture of the same name is overwritten.
        const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
        QDir().mkpath(folder);
        const QString path = folder + "/" + name + ".png";
        w->grab().save(path);
        return path;
    }
};

}  // namespace mainwindowtest
