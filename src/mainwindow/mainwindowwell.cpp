/*
 * Makes the attachment well's two widgets and the handler that drives them, then stands between
 * that handler and the window. The window's calls go on to the handler, while the row and envelope
 * methods carry requests the other way, into the message list or the envelope store. The widgets
 * must come from makeWell and makeCanvas, because makeHandler accepts only their types.
 */
#include "mainwindow/mainwindowwell.h"

#include <QEvent>
#include <QLabel>
#include <QToolButton>

#include "widgets/wellwidgets.h"
#include "mainwindow/mainservices.h"
#include "mainwindow/messagelist.h"
#include "mainwindow/windowmain.h"

QFrame* mainWindowWellMaker::makeWell(QWidget* parent) { return new RLimageWell(parent); }

QWidget* mainWindowWellMaker::makeCanvas(QWidget* parent) { return new RLattachmentWellPicture(parent); }

std::unique_ptr<mainwindow::mainAttachmentWell> mainWindowWellMaker::makeHandler(mainwindow::WindowMain& window,
                                                                                 QFrame* well, QWidget* canvas) {
    // The cast gives null for a widget of another class as well as for a null pointer, and either
    // one means no handler.
    auto* image = dynamic_cast<RLimageWell*>(well);
    auto* picture = dynamic_cast<RLattachmentWellPicture*>(canvas);
    if (!image || !picture) return nullptr;
    return std::make_unique<mainWindowWell>(services_, window, image, picture);
}

mainWindowWell::mainWindowWell(const RLwellServices& services, mainwindow::WindowMain& window, RLimageWell* well,
                               RLattachmentWellPicture* canvas)
    : window_(window) {
    // window_ is set before this runs, and leftHandLimit needs it; the Find button must exist by
    // now too.
    handler_ = std::make_unique<KVattachmentWellHandler>(services, well, canvas,
                                                         window.findChild<QLabel*>(QStringLiteral("messageCount_txt")),
                                                         window.message_lb(), leftHandLimit(), this);
    // The well places itself against the list and the Find button (the
    // window's layout lets go of a hosted well), again after each resize.
    window.installEventFilter(this);
    // The canvas lies directly in the window; its focus counts as activity.
    canvas->onFocus = [this] { window_.attach_well_pic_GotFocus(); };
    well->onMouseDown = [this] { window_.attach_well_mac_MouseDown(); };
}

// The window must still exist here, since its reference is used.
mainWindowWell::~mainWindowWell() { window_.removeEventFilter(this); }

bool mainWindowWell::eventFilter(QObject* watched, QEvent* event) {
    // The queued call has this object as its context, so Qt drops it if the well is destroyed
    // first.
    if (watched == &window_ && event->type() == QEvent::Resize) {
        // After the window's own layout has placed the list.
        QMetaObject::invokeMethod(
            this, [this] { refreshPicture(); }, Qt::QueuedConnection);
    }
    // The filter only watches: false lets the window handle the event as usual.
    return false;
}

int mainWindowWell::leftHandLimit() const {
    const QToolButton* find = window_.findChild<QToolButton*>(QStringLiteral("find_but"));
    // The button's right edge and a gap of 5 pixels: at x 200 and 60 wide, the limit is 265.
    return find->x() + find->width() + 5;
}

void mainWindowWell::addAttachments(RLmessage& message) { handler_->addAttachments(message); }
void mainWindowWell::clearAttachments() { handler_->clearAttachments(); }
void mainWindowWell::refreshPicture() {
    // Set before the placing, as the layout may have moved the button since the last one.
    handler_->leftHandLimit = leftHandLimit();
    handler_->refreshPicture();
}
void mainWindowWell::setVisible(bool show) { handler_->setVisible(show); }
bool mainWindowWell::isVisible() const { return handler_->isVisible(); }
bool mainWindowWell::doingDrag() const { return handler_->doingDrag; }
void mainWindowWell::doAttachmentDrag() { handler_->doAttachmentDrag(); }
void mainWindowWell::close() { handler_->close(); }

std::shared_ptr<RLenvelope> mainWindowWell::storedEnvelope(const QString& id) { return window_.app().getEnvelope(id); }
// The id goes unused, because putEnvelope files the envelope under its own.
void mainWindowWell::storeEnvelope(const QString&, const std::shared_ptr<RLenvelope>& envelope) {
    window_.app().putEnvelope(envelope);
}
int mainWindowWell::getMessageIDrow(const QString& id) { return window_.message_lb()->getMessageIDrow(id); }
QString mainWindowWell::cellText(int row, int column) { return window_.message_lb()->cell(row, column); }
void mainWindowWell::setCellText(int row, int column, const QString& text) {
    window_.message_lb()->setCell(row, column, text);
}
// With store true the list first passes the status to the messenger under the row's message id;
// otherwise only the row changes.
void mainWindowWell::setRowStatus(int row, deliveryStatus status, bool store) {
    window_.message_lb()->setRowStatus(row, status, store);
}
