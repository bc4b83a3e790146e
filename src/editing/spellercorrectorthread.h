// One check pass of a spelling field, and its result.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/task.h"

class speller;

// One check result: the copy of the checked span taken when the pass began,
// where it starts in the field's text, and its misspelled words as (start,
// length) pairs relative to the copy.
class SpellerCorrections {
public:
    QString text;
    int32_t offset = 0;
    std::vector<int32_t> markRanges;
};

// Checks a copy of the field's text from the unchecked-start mark (moved back
// to its word's start) up to endPos, in bounded slices, then hands the result
// to the field's marker. The field refers to it as `corrector` while it runs.
class SpellerCorrectorThread : public std::enable_shared_from_this<SpellerCorrectorThread> {
public:
    explicit SpellerCorrectorThread(speller& field);
    // Stores the end and starts the pass.
    void correct(int32_t endPos);

    speller& mySpeller;
    std::shared_ptr<SpellerCorrections> corrections;
    int32_t endPos = 0;
    platform::Task task;

private:
    static platform::Task run(std::shared_ptr<SpellerCorrectorThread> self);
};
