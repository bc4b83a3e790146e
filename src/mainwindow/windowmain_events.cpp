// The main window's construction in two steps, its opening, and its
// reactions to activation, resizing, closing, keys and drops.
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include "desk/attention.h"
#include "builtin/builtinresources.h"
#include "editing/editingkeys.h"
#include "editing/speller.h"
#include "menus/bevelpopup.h"
#include "menus/hcmenu.h"
#include "mainwindow/formprogress.h"
#include "mainwindow/locklayout.h"
#include "mainwindow/mainservices.h"
#include "editing/editfieldundoabletextedit.h"
#include "editing/speller.h"
#include "mainwindow/windowmain.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/task.h"

namespace mainwindow {

namespace {

// The well the window keeps when the application gives none: it shows and
// hides the well's frame and counts nothing.
class plainWell : public mainAttachmentWell {
public:
    explicit plainWell(QFrame* well) : well_(well) {}
    void refreshPicture() override {}
    void clearAttachments() override {}
    void addAttachments(RLmessage&) override {}
    void setVisible(bool visible) override { well_->setVisible(visible); }
    bool isVisible() const override { return !well_->isHidden(); }
    void close() override {}
    bool doingDrag() const override { return false; }
    void doAttachmentDrag() override {}

private:
    QFrame* well_;
};

}  // namespace

messageListPictures builtinListPictures(builtin::builtinResources& p) {
    messageListPictures m;
    m.statusUnread = p.statusUnread();
    m.statusReply = p.statusReply();
    m.statusChecked = p.statusChecked();
    m.statusStared = p.statusStared();
    m.statusBang = p.statusBang();
    m.statusQuestion = p.statusQuestion();
    m.statusPending = p.statusPending();
    m.statusRRcheck = p.statusRRcheck();
    m.statusReminder = p.statusReminder();
    m.iconMail = p.iconMail();
    m.clip = p.clip();
    m.clipdim = p.clipdim();
    return m;
}

std::unique_ptr<WindowMain> WindowMain::create(windowMainServices services, preferencesPtr windowStates) {
    auto w = std::make_unique<WindowMain>(std::move(services));
    w->Constructor(std::move(windowStates));
    return w;
}

void WindowMain::Constructor(preferencesPtr windowStates) {
    // The form and the list's binding to the messenger were made by the
    // constructor; opening makes the menus the saved layout needs.
    Event_Open();
    headerAtBottom_ = prefBool(QStringLiteral("headerAtBottom"), true);
    initWinState(std::move(windowStates), QStringLiteral("main"));
    compose_->cmdClearOutbox();
}

bool WindowMain::sanityCheck() {
    // A legacy layout, a plain window record or one from a larger screen
    // arrangement is replaced by the first-run layout.
    if (!dynamic_cast<kavimoWinStateNew*>(myState.get())) return true;
    return winStateWindow::sanityCheck();
}

void WindowMain::setNewMessageFlasher(std::unique_ptr<flasher> blinking) { newMessageFlasher_ = std::move(blinking); }

void WindowMain::Event_Open() {
    setAcceptDrops(true);
    if (!attach_well_)
        attach_well_ = services_.makeWell ? services_.makeWell(*this) : std::make_unique<plainWell>(attach_well_mac_);
    enableInBoxButtons();
    compose_->open(transferProgressBar_, transferProgressCaption_);
    folders_->open();
    flasherPic_Open();
    flasherPic_->installEventFilter(this);
    newMessageFlasher_ = std::make_unique<flasher>(services_.clock, flasherPic_, flasherPic_->pixmap());
    AddMenuHandlers();
    opened_ = true;
}

void WindowMain::flasherPic_Open() {
    if (services_.unreadPicture) flasherPic_->setPixmap(QPixmap::fromImage(*services_.unreadPicture));
}

bool WindowMain::flasherPic_MouseDown(int, int) {
    cmdLoadFolder(QStringLiteral("In"));
    return false;
}

void WindowMain::Event_Activate() {
    // The window manager's doing, not the user's: no activity.
    folders_bvb_->setEnabled(true);
}

void WindowMain::Event_Deactivate() { folders_bvb_->setEnabled(false); }

void WindowMain::changeEvent(QEvent* e) {
    winStateWindow::changeEvent(e);
    if (e->type() != QEvent::ActivationChange || !opened_) return;
    if (isActiveWindow()) Event_Activate();
    else Event_Deactivate();
}

void WindowMain::Event_Resizing() {
    if (!layout_ || !opened_) return;
    settleLayout();
    h_div_bottom_->moveDivider(0, true, false);
    h_div_top_->moveDivider(0, true, false);
    v_div_->moveDivider(0, true, false);
    if (attach_well()) attach_well()->refreshPicture();
    update();
}

bool WindowMain::Event_CancelClose(bool appQuitting) {
    if (appQuitting) return false;
    services_.app.hideApplication();
    return true;
}

void WindowMain::Event_Close() {
    message_lb_Close();
    if (attach_well()) attach_well()->close();
    storeLayoutNow();
    if (prefInt(QStringLiteral("trashOptions"), 720) == -1) folders_->doEmptyTrash();
    if (prefInt(QStringLiteral("sentMailOptions"), 720) == -1) services_.app.deleteMailOlderThan(0, 2);
}

void WindowMain::closeEvent(QCloseEvent* e) {
    if (Event_CancelClose(services_.app.isQuitting())) {
        e->ignore();
        return;
    }
    Event_Close();
    winStateWindow::closeEvent(e);
}

void WindowMain::storeLayoutNow() {
    if (auto* record = dynamic_cast<kavimoWinStateNew*>(myState.get())) record->setStateFromWindow(*this);
    // A failed write is logged by the store, which keeps the whole file for the next save.
    if (winStates) (void)winStates->save();
}

bool WindowMain::Event_KeyDown(const QString& key, int qtKey) {
    const Qt::KeyboardModifiers held = services_.desktop.keyboardModifiers();
    if (compose_->keyboardSendMail(qtKey, held)) return true;
    if (held & Qt::ControlModifier) return compose_->handleSpecialCommandKeys(key, held);
    if (key.isEmpty() || !outBox_->handleKeyDown(key)) return false;
    outBox_->setFocus(Qt::OtherFocusReason);
    return true;
}

void WindowMain::keyPressEvent(QKeyEvent* e) {
    if (Event_KeyDown(editingKeys::keyText(e), e->key())) return;
    winStateWindow::keyPressEvent(e);
}

void WindowMain::doDropObjectEvent(const QMimeData& drag, QPoint windowPos) {
    services_.app.resetInactivity();
    if (attach_well() && attach_well()->doingDrag()) return;
    // Our own drags carry our flavour first; such a drag is never taken in.
    if (drag.hasFormat(QLatin1String(composeArea::ownDragFormat))) return;
    // The items in order: every local file or folder, then the text. A drag
    // with no local file (a browser's link: its address as a URL and as
    // text) brings its text.
    bool files = false;
    for (const QUrl& url : drag.urls()) {
        if (!url.isLocalFile()) continue;
        files = true;
        compose_->attachmentsAdd(url.toLocalFile());
        platform::syncYield();
    }
    if (drag.hasText() && !files) {
        const QRect pane = inBox_->geometry();
        const bool onPane = windowPos.x() >= pane.left() && windowPos.x() <= pane.left() + pane.width() &&
                            windowPos.y() >= pane.top() && windowPos.y() <= pane.top() + pane.height();
        if (!(isMessageOpen() && onPane)) outBox_->insertText(drag.text(), true);
    }
    compose_->enableOutBoxButtons();
}

bool WindowMain::prefBool(const QString& key, bool byDefault) const {
    const QString v = services_.app.prefText(key);
    if (v.isEmpty()) return byDefault;
    return v.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0 || v == QLatin1String("1");
}

int32_t WindowMain::prefInt(const QString& key, int32_t byDefault) const {
    bool ok = false;
    const int32_t v = services_.app.prefText(key).toInt(&ok);
    return ok ? v : byDefault;
}

// ---- splitters

void WindowMain::v_div_dragFinished() { storeLayoutNow(); }
void WindowMain::h_div_bottom_dragFinished() { storeLayoutNow(); }
void WindowMain::h_div_top_dragFinished() { storeLayoutNow(); }

}  // namespace mainwindow
