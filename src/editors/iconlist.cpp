/*
 * Shows a row of icons, one of them framed, and lets mouse and keys move the selection. Each paint
 * first works out leftOffset and trueWidth, on which the scroll limit, the hit test and the
 * drawing all rest. A press selects silently and starts the timer, whose polls move the selection
 * or the scroll. The release, or a poll that finds the button up, ends the press and may raise
 * changed, while the arrow keys raise it at once.
 */
#include "editors/iconlist.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "foundation/betastuff.h"
#include "platform/alerts.h"
#include "platform/clock.h"

namespace editors {

namespace {
const QColor grey(0xAA, 0xAA, 0xAA);
}

iconListTimer::iconListTimer(platform::Clock& clock, iconList& myIconList)
    : myIconList_(myIconList), timer_(clock.createTimer()) {
    timer_->setHandler([this] { myIconList_.doMouseDownCheck(); });
}

iconListTimer::~iconListTimer() = default;

void iconListTimer::start() { timer_->start(periodMs, platform::Timer::Mode::Multiple); }
void iconListTimer::stop() { timer_->stop(); }
bool iconListTimer::isRunning() const { return timer_->isActive(); }

iconList::iconList(platform::Desktop& desktop, platform::Clock& clock, QWidget* parent)
    : QWidget(parent), desktop_(desktop) {
    cellWidth = 20;
    myTimer = std::make_unique<iconListTimer>(clock, *this);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

iconList::~iconList() { myTimer->stop(); }

void iconList::setup(const QList<QImage>& newIcons) {
    icons = newIcons;
    // An index that still fits is kept, otherwise the first icon is taken. An empty list gives 0
    // too.
    if (selected < 0 || selected > int(icons.size()) - 1) selected = 0;
}

void iconList::setSelected(int index, bool force) {
    if (index != selected || force) {
        setSelected_(index);
        emit changed();
    }
}

// Drops an index outside the icons and raises no signal, so a press can pass over many cells and
// report once, at its end.
void iconList::setSelected_(int index) {
    if (index >= 0 && index <= int(icons.size()) - 1) {
        selected = index;
        update();
    }
}

void iconList::setScroll(int offset) {
    if (offset >= 0 && offset <= maxScroll()) {
        scrollOffset = offset;
        update();
    }
}

QImage iconList::getSelectedIcon() const {
    if (selected < 0 || selected >= int(icons.size())) return {};
    return icons[selected];
}

// With 30 icons, trueWidth 180 and scrollOffset 3 this is min(29, 9 - 1 + 3) = 11, so cells 3 to
// 11 show. No icons give -1.
int iconList::visibleUbound() const {
    const double last = std::min<double>(double(icons.size()) - 1, double(trueWidth) / cellWidth - 1 + scrollOffset);
    return int(std::trunc(last));
}

// The same 30 icons give 30 - 9 + 1 = 22; there cells 22 to 29 show and one cell's width stays
// free.
int iconList::maxScroll() const {
    const double m = double(icons.size()) - double(trueWidth) / cellWidth + 1;
    return m < 1 ? 0 : int(std::trunc(m));
}

void iconList::layoutCells() {
    const int W = width();
    const int remembered = trueWidth;
    // A row that fits starts at 2. Otherwise 20 pixels go to the arrows and the remainder is
    // split: width 210 gives trueWidth 190, remainder 10 and leftOffset 15. A leftOffset above 2
    // is what makes paintEvent draw the arrows.
    if (double(W - 4) / cellWidth >= double(icons.size())) {
        leftOffset = 2;
        trueWidth = W - 4;
    } else {
        trueWidth = W - 20;
        const int r = (W - 20) % cellWidth;
        leftOffset = int(std::trunc(double(r) / 2 + 10));
    }
    if (trueWidth != remembered && maxScroll() < scrollOffset) scrollOffset = maxScroll();
}

void iconList::paintEvent(QPaintEvent*) {
    layoutCells();
    const int W = width();
    const int H = height();
    // one look at the icons for the whole paint
    const QList<QImage> shown = icons;
    QPainter g(this);
    // The ground follows the desktop's palette (white in a light one).
    g.fillRect(rect(), palette().color(QPalette::Base));
    g.fillRect(0, 0, 1, H + 1, grey);
    g.fillRect(0, 0, W, 1, grey);
    g.fillRect(W - 1, 0, 1, H + 1, grey);
    int x = leftOffset + 2;
    const int last = visibleUbound();
    for (int i = scrollOffset; i <= last && i < int(shown.size()); ++i) {
        g.drawImage(x, 4, shown[i]);
        x += cellWidth;
    }
    if (leftOffset > 2) {
        const int B = H / 2;
        const QColor right = scrollOffset == maxScroll() ? grey : QColor(Qt::black);
        // Columns of 9, 7, 5, 3 and 1 pixels make an arrow pointing right, just after the last
        // cell drawn; the left one grows from 1 to 9.
        for (int k = 0; k <= 4; ++k) g.fillRect(x + k, B - 4 + k, 1, 9 - 2 * k, right);
        const QColor left = scrollOffset != 0 ? QColor(Qt::black) : grey;
        for (int k = 0; k <= 4; ++k) g.fillRect(leftOffset - 8 + k, B - k, 1, 2 * k + 1, left);
    }
    paintSelected(g);
}

void iconList::paintSelected(QPainter& g) {
    const int a = (selected - scrollOffset) * cellWidth;
    if (a < 0 || selected > visibleUbound()) return;
    const int x = a + leftOffset;
    const QColor red(0xFF, 0, 0);
    g.fillRect(x, 2, 20, 2, red);
    g.fillRect(x, 20, 20, 2, red);
    g.fillRect(x, 2, 2, 20, red);
    g.fillRect(x + 18, 2, 2, 20, red);
}

void iconList::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    // Kept before selectCellAt moves the selection, as finishPress compares the two.
    oldSelected = selected;
    setFocus(Qt::MouseFocusReason);
    // The cell pressed is taken at once: a tap may end before the first poll.
    selectCellAt(e->position().toPoint());
    myTimer->start();
}

void iconList::mouseReleaseEvent(QMouseEvent* e) {
    // A stopped timer means that a poll has already ended this press, or that it was a double
    // click; changed must not be raised again.
    if (e->button() != Qt::LeftButton || !myTimer->isRunning()) return QWidget::mouseReleaseEvent(e);
    finishPress();
}

bool iconList::selectCellAt(const QPoint& p) {
    const int b = p.x() - leftOffset;
    if (p.y() < 0 || p.y() >= height() || b < 0 || b > trueWidth - leftOffset) return false;
    // With leftOffset 10 and scrollOffset 3, x = 75 gives 65 / 20 + 3 = 6.25, so cell 6. An index
    // past the last icon leaves the selection alone.
    const int m = int(std::trunc(double(b) / cellWidth + scrollOffset));
    if (m != selected) setSelected_(m);
    return true;
}

void iconList::finishPress() {
    // Stopped before the signal: a slot that runs its own event loop would otherwise meet further
    // polls.
    myTimer->stop();
    if (selected != oldSelected || (desktop_.keyboardModifiers() & Qt::AltModifier)) emit changed();
}

void iconList::mouseDoubleClickEvent(QMouseEvent* e) {
    // the second click of a double click starts no polling
    e->accept();
    emit doubleClick(int(e->position().x()), int(e->position().y()));
}

void iconList::doMouseDownCheck() {
    if (desktop_.mouseButtons() & Qt::LeftButton) {
        const QPoint p = mapFromGlobal(desktop_.pointerPosition());
        selectCellAt(p);
        const int b = p.x() - leftOffset;
        // Off either end the strip moves one cell per poll; setScroll drops a step past the
        // limits.
        if (b < 0) setScroll(scrollOffset - 1);
        else if (b > trueWidth - leftOffset) setScroll(scrollOffset + 1);
        return;
    }
    finishPress();
}

void iconList::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Right || e->key() == Qt::Key_Left) {
        const int step = e->key() == Qt::Key_Right ? 1 : -1;
        betaStuff::guard(QStringLiteral("iconList.KeyDown"), [&] { setSelected(selected + step, false); });
        return;
    }
    QWidget::keyPressEvent(e);
}

}  // namespace editors
