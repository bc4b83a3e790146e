#include "transport/progress_widgets.h"

#include <QVBoxLayout>
#include <algorithm>

#include "foundation/betastuff.h"

sendProgress::sendProgress(QWidget* parent)
    : QWidget(parent),
      bar_(new QProgressBar(this)),
      caption_(new QLabel(this)),
      timer_(platform::theClock().createTimer()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar_);
    layout->addWidget(caption_);
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);
    QWidget::setVisible(false);  // shown by the progress, not by its parent
    timer_->setHandler([this] { poll(); });
}

sendProgress::~sendProgress() = default;

void sendProgress::setMaximum(double x) {
    maximum_ = std::max(x, 0.0);
    const int width = bar_->width();
    // One step per pixel; a bar not laid out yet (no width) counts each unit.
    valueDivisor = (width > 0 && maximum_ > width) ? maximum_ / width : 1.0;
    // Whole steps must fit the bar's int range, however large the total.
    constexpr double kMaxSteps = 2147483647.0;
    if (maximum_ / valueDivisor > kMaxSteps) valueDivisor = maximum_ / kMaxSteps;
    // A range of 0..0 would be the busy indicator.
    bar_->setRange(0, std::max(1, int(maximum_ / valueDivisor)));
    show(client ? client->ProgressClientGetValue() : 0);
}

void sendProgress::setValue(double x) { show(x); }

void sendProgress::show(double value) {
    // A value before any maximum counts one unit a step.
    const double divisor = valueDivisor > 0 ? valueDivisor : 1.0;
    const double step = std::clamp(value / divisor, 0.0, double(bar_->maximum()));
    const int whole = int(step);
    if (whole == bar_->value()) return;
    bar_->setValue(whole);
    writes_++;
}

void sendProgress::poll() {
    if (client) show(client->ProgressClientGetValue());
}

void sendProgress::start() {
    poll();
    timer_->start(kPollMs, platform::Timer::Mode::Multiple);
}

void sendProgress::stop() { timer_->stop(); }

void sendProgress::setVisible(bool shown) {
    shown_ = shown;
    QWidget::setVisible(shown);
}
