/*
 * Connects the main window and the application in both directions. appMainServices answers the
 * window's requests from the messenger, the folders, the settings and the log, and does nothing or
 * gives an empty result while the one it needs is missing. mainWindowAdapter puts the window into
 * a QMainWindow frame with the menu bar and passes the application's calls on, many of them to the
 * message list.
 */
#include "app/exe/mainwindowadapter.h"

#include <QLabel>
#include <QProgressBar>

#include "app/attention.h"
#include "builtin/builtinresources.h"
#include "editing/spellerstuff.h"
#include "foundation/list.h"
#include "foundation/logger.h"
#include "mainwindow/messagelist.h"
#include "mainwindow/windowmain.h"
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
struct keyWalk : mainwindow::envelopeWalk {
    // Shared ownership keeps the messenger alive as long as the walk, even if the application lets
    // go of it.
    std::shared_ptr<KavimoMessenger> messenger;
    QStringList keys;
    int at = 0;
    // False means only that the keys are used up. The result can be true with a null envelope,
    // when the store is missing or the key gives no envelope, so callers must test the pointer.
    // With two keys, at goes from 0 to 2 and the third call returns false.
    bool nextEnvelope(std::shared_ptr<RLenvelope>& envelope) override {
        if (at >= keys.size()) return false;
        const QString key = keys.at(at++);
        envelope = messenger && messenger->envelopes ? messenger->envelopes->get(key).as<RLenvelope>() : nullptr;
        return true;
    }
};
}  // namespace

std::unique_ptr<mainwindow::envelopeWalk> appMainServices::iterateEnvelopes() {
    auto w = std::make_unique<keyWalk>();
    w->messenger = a_.messenger;
    if (a_.messenger && a_.messenger->envelopes) {
        list keys;
        // The keys are copied up front, so envelopes stored during the walk are not visited.
        // Without a store the walk has no keys and ends at its first step.
        a_.messenger->envelopes->keysAsStringList(keys);
        w->keys = listUtilities::toStrings(keys);
    }
    return w;
}

bool appMainServices::amServer() { return a_.messenger && a_.messenger->amServer(); }

std::shared_ptr<RLenvelope> appMainServices::getEnvelope(const QString& id) {
    if (!a_.messenger || !a_.messenger->envelopes || !a_.messenger->envelopes->defined(id)) return nullptr;
    return a_.messenger->envelopes->get(id).as<RLenvelope>();
}

void appMainServices::putEnvelope(const std::shared_ptr<RLenvelope>& envelope) {
    // The key is the envelope's own id, so the id must be set before the call.
    if (a_.messenger && a_.messenger->envelopes && envelope) a_.messenger->envelopes->set(envelope->id, Value(envelope));
}

std::shared_ptr<RLmessage> appMainServices::getMessage(const QString& id) {
    return a_.messenger ? a_.messenger->getMessage(id) : nullptr;
}

void appMainServices::setMessageStatus(const QString& id, const QString& status) {
    if (a_.messenger) a_.messenger->setMessageStatus(id, status);
}

void appMainServices::abortMessageSend(const QString& id) {
    if (a_.messenger) a_.messenger->abortMessageSend(id);
}

void appMainServices::deleteMessages(const QStringList& ids, bool returnPending, const QString& reason) {
    if (a_.messenger) a_.messenger->deleteMessages(ids, returnPending, reason);
}

void appMainServices::deleteFolder(int32_t folderID) {
    if (a_.messenger) a_.messenger->deleteFolder(folderID);
}

QString appMainServices::getFolderName(int32_t folderID) {
    return a_.folders ? a_.folders->getFolderName(folderID) : QString();
}

QString appMainServices::prefText(const QString& key) { return a_.prefs ? a_.prefs->get(key).toString() : QString(); }

void appMainServices::setPref(const QString& key, int32_t value) {
    if (a_.prefs) a_.prefs->set(key, Value(value));
}

void appMainServices::savePrefs() {
    // The conditions run from left to right: save is tried only when there are settings, and the
    // line is logged only when it failed. The caller gets no result, so the log is the one sign of
    // a failure.
    if (a_.prefs && !a_.prefs->save() && a_.theLog)
        a_.theLog->log(3, QStringLiteral("WindowMain"), QStringLiteral("the general settings could not be saved"));
}

void appMainServices::logLine(const QString& line) {
    if (a_.theLog) a_.theLog->log(5, QStringLiteral("WindowMain"), line);
}

// ---- the window --------------------------------------------------------------------------------

namespace {
// An absent picture becomes a null pixmap, so the window can be built without it.
QPixmap picture(const QImage* image) { return image ? QPixmap::fromImage(*image) : QPixmap(); }
}  // namespace

mainWindowAdapter::mainWindowAdapter(appController& application, parts p) : a_(application), services_(application) {
    frame_ = std::make_unique<QMainWindow>();
    frame_->setObjectName(QStringLiteral("WindowMain"));
    window_ = new mainwindow::WindowMain(mainwindow::windowMainServices{
        p.desktop, p.clock, services_, p.menuBackend, p.spelling,
        controls::dividerPictures{picture(p.pictures.divV()), picture(p.pictures.divH())},
        controls::reminderPictures{p.pictures.clock() ? *p.pictures.clock() : QImage(),
                                   p.pictures.clockon() ? *p.pictures.clockon() : QImage()},
        [](double&, QWidget*) { return false; }});
    // setCentralWidget makes the frame the owner of window_, which is then destroyed with frame_
    // and must not be deleted separately.
    frame_->setCentralWidget(window_);
    if (auto bar = application.takeMenuBar()) frame_->setMenuBar(bar.release());
    // Asked for after the central widget and the menu bar are in place, so that the hint can take
    // them into account.
    frame_->setMinimumSize(frame_->minimumSizeHint());
    // expandedTo takes the larger value in each direction: a hint of 500 by 900 against a form of
    // 600 by 400 would give 600 by 900.
    frame_->resize(frame_->sizeHint().expandedTo(QSize(mainwindow::WindowMain::formWidth,
                                                       mainwindow::WindowMain::formHeight)));
    // The In folder to start with.
    window_->folders_bvb()->setCaption(services_.getFolderName(KVfolders::folderIn));
    // The caption above and this load are separate steps, so both have to name the same folder.
    window_->message_lb()->load(KVfolders::folderIn);
    ownNameChanged(application.node ? application.node->myname() : QString());
}

mainWindowAdapter::~mainWindowAdapter() = default;

void mainWindowAdapter::attachmentsAdd(const QStringList& files) { attachments += files; }

void mainWindowAdapter::setHeaderAtBottom(bool atBottom) { window_->headerAtBottom = atBottom; }

QString mainWindowAdapter::folderShown() { return window_->folderCaption(); }

void mainWindowAdapter::cmdLoadFolder(const QString& name) { window_->cmdLoadFolder(name); }

void mainWindowAdapter::doEmptyTrash() {
    if (window_->message_lb()) window_->message_lb()->deleteFolder(KVfolders::folderTrash);
}

void mainWindowAdapter::ownNameChanged(const QString& name) {
    frame_->setWindowTitle(name.isEmpty() ? QStringLiteral("Kavimo") : QStringLiteral("Kavimo – ") + name);
}

// True for folderAll whatever folder is shown. Other folders are matched by name without regard to
// case, since the window reports its folder as text, so "Sent" matches "sent".
bool mainWindowAdapter::isFolderCurrent(int32_t folderID) {
    return folderID == KVfolders::folderAll ||
           services_.getFolderName(folderID).compare(folderShown(), Qt::CaseInsensitive) == 0;
}

void mainWindowAdapter::loadMessages(int32_t folderID) { window_->message_lb()->load(folderID); }

void mainWindowAdapter::updateMessage(const QString& messageID) { window_->message_lb()->updateMessage(messageID); }

void mainWindowAdapter::insertRow(const std::shared_ptr<RLenvelope>& envelope) {
    // The list takes the envelope itself and not the pointer, so null has to be stopped here.
    if (envelope) window_->message_lb()->insertRow(*envelope);
}

void mainWindowAdapter::messageIDwasDeleted(const QString& messageID) {
    window_->message_lb()->messageIDwasDeleted(messageID);
}

void mainWindowAdapter::setScanningVisible(bool visible) { window_->scanning()->setVisible(visible); }

void mainWindowAdapter::startNewMessageFlasher() {
    if (QWidget* pic = window_->flasherPic()) pic->show();
}

int mainWindowAdapter::getMessageIDrow(const QString& id) { return window_->message_lb()->getMessageIDrow(id); }

void mainWindowAdapter::selectOnlyThisRow(int row) { window_->message_lb()->selectOnlyThisRow(row); }

// cmdReply takes no row, so the row is first made the only selected one. The second argument has
// no effect here.
void mainWindowAdapter::doReply(int row, bool) {
    window_->message_lb()->selectOnlyThisRow(row);
    window_->cmdReply();
}
