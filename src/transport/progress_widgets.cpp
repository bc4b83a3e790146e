#include "transport/progress_widgets.h"

#include <QVBoxLayout>
#include <algorithm>

#include "foundation/betastuff.h"

sendProgress::sendProgress(QWidget* parent)
    : QWidget(parent), bar_(new QProgressBar(this)), caption_(new QLabel(this)),
      timer_(platform::theClock().createTimer()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar_);
    layout->addWidget(caption_);
    bar_->setRange(0, kSteps);
    bar_->setTextVisible(false);
    QWidget::setVisible(false);  // shown by the progress, not by its parent
    timer_->setHandler([this] { poll(); });
}

sendProgress::~sendProgress() = default;

void sendProgress::setMaximum(double x) {
    maximum_ = x;
    show(client ? client->ProgressClientGetValue() : 0);
}

void sendProgress::setValue(double x) { show(x); }

void sendProgress::show(double value) {
    const double share = maximum_ > 0 ? std::clamp(value / maximum_, 0.0, 1.0) : 0.0;
    bar_->setValue(int(share * kSteps));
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
