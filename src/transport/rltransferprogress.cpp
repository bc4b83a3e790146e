/*
 * Keeps one pair of sums, total and sent, over all registered items; the bar polls sent through
 * ProgressClientGetValue. addItem arms a one-shot timer that shows the bar, and removing the last
 * item stops both.
 */
#include "transport/rltransferprogress.h"

#include <algorithm>

#include "foundation/betastuff.h"
#include "platform/task.h"

RLtransferProgress::RLtransferProgress(progress* bar, captionField* caption)
    : bar_(bar), caption_(caption), timer_(platform::theClock().createTimer()) {
    if (bar_) bar_->client = this;
    timer_->setHandler([this] { delayExpired(); });
}

RLtransferProgress::~RLtransferProgress() {
    // Another client may have taken the bar since.
    if (bar_ && bar_->client == this) bar_->client = nullptr;
}

// The pointer is valid only until items_ changes.
RLtransferProgress::item* RLtransferProgress::find(const QString& id) {
    for (auto& i : items_)
        if (i.id == id) return &i;
    return nullptr;
}

void RLtransferProgress::addItem(const QString& id, int64_t itemTotal, int delayMs) {
    // Takes the old item's share out of both sums, so nothing counts twice.
    if (find(id)) removeItem(id);
    items_.push_back({id, itemTotal, 0});
    total += itemTotal;
    if (bar_) bar_->setMaximum(double(total));
    if (!bar_ || !bar_->getVisible()) timer_->start(std::max(delayMs, 0), platform::Timer::Mode::Single);
}

void RLtransferProgress::delayExpired() {
    if (items_.empty() || !bar_) return;
    bar_->start();
    bar_->setVisible(true);
}

void RLtransferProgress::increaseSent(const QString& id, int64_t count) {
    item* i = find(id);
    if (!i) return;
    i->sent += count;
    sent += count;
    // Compares the sums: with totals 100 and 50, 100 sent leaves both items, 50 more removes both.
    if (sent >= total) resetProgres();
}

void RLtransferProgress::removeItem(const QString& id) {
    auto it = std::find_if(items_.begin(), items_.end(), [&](const item& i) { return i.id == id; });
    if (it == items_.end()) return;
    sent -= it->sent;
    total -= it->total;
    // id may refer into items_, as from resetProgres, so it must not be read after this.
    items_.erase(it);
    if (!items_.empty()) return;
    if (bar_) {
        bar_->stop();
        bar_->setVisible(false);
    }
    timer_->stop();
}

void RLtransferProgress::resetProgres() {
    while (!items_.empty()) {
        // Reads the front anew each turn, since items_ may change during the yield.
        removeItem(items_.front().id);
        platform::syncYield();
    }
}

void RLtransferProgress::setCaption(const QString& text) {
    if (caption_) caption_->setText(text);
}

QString RLtransferProgress::getCaption() const { return caption_ ? caption_->text() : QString(); }

double RLtransferProgress::ProgressClientGetValue() { return double(sent); }
