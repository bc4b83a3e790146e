/*
 * Turns a transfer's progress into a whole-percent bar and a caption. While the timer runs, each
 * tick asks the client for its value and hands it to setValue, which scales it by the maximum.
 * Either control may be missing or already destroyed, since a QPointer then reads as null.
 */
#include "mainwindow/formprogress.h"

#include <algorithm>

namespace mainwindow {

formProgress::formProgress(platform::Clock& clock, QProgressBar* bar, QLabel* caption)
    : bar_(bar), caption_(caption), timer_(clock.createTimer()) {
    if (bar_) bar_->setRange(0, 100);
    timer_->setHandler([this] {
        if (client) setValue(client->ProgressClientGetValue());
    });
}

void formProgress::setMaximum(double x) {
    maximum_ = std::max(x, 0.0);
    setValue(client ? client->ProgressClientGetValue() : 0);
}

void formProgress::setValue(double x) {
    if (!bar_) return;
    // The fraction is cut, not rounded: 2 of 3 shows 66. A maximum of 0 shows 0 and avoids
    // dividing by zero.
    const int percent = maximum_ > 0 ? int(std::clamp(x / maximum_, 0.0, 1.0) * 100) : 0;
    if (percent != bar_->value()) bar_->setValue(percent);
}

void formProgress::start() {
    if (client) setValue(client->ProgressClientGetValue());
    timer_->start(pollMs, platform::Timer::Mode::Multiple);
}

void formProgress::stop() { timer_->stop(); }

void formProgress::setVisible(bool shown) {
    shown_ = shown;
    if (bar_) bar_->setVisible(shown);
    if (caption_) caption_->setVisible(shown);
}

void formProgress::setText(const QString& text) {
    if (caption_) caption_->setText(text);
}

QString formProgress::text() const { return caption_ ? caption_->text() : QString(); }

}  // namespace mainwindow
