/*
 * Pulses a coloured frame over a widget. A repeating timer moves a level between two bounds, and
 * each step repaints an overlay whose colour saturation follows that level. After settleFirings
 * steps the timer stops and the frame stays at full strength until stop() or another start().
 */
#include "widgets/throbber.h"

#include <QPainter>

ThrobTimer::ThrobTimer(platform::Clock& clock) : timer_(clock.createTimer()) {
    timer_->setHandler([this] { action(); });
}

ThrobTimer::~ThrobTimer() = default;

void ThrobTimer::start() {
    if (!timer_->isActive()) timer_->start(period_, platform::Timer::Mode::Multiple);
}

void ThrobTimer::stop() {
    if (timer_->isActive()) timer_->stop();
}

// Turns round at the bounds and clamps to them. With step 25 and bounds 1 and 255, 251 would
// become 276, so it is set to 255 and the next step gives 230.
void ThrobTimer::action() {
    pulseLevel += pulseStep * sign;
    if (pulseLevel > max) {
        sign = -sign;
        pulseLevel = max;
    }
    if (pulseLevel < min) {
        sign = -sign;
        pulseLevel = min;
    }
    draw();
}

throbberOverlay::throbberOverlay(AttachmentThrobber& throbber, QWidget* parent) : QWidget(parent), throbber_(throbber) {
    // The overlay lies on top of the widget, so clicks have to pass through it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void throbberOverlay::paintEvent(QPaintEvent*) {
    if (!throbber_.showsFrame()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(throbber_.frameColour(), 1));
    p.setBrush(Qt::NoBrush);
    // An outline at 1,1 that is the well's size less 2, with 12-by-12 corner arcs.
    p.drawRoundedRect(QRect(1, 1, width() - 3, height() - 3), 6, 6);
}

AttachmentThrobber::AttachmentThrobber(platform::Clock& clock, QWidget* control) : ThrobTimer(clock), well(control) {
    stop();
    period_ = 25;
    pulseStep = 25;
    colorValue = 0.0;
    max = 255;
    min = 1;
    sign = 1;
    if (control && control->parentWidget()) {
        // Being a sibling of the control, the overlay can take over its geometry unchanged.
        overlay_ = new throbberOverlay(*this, control->parentWidget());
        overlay_->setGeometry(control->geometry());
        overlay_->hide();
    }
}

AttachmentThrobber::~AttachmentThrobber() {
    if (overlay_) delete overlay_.data();
}

QColor AttachmentThrobber::frameColour() const {
    // Level 255 gives the full colour, and a level near 1 almost white.
    const double saturation = max > 0 ? std::clamp(double(pulseLevel) / double(max), 0.0, 1.0) : 0.0;
    return QColor::fromHsvF(float(std::clamp(colorValue, 0.0, 1.0)), float(saturation), 1.0f);
}

bool AttachmentThrobber::showsFrame() const { return well && !well->isHidden() && (isActive() || settled_); }

void AttachmentThrobber::start() {
    // Starting during a running pulse does not extend it; the count restarts only after a stop or
    // a settled frame.
    if (settled_ || !isActive()) firings_ = 0;
    settled_ = false;
    ThrobTimer::start();
}

void AttachmentThrobber::stop() {
    // Read before the state is cleared, as it decides whether a visible frame needs repainting
    // away.
    const bool shown = isActive() || settled_;
    settled_ = false;
    ThrobTimer::stop();
    if (shown && overlay_) overlay_->update();
}

void AttachmentThrobber::draw() {
    if (++firings_ >= settleFirings) {
        // Pulsed long enough: the frame stays, at its reddest, and the timer rests.
        pulseLevel = max;
        ThrobTimer::stop();
        settled_ = true;
    }
    if (!well || !overlay_) return;
    // Checked at each step, so the frame follows a widget that moves or resizes while pulsing.
    if (overlay_->geometry() != well->geometry()) overlay_->setGeometry(well->geometry());
    if (overlay_->isHidden()) overlay_->show();
    overlay_->raise();
    overlay_->update();
}
