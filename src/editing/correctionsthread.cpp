#include "editing/correctionsthread.h"

#include "editing/spellercorrectionengine.h"

CorrectionsThread::CorrectionsThread(std::shared_ptr<SpellerCorrectionEngine> engine, const QString& firstWord)
    : myEngine(std::move(engine)) {
    words.push_back(firstWord);
}

void CorrectionsThread::run() {
    task = body(shared_from_this());
    task.setTag("CorrectionsThread");
}

platform::Task CorrectionsThread::body(std::shared_ptr<CorrectionsThread> self) {
    // The scan that queued the first word goes on first.
    co_await platform::yield();
    SpellerCorrectionEngine& engine = *self->myEngine;
    SliceBudget budget(engine.clock());
    while (!self->words.empty()) {
        const QString word = self->words.front();
        self->words.pop_front();
        SpellerSuggestionSearch search(engine, word);
        while (search.step(budget)) {
            co_await platform::yield();
            budget.begin();
        }
        // A word dropped from the queue meanwhile (it became a user word) is
        // not stored: its verdict is to be worked out again.
        if (engine.toBeCorrected.contains(word)) {
            engine.corrections.insert(word, search.result());
            engine.toBeCorrected.remove(word);
        }
        co_await platform::yield();
        budget.begin();
    }
    // No yield between finding the queue empty and letting go, so no word is
    // ever appended to a thread that has ended.
    if (engine.myCorrectionsThread == self) engine.myCorrectionsThread.reset();
}
