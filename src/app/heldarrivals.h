// What arrives while the program starts: messages (with their envelopes) and
// files opened, held in one queue in the order they came until the main
// window and the arrival handler are there to take them.
//
// The start-up runs in three phases. While it makes its objects, the lock
// does not hear the program come and go and everything is held. Once the
// objects exist the lock hears activation again, but arrivals are still held
// while what was held is handed on, one message a turn of the loop; what
// comes meanwhile joins the end of the queue. Once open, nothing is held.
#pragma once

#include <QStringList>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class RLmessage;
class RLenvelope;

class heldArrivals {
public:
    enum class phase { making, handingOn, open };

    // One arrival: a message, or files opened (the files of one or more
    // openings in a row).
    struct entry {
        std::shared_ptr<RLmessage> message;
        std::shared_ptr<RLenvelope> envelope;
        QStringList attachmentsToAdd;
        // The arrival handler has taken the message in (extraction, marks,
        // the automatic reply); its announcement still waits.
        bool takenIn = false;
    };

    phase now() const { return phase_; }
    // Phases only move forward.
    void moveTo(phase p);
    // Arrivals wait in the queue.
    bool holding() const { return phase_ != phase::open; }
    // The start-up is making its objects: the lock does not hear the program
    // come and go yet.
    bool inAppOpen() const { return phase_ == phase::making; }

    void addMessage(std::shared_ptr<RLmessage> message, std::shared_ptr<RLenvelope> envelope, bool takenIn);
    void addFiles(const QStringList& files);

    // The held messages the arrival handler has not taken in, in order; they
    // count as taken in from now on and stay in the queue for their turn.
    std::vector<entry> takeIn();
    // The first arrival, removed from the queue; none when it is empty.
    std::optional<entry> next();
    size_t size() const { return queue_.size(); }

private:
    phase phase_ = phase::making;
    std::deque<entry> queue_;
};
