/*
 * Lays out a fixed-size box by pixel positions and, if Alt is down during construction, starts a
 * repeating timer whose ticks run step. Each step moves x, which the strip reads through its
 * reference to the box when it repaints, and moves the logo by dx and dy. init blocks in exec
 * until the box closes and then stops the timer.
 */
#include "prefswindows/windowabout.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/widgets/controlnames.h"

namespace {
constexpr int kStripSize = 10;

// Used for both painting and measuring, so theStringLength matches what is drawn.
QFont stripFont(const QFont& base) {
    QFont f = base;
    f.setPointSize(kStripSize);
    return f;
}
}  // namespace

aboutCreditsStrip::aboutCreditsStrip(windowAbout& box, QWidget* parent) : QWidget(parent), box_(box) {
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
}

void aboutCreditsStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(stripFont(font()));
    p.setPen(Qt::black);
    p.drawText(QPoint(box_.x, 10), box_.theString);
}

windowAbout::windowAbout(platform::Desktop& desktop, platform::Clock& clock, const QImage& picture,
                         const QImage& logoPicture, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setWindowModality(Qt::ApplicationModal);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    setFixedSize(394, 214);

    Canvas1 = new QLabel(this);
    Canvas1->setGeometry(3, 2, 389, 200);
    Canvas1->setPixmap(QPixmap::fromImage(picture));
    version = new QLabel(Canvas1);
    QFont vf = font();
    vf.setPointSize(12);
    version->setFont(vf);
    version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    version->setGeometry(285, 181, 83, 21);
    logo = new QLabel(Canvas1);
    logo->setGeometry(82, 30, 64, 64);
    logo->setPixmap(QPixmap::fromImage(logoPicture));
    platform::nameControls({{version, "version", tr("Version")}});
    Canvas2 = new aboutCreditsStrip(*this, this);
    // The strip covers the last two rows of the picture, which reaches down to y 202, and ends at
    // the box's height of 214.
    Canvas2->setGeometry(3, 200, 389, 14);
    Canvas2->setPalette(pal);
    Canvas2->setEnabled(false);
    // Clicks anywhere reach the box.
    for (QWidget* w : std::initializer_list<QWidget*>{Canvas1, version, logo, Canvas2})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);

    theString = tr("Kavimo by the Kavimo team. Thanks to everyone who tried it, reported faults and sent ideas.");
    theStringLength = QFontMetrics(stripFont(Canvas2->font())).horizontalAdvance(theString);
    // Starts 100 pixels beyond the right edge, at 489, so without the animation the strip stays
    // empty.
    x = Canvas2->width() + 100;

    dx = 1;
    dy = 1;
    dr = 0.5;
    timer_ = clock.createTimer();
    timer_->setHandler([this] { step(); });
    if (desktop.keyboardModifiers().testFlag(Qt::AltModifier)) timer_->start(20, platform::Timer::Mode::Multiple);
}

// Defined here because the header knows Timer only by name, and unique_ptr needs the full type to
// delete it.
windowAbout::~windowAbout() = default;

bool windowAbout::animating() const { return timer_ && timer_->isActive(); }

void windowAbout::init(const QString& shortVersion) {
    version->setText(QStringLiteral("v$").replace(QLatin1Char('$'), shortVersion));
    exec();
    // Escape closes the dialog without passing through mousePressEvent, so the timer is stopped
    // here too.
    timer_->stop();
}

void windowAbout::step() {
    x -= 1;
    Canvas2->update();
    if (x < -theStringLength) x = Canvas2->width() + 100;

    const int top = qRound(logo->y() + dy);
    const int left = qRound(logo->x() + dx);
    logo->move(left, top);
    if (left <= 0 || width() < left + logo->width()) dx = -dx;
    dy += dr;
    // The sign test keeps a logo that is already heading back from being turned again. One that
    // hits the top at -10 leaves at 8.
    if (top <= 0 && dy < 0) {
        dy *= 0.8;
        dy = -dy;
    }
    if (height() < top + logo->height() && dy > 0) {
        dy *= 0.7;
        if (dy < 5) dy = -20;
        dy = -dy;
    }
}

void windowAbout::mousePressEvent(QMouseEvent* e) {
    e->accept();
    if (timer_) timer_->stop();
    accept();
}
