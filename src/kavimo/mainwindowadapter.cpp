/*
 * Binds the main window to the program that runs it, in two directions. Outward, the services
 * object turns the window's requests into calls on the session's messenger, the stores, the lock
 * and the dialogs. Inward, the adapter turns calls from the application, the messaging and the
 * alerts into calls on the window's list, panes and menus. The adapter's constructor sets up both,
 * and its order matters: frame, services, window, stored layout, menus, close filter, then the
 * spelling load. Small helper classes let a search walk the window and route the frame's
 * activation and close events to it.
 */
#include "kavimo/mainwindowadapter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextEdit>

#include "desk/attention.h"
#include "app/appstorage.h"
#include "kavimo/apptoolsmessenger.h"
#include "builtin/builtinresources.h"
#include "editing/speller.h"
#include "editing/spellerstuff.h"
#include "foundation/list.h"
#include "widgets/attachmentwell.h"
#include "mainwindow/mainwindowwell.h"
#include "alert/windowkvreminderdelaywindow.h"
#include "editors/templatestrip.h"
#include "foundation/logger.h"
#include "lock/activationwatcher.h"
#include "lock/inactivepasswordtimer.h"
#include "lock/kvhidinghandler.h"
#include "widgets/kvdestslistboxhandler.h"
#include "mainwindow/messagelist.h"
#include "mainwindow/windowmain.h"
#include "platform/files.h"
#include "platform/screens.h"
#include "platform/widgets/processdeclares.h"
#include "platform/task.h"
#include "prefswindows/windowprefconfirm.h"
#include "records/rlattacher.h"
#include "settings/kvgroups.h"
#include "settings/kvtemplates.h"
#include "settings/textattributes.h"
#include "settings/widgets/textattributesappliers.h"
#include "settings/useridentity.h"
#include "tools/findstate.h"
#include "tools/toolsmessenger.h"
#include "tools/windowadmin.h"
#include "tools/windowfind.h"
#include "menus/bevelpopup.h"
#include "menus/menu.h"
#include "node/rlnode.h"
#include "records/rlenvelope.h"
#include "records/rlmessage.h"
#include "relay/kavimomessenger.h"
#include "settings/kvfolders.h"
#include "settings/kvprefs.h"

// ---- the application's services of the main window -------------------------------------

namespace {
// A walk over the envelope keys as they were when it began.
class keyWalk : public mainwindow::envelopeWalk {
public:
    // A null iterator is accepted and stands for a walk with nothing in it.
    explicit keyWalk(std::unique_ptr<RLenvelopeIterator> keys) : keys_(std::move(keys)) {}
    // With no iterator the test stops at keys_ and returns false, so the caller's loop ends at
    // once and envelope keeps the value it had.
    bool nextEnvelope(std::shared_ptr<RLenvelope>& envelope) override { return keys_ && keys_->nextEnvelope(envelope); }

private:
    std::unique_ptr<RLenvelopeIterator> keys_;
};
}  // namespace

// The caller gets a walk object in either case. When the messenger has no envelopes the walk is
// built over null, so iterateEnvelopes() isn't called on the messenger and the first
// nextEnvelope() returns false.
std::unique_ptr<mainwindow::envelopeWalk> appMainServices::iterateEnvelopes() {
    return std::make_unique<keyWalk>(messenger().envelopes() ? messenger().iterateEnvelopes() : nullptr);
}

bool appMainServices::amServer() { return messenger().amServer(); }

// An empty optional means there are no envelopes to count changes for, which a caller can tell
// apart from a count of 0.
std::optional<uint64_t> appMainServices::envelopeChanges() {
    if (!messenger().envelopes()) return std::nullopt;
    return messenger().envelopeChanges();
}

std::shared_ptr<RLenvelope> appMainServices::getEnvelope(const QString& id) { return messenger().getEnvelope(id); }

// A null envelope is skipped, because the key it is stored under is read from the envelope itself.
void appMainServices::putEnvelope(const std::shared_ptr<RLenvelope>& envelope) {
    // A failed write is logged; the store keeps what is on disk.
    if (envelope) (void)messenger().storeEnvelope(envelope->id, envelope);
}

std::shared_ptr<RLmessage> appMainServices::getMessage(const QString& id) { return messenger().getMessage(id); }

void appMainServices::readMessagesAhead(const QStringList& ids) { messenger().readMessagesAhead(ids); }

bool appMainServices::messageAtHand(const QString& id, int64_t waitMicroseconds) {
    return messenger().messageAtHand(id, waitMicroseconds);
}

void appMainServices::setMessageStatus(const QString& id, deliveryStatus status) {
    messenger().setMessageStatus(id, status);
}

void appMainServices::abortMessageSend(const QString& id) { messenger().abortMessageSend(id); }

void appMainServices::deleteMessages(const QStringList& ids, bool returnPending, const QString& reason) {
    messenger().deleteMessages(ids, returnPending, reason);
}

std::shared_ptr<void> appMainServices::holdDeletions(const QStringList& ids) { return messenger().holdDeletions(ids); }

void appMainServices::writeTogether(const std::function<void()>& writes) {
    // Each file is renamed into place at once; a kill before the batch's
    // syncs leaves every file whole, the new one or the one before.
    platform::syncGroup group;
    // writes() isn't handed the group, so the order does the work: the group must exist before the
    // writes run, and the commit must follow them.
    writes();
    // The callback captures nothing and logs through appLog instead of a_.run, so it doesn't
    // depend on this object still existing when the syncs report back.
    group.commitWith(session_.node().syncCommitter(), [](bool durable) {
        if (!durable) appLog(3, QStringLiteral("WindowMain"), "the store's syncs of a command failed");
    });
}

void appMainServices::deleteFolder(int32_t folderID) { messenger().deleteFolder(folderID); }

QString appMainServices::getFolderName(int32_t folderID) { return a_.stores.folders().getFolderName(folderID); }

QString appMainServices::prefText(const QString& key) { return a_.stores.prefs()->get(key).toString(); }

void appMainServices::setPref(const QString& key, int32_t value) { a_.stores.prefs()->set(key, Value(value)); }

// The caller isn't told of a failed save; the log line is the only trace this method leaves of it.
void appMainServices::savePrefs() {
    if (!a_.stores.prefs()->save())
        a_.run.log(3, QStringLiteral("WindowMain"), QStringLiteral("the general settings could not be saved"));
}

void appMainServices::logLine(const QString& line) { a_.run.log(5, QStringLiteral("WindowMain"), line); }

namespace {
// The main window as a search walks it.
class windowFindSide : public tools::findMainWindow {
public:
    // Holds the window by reference, so neither this object nor the search that contains it may be
    // used after the window is gone.
    explicit windowFindSide(mainwindow::WindowMain& w) : w_(w) {}
    QString folderCaption() override { return w_.folderCaption(); }
    QStringList folderMenuItems() override { return w_.folders().folderMenuItems(); }
    int folderBuiltInItemsCount() override { return w_.folders().FolderBuiltInItemsCount(); }
    int folderOffsetToUserItems() override { return w_.folders().FolderOffsetToUserItems(); }
    int userFolderCount() override { return w_.app().userFolderCount(); }
    void cmdLoadFolder(const QString& name) override { w_.cmdLoadFolder(name); }
    platform::Task loadFolderInSlices(const QString& name) override {
        // The load is started before loadTask() is asked for, so that the task handed back belongs
        // to this folder. The search can wait on it before it reads rows.
        w_.cmdLoadFolderInSlices(name);
        return w_.message_lb()->loadTask();
    }
    int rowCount() override { return w_.message_lb()->rowCount(); }
    int currentRow() override { return w_.message_lb()->listIndex(); }
    int selectedCount() override { return w_.message_lb()->selCount(); }
    void selectOnlyRow(int row) override { w_.pane().selectOnlyRow(row); }
    // Row counts and selection come from the list itself, while a row's subject and text come
    // through the pane.
    QString rowSubject(int row) override { return w_.pane().rowSubject(row); }
    bool rowText(int row, QString& text) override { return w_.pane().rowText(row, text); }
    bool rowTextAtHand(int row, int64_t waitMicroseconds) override {
        return w_.pane().rowTextAtHand(row, waitMicroseconds);
    }
    int listHeight() override { return w_.message_lb()->viewport()->height(); }
    int defaultRowHeight() override { return w_.message_lb()->verticalHeader()->defaultSectionSize(); }
    void setScrollPosition(int topRow) override { w_.message_lb()->verticalScrollBar()->setValue(topRow); }
    int paneSelStart() override { return w_.pane().selStart(); }
    int paneSelLength() override { return w_.pane().selLength(); }
    void setPaneSelection(int start, int length) override { w_.pane().setSelection(start, length); }
    void focusPane() override { w_.pane().focus(); }
    void setWaitCursor(bool wait) override {
        // Qt keeps override cursors on a stack, so each call with true needs one matching call
        // with false. Two calls with true and one with false would leave the wait cursor showing.
        if (wait) QApplication::setOverrideCursor(Qt::WaitCursor);
        else QApplication::restoreOverrideCursor();
    }

private:
    mainwindow::WindowMain& w_;
};

// One search of the main window's messages over the tools' find state.
class appMessageFind : public mainwindow::messageFind {
public:
    // side_ is declared before state_, so it is built before the find state receives it and
    // destroyed after the find state has gone. Swapping the two members would break that.
    appMessageFind(const QString& text, mainwindow::WindowMain& w, hashPtr prefs)
        : side_(w), state_(std::make_unique<tools::findState>(text, side_, std::move(prefs))) {}
    QString searchString() const override { return state_->searchString; }
    void find(int direction, std::function<void(bool)> done) override { state_->find(direction, std::move(done)); }
    void findAgain(int direction, std::function<void(bool)> done) override {
        state_->findAgain(direction, std::move(done));
    }
    void nextFolder(int direction) override { state_->nextFolder(direction); }

private:
    windowFindSide side_;
    std::unique_ptr<tools::findState> state_;
};

// Keeps an attacher until the sender task that uses it has run: the task
// was queued first, so one turn of the loop later it has built the message.
platform::Task keepUntilBuilt(std::shared_ptr<RLattacher> attacher) {
    // The attacher is taken by value so that it lives in the coroutine's own frame across this
    // suspension. A reference would point into the caller's finished call by the time the loop
    // came round.
    co_await platform::yield();
    attacher.reset();
}
}  // namespace

appMainServices::appMainServices(const appServiceSet& application, messagingSession& session,
                                 platform::Desktop& desktop, platform::Clock& clock)
    : a_(application), session_(session), desktop_(desktop), clock_(clock) {}

// Asked of the session at each call and not kept in a member, so the forwarding methods here hold
// no messenger pointer of their own that could go stale.
RLmessengerServer& appMainServices::messenger() const { return session_.messenger(); }

// Defined here and not in the header, where adminAccess and toolsMessenger are only declared:
// unique_ptr needs the full types to destroy them.
appMainServices::~appMainServices() = default;

// A setting that doesn't hold a TextAttributes gives a default-constructed style, so callers such
// as the spelling colour have a style to read in either case.
TextAttributes appMainServices::prefStyle(const QString& key) {
    if (auto style = a_.stores.prefs()->get(key).as<TextAttributes>()) return *style;
    return TextAttributes();
}

QString appMainServices::myName() { return session_.myName(); }

int32_t appMainServices::userFolderCount() { return int32_t(a_.stores.folders().len()); }

void appMainServices::resetInactivity() { a_.lock.resetInactivity(); }

bool appMainServices::isQuitting() { return a_.run.quitting(); }

void appMainServices::hideApplication() {
    // The program hides itself, which the lock hears as a deactivation.
    // Without a tray nothing on the desktop would lead back to a hidden
    // program: the main window goes to the window manager's task list instead.
    if (!a_.run.process().hasTray()) {
        // mainWidget() may be null, and then nothing is minimized. window() climbs to the
        // top-level widget, since that is what the window manager can put in its task list.
        if (QWidget* main = a_.run.mainWidget()) main->window()->showMinimized();
    } else {
        a_.run.process().ShowHideMyCarbonProcess(false);
    }
    // Called after both branches, so the lock treats minimizing without a tray the same as real
    // hiding.
    a_.lock.hidItself();
}

void appMainServices::deleteMailOlderThan(int32_t hours, int32_t folder) {
    messenger().deleteMailOlderThan(hours, folder);
}

bool appMainServices::hasMessenger() { return true; }

// The messenger's scanner pointer is the state itself: a scan counts as running for as long as
// that pointer isn't null.
bool appMainServices::scanInProgress() { return messenger().scanning().scanner() != nullptr; }

void appMainServices::scanNetwork() { messenger().scanNetwork(); }

bool appMainServices::confirm(const QString& prefKey, const QString& message) {
    return WindowPrefConfirm::confirm(*a_.stores.prefs(), prefKey, message, parent_);
}

bool appMainServices::askFindText(QString& text) {
    tools::WindowFind dialog(a_.stores.prefs(), parent_);
    return dialog.init(text);
}

// The returned search keeps a reference to window, so the caller must drop it before the window is
// destroyed.
std::unique_ptr<mainwindow::messageFind> appMainServices::newFind(const QString& searchText,
                                                                  mainwindow::WindowMain& window) {
    return std::make_unique<appMessageFind>(searchText, window, a_.stores.prefs());
}

// Without an identity there is nothing to check a code against, so the answer is no. The access
// object is made at the first request and then kept, so whatever it remembers lasts from one
// request to the next.
bool appMainServices::askAdminCode() {
    if (!a_.lock.identity()) return false;
    if (!admin_) admin_ = std::make_unique<tools::adminAccess>(*a_.lock.identity(), desktop_, clock_);
    return admin_->administer(parent_);
}

QWidget* appMainServices::openAdminWindow() {
    // Made once and owned by this object, because the window is still open when this method
    // returns and goes on using the messenger it was given.
    if (!toolsMessenger_) toolsMessenger_ = std::make_unique<appToolsMessenger>(session_);
    tools::WindowAdmin::services s{session_.node().destinationList,      a_.stores.prefs(), *toolsMessenger_, desktop_,
                                   [this] { return a_.run.quitting(); }, adminClosed_};
    s.myName = session_.myName();
    s.officeControlSenders = messenger().officeControlSenders();
    auto* window = new tools::WindowAdmin(s);
    // The window deletes itself when closed, so the pointer returned below is borrowed. A caller
    // that keeps it past the close needs a QPointer or the closed callback.
    window->setAttribute(Qt::WA_DeleteOnClose);
    showWindow(window);
    return window;
}

// When the lock has a hiding handler, the window is shown through it instead of directly, so the
// handler knows of the windows opened this way. A null window is ignored.
void appMainServices::showWindow(QWidget* window) {
    if (!window) return;
    if (a_.lock.hiding()) a_.lock.hiding()->showWindow(window);
    else window->show();
}

void appMainServices::send(sendRequest request) {
    // The request is passed on without a move because its attacher is needed on the next line. The
    // session must come first: keepUntilBuilt() counts on the sender task being in the queue ahead
    // of it.
    session_.send(request);
    if (request.attacher) keepUntilBuilt(std::move(request.attacher));
}

std::shared_ptr<RLdestinationList> appMainServices::destinations() { return session_.node().destinationList; }

KVgroups& appMainServices::groups() { return a_.stores.groups(); }

KVtemplates& appMainServices::templates() { return a_.stores.templates(); }

KVfolders& appMainServices::folders() { return a_.stores.folders(); }

// Runs the menu's own command by name, so opening the groups from the main window takes the same
// path as choosing the menu item.
void appMainServices::doEditGroups() { a_.commands.runMenuCommand(QStringLiteral("EditGroups")); }

void appMainServices::doEditTemplates() { a_.commands.runMenuCommand(QStringLiteral("EditTemplates")); }

// ---- the window --------------------------------------------------------------------------------

namespace {
// A missing picture becomes a null pixmap, so callers may pass the resource pointers unchecked.
QPixmap picture(const QImage* image) { return image ? QPixmap::fromImage(*image) : QPixmap(); }

// Takes only the red, green and blue of the style; QColor fills in full opacity.
QColor colourOf(const TextAttributes& style) { return QColor(style.theColor.r, style.theColor.g, style.theColor.b); }

// The frame's close goes through the main window's own closing: outside a
// quit the window refuses it and hides the program, so that the lock hears
// of it; at quit the window records its layout and does its quit-time work
// first, once.
class frameClosing : public QObject {
public:
    // The window is held through a QPointer, since the frame can still receive events after its
    // central widget has been destroyed. Those events then pass through untouched.
    frameClosing(mainwindow::WindowMain* window, const appRun& run) : window_(window), run_(run) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        // The frame is the window the desktop activates: the main window
        // hears of it (its folder button, the inactivity count).
        if (e->type() == QEvent::ActivationChange && window_ && window_->opened()) {
            // Qt sends the same event for gaining and for losing activation, so the frame's
            // present state decides which of the two the window is told.
            if (auto* frame = qobject_cast<QWidget*>(watched); frame && frame->isActiveWindow())
                window_->Event_Activate();
            else window_->Event_Deactivate();
            // False lets the frame handle the activation change itself as well.
            return false;
        }
        // Once closed_ is set, later close events go straight to the frame, which keeps the
        // quit-time work from running twice.
        if (e->type() != QEvent::Close || !window_ || closed_) return false;
        if (window_->Event_CancelClose(run_.quitting())) {
            // Both steps are needed: ignore() tells Qt the close was refused, and returning true
            // keeps the event from the frame's own handler, which could accept it.
            e->ignore();
            return true;
        }
        // Set before Event_Close() runs, so a close event raised during that work doesn't start it
        // again.
        closed_ = true;
        window_->Event_Close();
        return false;
    }
    // The window's closing has run.
    bool closed() const { return closed_; }

private:
    bool closed_ = false;
    QPointer<mainwindow::WindowMain> window_;
    const appRun& run_;
};
}  // namespace

mainWindowAdapter::mainWindowAdapter(const appServiceSet& application, messagingSession& session, parts p)
    : a_(application),
      spelling_(p.spelling),
      services_(application, session, p.desktop, p.clock),
      dragger_(std::make_unique<QtWellDragger>()) {
    // The frame comes first because the services need it as the parent of their dialogs, and the
    // window built below may ask the services for things while it is being made.
    frame_ = std::make_unique<QMainWindow>();
    frame_->setObjectName(QStringLiteral("WindowMain"));
    services_.setParent(frame_.get());
    // Built from *dragger_, which is declared earlier in the class and so is destroyed after these
    // services. It must also exist before the well maker is given it further down.
    wellServices_ = std::make_unique<RLwellServices>(
        RLwellServices{p.clock, p.desktop, *dragger_, p.pictures.nullFile(), &session.extractions()});
    // "Custom…" of the reminder button asks for the moment.
    reminderDialog_ = [prefs = application.stores.prefs(), &desktop = p.desktop, &clock = p.clock](double& when,
                                                                                                   QWidget* parent) {
        // The captured references bind to the desktop and clock themselves, not to the parameter
        // p, so the dialog can still be run after the constructor has returned. The chosen moment
        // comes back through when.
        return WindowKVreminderDelayWindow::run(prefs, desktop, clock, when, parent);
    };
    mainwindow::windowMainServices s{
        p.desktop,
        p.clock,
        services_,
        p.menuBackend,
        p.spelling,
        controls::dividerPictures{picture(p.pictures.divV()), picture(p.pictures.divH())},
        controls::reminderPictures{p.pictures.clock() ? *p.pictures.clock() : QImage(),
                                   p.pictures.clockon() ? *p.pictures.clockon() : QImage()},
        reminderDialog_};
    s.bar = application.commands.bar();
    s.listPictures = mainwindow::builtinListPictures(p.pictures);
    s.unreadPicture = p.pictures.statusUnread();
    s.hooks.openFile = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, QStringLiteral("Add Attachment"));
    };
    s.hooks.well = std::make_shared<mainWindowWellMaker>(*wellServices_);
    s.hooks.strip = editors::makeTemplateStrip;
    // A picture that isn't in the resources leaves the hook at its default value.
    if (p.pictures.clip()) s.hooks.clip = *p.pictures.clip();
    if (p.pictures.folder()) s.hooks.folder = *p.pictures.folder();

    // Made in two steps: the form, then the opening with the stored layout
    // (which shows the folder the layout names).
    auto window = std::make_unique<mainwindow::WindowMain>(std::move(s));
    // Kept as a plain pointer because ownership moves to the frame at setCentralWidget() below. It
    // is valid for as long as the frame lives.
    window_ = window.get();
    // Guarded by a QPointer because the administration window is a separate window and may close
    // after the main window has gone.
    services_.setAdminClosed([w = QPointer<mainwindow::WindowMain>(window_)] {
        if (w) w->setWindowAdminState(false);
    });
    frame_->setCentralWidget(window.release());
    if (auto bar = application.commands.takeMenuBar()) frame_->setMenuBar(bar.release());
    // The first-run size; the saved layout ("main" in the window states)
    // then puts the frame back where the user left it, on a screen, and
    // the frame's moves and resizes are recorded there.
    frame_->setMinimumSize(frame_->minimumSizeHint());
    // expandedTo() takes the larger value in each direction: a hint of 700 by 600 against a form
    // of 800 by 500 would ask for 800 by 600. firstRunSize() then gets that wish together with the
    // list of screens.
    frame_->resize(platform::firstRunSize(
        frame_->sizeHint().expandedTo(QSize(mainwindow::mainLayout::formWidth, mainwindow::mainLayout::formHeight)),
        platform::screenList()));
    window_->Constructor(application.stores.dataShares().winStates);
    // The menu bar's Folders, Move to, Set Status to and Templates are the window's.
    if (Menu* bar = application.commands.bar()) {
        window_->folders().setBarMenus(bar->menuNamed(QStringLiteral("theFolderMenu")),
                                       bar->menuNamed(QStringLiteral("MailMoveTo")),
                                       bar->menuNamed(QStringLiteral("mailStatus")));
        window_->compose().setTemplateMenu(bar->menuNamed(QStringLiteral("theTemplateMenu")));
        // Follows the two calls that hand over the bar's menus, so the window already has them
        // when it sets its menus up.
        window_->folders().setupMenus(QString(), false);
    }
    ownNameChanged(session.myName());
    // Installed after the window has opened, so closing and activation reach the window through
    // the filter only from here on. The filter is declared after frame_ and so is destroyed before
    // it; Qt drops a destroyed filter by itself.
    closeWatch_ = std::make_unique<frameClosing>(window_, application.run);
    frame_->installEventFilter(closeWatch_.get());
    // The word list from the program's resources and the user's own words
    // from the data folder, read in slices while the window answers.
    spellLoading_ = std::make_unique<SpellInitializeThread>(
        *this, p.spelling, p.clock,
        SpellInitializeThread::Inputs{
            application.stores.storage()->getDictionaryFolder(), application.run.dataFolder(),
            [this] { return colourOf(services_.prefStyle(QStringLiteral("styleSpellError"))); },
            [this] {
                // Through the settings, so the Tools menu's spelling item follows too.
                a_.stores.prefs()->notifyClients(QStringLiteral("autoSpell"));
            }});
    // Started last, because its result comes back through setSpellerInitialized(), which uses
    // window_, and its callbacks read the services and settings.
    spellLoading_->run();
}

// Members go in reverse order of declaration: the spelling load stops first, then the close
// filter, then the frame with the window in it, and only after that the well services, the dragger
// and the services the window was using. Keep that order when adding members. It is defined here
// because the header only declares some of these types.
mainWindowAdapter::~mainWindowAdapter() = default;

// closeWatch_ is typed as QObject in the header because frameClosing is private to this source,
// and the constructor puts nothing else in it, which is what makes the cast valid. The program
// must already count as quitting when this is called, since the filter passes that state to the
// window, which may refuse the close. After a completed close the call does nothing.
void mainWindowAdapter::closeAtQuit() {
    // The frame's own close, so the window closes as the desktop sees it.
    if (frame_ && !static_cast<frameClosing*>(closeWatch_.get())->closed()) frame_->close();
}

void mainWindowAdapter::setAutoSpell(bool on) {
    // Live checking waits for the word list (the field refuses it before).
    window_->compose().outBox()->autoSpell(on);
}

// The list may have no handler, and then the option is dropped here without an error. The two
// setters below work the same way.
void mainWindowAdapter::setShowOnOff(bool on) {
    if (KVdestsListBoxHandler* h = window_->recipients().destsHandler()) h->setShowOnOff(on);
}

void mainWindowAdapter::setSortByLastName(bool on) {
    if (KVdestsListBoxHandler* h = window_->recipients().destsHandler()) h->setSortByLastName(on);
}

void mainWindowAdapter::setRequireCmdKey(bool on) {
    if (KVdestsListBoxHandler* h = window_->recipients().destsHandler()) h->setRequireCmdKey(on);
}

// The key decides which fields take the style. Message text goes to both the compose field and the
// open message, the two list styles go to one list each, and the last three replace one style with
// another inside existing text. Other keys change nothing.
void mainWindowAdapter::applyStyle(const QString& key, const Value& newStyle, const Value& oldStyle) {
    // A value that isn't a text style leaves the window as it was.
    const auto style = newStyle.as<TextAttributes>();
    if (!style) return;
    if (key == QLatin1String("styleMessageText")) {
        textAttributesAppliers::setEditFieldStyle(*style, window_->compose().outBox());
        textAttributesAppliers::setEditFieldStyle(*style, window_->pane().inBox());
    } else if (key == QLatin1String("styleMessageList")) {
        textAttributesAppliers::setListBoxStyle(*style, window_->message_lb());
    } else if (key == QLatin1String("styleDestList")) {
        textAttributesAppliers::setListBoxStyle(*style, window_->recipients().dests_lb());
    } else if (key == QLatin1String("styleHeader") || key == QLatin1String("styleWebLink") ||
               key == QLatin1String("styleSpellError")) {
        // What carries the old style (the open message's header or links,
        // the compose field's spelling marks) takes the new one.
        QTextEdit* field = key == QLatin1String("styleSpellError")
                               ? static_cast<QTextEdit*>(window_->compose().outBox())
                               : static_cast<QTextEdit*>(window_->pane().inBox());
        // Replacing needs the old style to find the text that carries it. If the old value held
        // none, text already on show keeps its look.
        if (const auto old = oldStyle.as<TextAttributes>())
            textAttributesAppliers::setEditFieldStyleReplace(*style, field, *old);
        // Done whether or not an old style was known, so the speller's colour follows the setting.
        // Going from red (255, 0, 0) to blue (0, 0, 255), the marks in the compose field are
        // replaced first, then this colour becomes blue.
        if (key == QLatin1String("styleSpellError")) spelling_.gIncorrectColor = colourOf(*style);
    }
}

// The address of an object inside the compose part, so the caller must not delete it or keep it
// beyond the window.
settingsMainWindow* mainWindowAdapter::settingsSide() { return &window_->compose().settingsSide(); }

void mainWindowAdapter::setSpellerInitialized(bool loaded) {
    // The Check Spelling item follows, as the bar works out its enabling.
    window_->setSpellerInitialized(loaded);
}

void mainWindowAdapter::attachmentsAdd(const QStringList& files) { window_->attachmentsAdd(files); }

void mainWindowAdapter::setupMenus() { window_->folders().setupMenus(QString(), false); }

// The window reads the stored value and shows the open message again.
void mainWindowAdapter::setHeaderAtBottom(bool) { window_->switchHeaderPref(); }

QString mainWindowAdapter::folderShown() { return window_->folderCaption(); }

void mainWindowAdapter::cmdLoadFolder(const QString& name) { window_->cmdLoadFolder(name); }

void mainWindowAdapter::doEmptyTrash() { window_->folders().doEmptyTrash(); }

// Also called by the constructor for the first title. An empty name gives the bare program name,
// without the dash.
void mainWindowAdapter::ownNameChanged(const QString& name) {
    frame_->setWindowTitle(name.isEmpty() ? QStringLiteral("Kavimo") : QStringLiteral("Kavimo – ") + name);
}

// The window's own rule: "All" lists every folder but the Trash.
bool mainWindowAdapter::isFolderCurrent(int32_t folderID) { return window_->isFolderCurrent(folderID); }

void mainWindowAdapter::loadMessages(int32_t folderID) { window_->message_lb()->load(folderID); }

void mainWindowAdapter::updateMessage(const QString& messageID) { window_->message_lb()->updateMessage(messageID); }

// A null envelope is ignored, since the list takes the envelope by reference.
void mainWindowAdapter::insertRow(const std::shared_ptr<RLenvelope>& envelope) {
    if (envelope) window_->message_lb()->insertRow(*envelope);
}

void mainWindowAdapter::messageIDwasDeleted(const QString& messageID) {
    window_->message_lb()->messageIDwasDeleted(messageID);
}

void mainWindowAdapter::setScanningVisible(bool visible) {
    // Looked up by object name among the window's descendants. If that name were changed in the
    // form, this call would find nothing and do nothing, with no error.
    if (auto* scanning = window_->findChild<QWidget*>(QStringLiteral("scanning"))) scanning->setVisible(visible);
}

void mainWindowAdapter::startNewMessageFlasher() {
    // The window may have no flasher, and then nothing is started.
    if (flasher* f = window_->newMessageFlasher()) f->start();
}

// A negative result means the message isn't in the folder on show; showMessage() relies on that.
int mainWindowAdapter::getMessageIDrow(const QString& id) { return window_->message_lb()->getMessageIDrow(id); }

// Looks in the folder on show first, so the user's folder changes only when the message isn't
// there. With the message missing from the list, row is negative, "In" is loaded and the search
// repeated; if it is now at row 3, that row alone is selected and the result is true.
bool mainWindowAdapter::showMessage(const QString& id) {
    int row = window_->message_lb()->getMessageIDrow(id);
    if (row < 0) {
        window_->cmdLoadFolder(QStringLiteral("In"));
        // This second look needs the rows to be in place when cmdLoadFolder() returns, which is
        // why the load in slices wouldn't do here.
        row = window_->message_lb()->getMessageIDrow(id);
    }
    // The window stays on "In" after a failed search; the earlier folder isn't loaded again.
    if (row < 0) return false;
    window_->message_lb()->selectOnlyThisRow(row);
    return true;
}

void mainWindowAdapter::selectOnlyThisRow(int row) { window_->message_lb()->selectOnlyThisRow(row); }

void mainWindowAdapter::doReply(int row, bool) {
    // The row is selected before the reply is begun, so the message on show is the one being
    // answered.
    window_->message_lb()->selectOnlyThisRow(row);
    window_->compose().doReply(row);
}
