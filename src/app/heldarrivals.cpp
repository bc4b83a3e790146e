/*
 * A first-in, first-out queue: takeIn copies messages out early, while only next removes entries,
 * from the front.
 */
#include "app/heldarrivals.h"

void heldArrivals::moveTo(phase p) {
    if (int(p) > int(phase_)) phase_ = p;
}

void heldArrivals::addMessage(std::shared_ptr<RLmessage> message, std::shared_ptr<RLenvelope> envelope, bool takenIn) {
    if (!message) return;
    queue_.push_back(entry{std::move(message), std::move(envelope), {}, takenIn});
}

void heldArrivals::addFiles(const QStringList& files) {
    if (files.isEmpty()) return;
    // Only a files entry at the very end is extended, so files opened after a message stay behind
    // it.
    if (!queue_.empty() && !queue_.back().message) queue_.back().attachmentsToAdd += files;
    else queue_.push_back(entry{nullptr, nullptr, files, true});
}

std::vector<heldArrivals::entry> heldArrivals::takeIn() {
    std::vector<entry> out;
    for (entry& e : queue_) {
        if (!e.message || e.takenIn) continue;
        // Copied before the mark is set, so the caller's entry has takenIn false; a second call
        // skips it.
        out.push_back(e);
        e.takenIn = true;
    }
    return out;
}

std::optional<heldArrivals::entry> heldArrivals::next() {
    if (queue_.empty()) return std::nullopt;
    entry e = std::move(queue_.front());
    queue_.pop_front();
    return e;
}
