// The background work of one engine: works off its queue of misspelled words,
// oldest first, computing each word's suggestions in bounded slices and
// storing them in the engine's `corrections`.
#pragma once

#include <QString>
#include <deque>
#include <memory>

#include "platform/task.h"

class SpellerCorrectionEngine;

class CorrectionsThread : public std::enable_shared_from_this<CorrectionsThread> {
public:
    // Made with its first word; `run` starts it.
    CorrectionsThread(std::shared_ptr<SpellerCorrectionEngine> engine, const QString& firstWord);
    void run();

    std::shared_ptr<SpellerCorrectionEngine> myEngine;
    std::deque<QString> words;
    platform::Task task;

private:
    static platform::Task body(std::shared_ptr<CorrectionsThread> self);
};
