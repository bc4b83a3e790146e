#include "editing/spellercorrectorthread.h"

#include "editing/speller.h"
#include "editing/spellermarkertimer.h"

SpellerCorrectorThread::SpellerCorrectorThread(speller& field) : mySpeller(field) {}

void SpellerCorrectorThread::correct(int32_t end) {
    endPos = end;
    task = run(shared_from_this());
    task.setTag("SpellerCorrectorThread");
}

platform::Task SpellerCorrectorThread::run(std::shared_ptr<SpellerCorrectorThread> self) {
    // The pass runs between events, from the loop's next turn on.
    co_await platform::yield();
    speller& field = self->mySpeller;
    auto result = std::make_shared<SpellerCorrections>();
    self->corrections = result;
    const QString text = field.text();
    const int32_t start = SpellerStuff::findWordStart(text, field.uncorrectedStart);
    field.uncorrectedStart = start;
    // A pass whose end lies before its start checks nothing.
    const int32_t span = std::max(self->endPos - start, 0);
    result->text = text.mid(start, span);
    result->offset = start;
    if (span > 0) {
        // The end bound one past the copy lets a word that ends it be tested.
        SpellerMisspelledScan scan(*field.engine, result->text, 0, span + 1, true);
        SliceBudget budget(field.clock());
        while (scan.step(budget)) {
            co_await platform::yield();
            budget.begin();
        }
        result->markRanges = std::move(scan.ranges());
    }
    if (field.corrector == self) field.corrector.reset();
    field.marker->corrections.push_back(result);
    field.marker->switchOn();
    field.lastSpellCheck = field.clock().ticks();
}
