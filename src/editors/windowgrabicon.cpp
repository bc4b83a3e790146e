/*
 * Captures a small square of the screen at the pointer. After start, a repeating timer drives
 * Timer1_Action, which copies the square into pic whenever the pointer has moved, and the preview
 * draws pic through a pointer. Control, Escape and the close box all lead to end, which stops the
 * timer, restores the cursor and gives the result to the callback once.
 */
#include "editors/windowgrabicon.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include "foundation/betastuff.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/screengrabber.h"
#include "platform/widgets/controlnames.h"

namespace editors {

grabPreview::grabPreview(QWidget* parent) : QWidget(parent) {
    // 5 pixels of margin for the corner marks on either side of the picture: 5 + 16 + 5 = 26.
    setFixedSize(26, 26);
    setFocusPolicy(Qt::NoFocus);
}

void grabPreview::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.fillRect(rect(), palette().window());
    g.setPen(Qt::black);
    // corner marks around the 16 x 16 area at (5, 5), pointing away from it
    g.drawLine(4, 4, 4, 1);
    g.drawLine(4, 4, 1, 4);
    g.drawLine(21, 4, 21, 1);
    g.drawLine(21, 4, 24, 4);
    g.drawLine(4, 21, 4, 24);
    g.drawLine(4, 21, 1, 21);
    g.drawLine(21, 21, 21, 24);
    g.drawLine(21, 21, 24, 21);
    if (pic && !pic->isNull()) g.drawImage(5, 5, *pic);
}

WindowGrabIcon::WindowGrabIcon(editorServices& services, QWidget* parent)
    : QDialog(parent), services_(services), Timer1(services.clock.createTimer()) {
    setWindowTitle(QStringLiteral("Icon Capture"));
    setModal(true);
    setAttribute(Qt::WA_DeleteOnClose);
    StaticText1 = new QLabel(instructions, this);
    StaticText1->setWordWrap(true);
    QFont f = StaticText1->font();
    f.setPixelSize(12);
    StaticText1->setFont(f);
    StaticText1->setMinimumSize(263, 51);
    StaticText2 = new QLabel(QStringLiteral("Icon:"), this);
    StaticText2->setFont(f);
    StaticText2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    icon_cvs = new grabPreview(this);
    // The preview reads this member directly, so a new capture needs only an update() to show.
    icon_cvs->pic = &pic;
    platform::nameControls({{icon_cvs, "icon_cvs", QStringLiteral("Icon")}});
    auto* grid = new QGridLayout(this);
    grid->addWidget(StaticText1, 0, 0, 1, 3);
    grid->addWidget(StaticText2, 1, 0);
    grid->addWidget(icon_cvs, 1, 1);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(0, 1);
    setMinimumSize(64, 64);
    resize(301, 118);
    Timer1->setHandler([this] { Timer1_Action(); });
}

WindowGrabIcon::~WindowGrabIcon() {
    Timer1->stop();
    // Covers destruction without a run through end: override cursors are application-wide and
    // stacked, so one left behind would outlive the window.
    if (cursorSet_) QApplication::restoreOverrideCursor();
}

void WindowGrabIcon::start(doneFn done) {
    done_ = std::move(done);
    show();
    raise();
    activateWindow();
    // At the display's pace: faster would only copy squares nobody sees.
    const qreal rate = screen() ? screen()->refreshRate() : 0;
    // 60 Hz gives int(16.67) = 16 ms; 500 Hz gives 2, raised to 4.
    periodMs = rate >= 1 ? std::clamp(int(1000.0 / rate), 4, 50) : 16;
    Timer1->start(periodMs, platform::Timer::Mode::Multiple);
    QApplication::setOverrideCursor(editorServices::grabCursor());
    cursorSet_ = true;
}

void WindowGrabIcon::Timer1_Action() {
    if (ended_) return;
    const QPoint p = services_.desktop.pointerPosition();
    // the first step takes the square wherever the pointer is, (0, 0) included
    if (!lastMouse || *lastMouse != p) {
        lastMouse = p;
        pic = services_.grabber.grab(p, 16);
        icon_cvs->update();
    }
    // Checked on every tick, also while the pointer rests, since nothing else acts on Control or
    // on the flag Escape sets.
    if (abort || (services_.desktop.keyboardModifiers() & Qt::ControlModifier)) end();
}

void WindowGrabIcon::end() {
    if (ended_) return;
    // Set before close(), whose closeEvent would otherwise turn a finished capture into a
    // cancelled one.
    ended_ = true;
    Timer1->stop();
    if (cursorSet_) {
        QApplication::restoreOverrideCursor();
        cursorSet_ = false;
    }
    hide();
    // Moved out first because close() also schedules this window's deletion.
    auto callback = std::move(done_);
    const bool aborted = abort;
    const QImage taken = pic;
    close();
    if (callback) callback(aborted, taken);
}

void WindowGrabIcon::keyPressEvent(QKeyEvent* e) {
    // Ctrl ends the capture, so Escape alone cancels
    if (e->key() == Qt::Key_Escape) abort = true;
    // QDialog's own handler is left out, as it would answer Escape with reject() instead of
    // leaving it to the next tick.
    e->ignore();
}

void WindowGrabIcon::closeEvent(QCloseEvent* e) {
    if (!ended_) {
        // the close box cancels
        abort = true;
        betaStuff::guard(QStringLiteral("WindowGrabIcon.Event_Close"), [this] { end(); });
    }
    QDialog::closeEvent(e);
}

}  // namespace editors
