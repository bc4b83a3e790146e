#include "editing/spellinitializethread.h"

SpellInitializeThread::SpellInitializeThread(SpellInitializeWindow& window, SpellerStuff& stuff,
                                             const platform::Clock& clock, Inputs inputs)
    : win(window), stuff_(stuff), clock_(clock), inputs_(std::move(inputs)) {}

SpellInitializeThread::~SpellInitializeThread() {
    // A loading between two slices ends here and now, not at a next turn of
    // the loop that may never come (the program quitting while it reads).
    const auto& state = task_.state();
    if (state && !state->done && state->handle) {
        auto handle = state->handle;
        state->handle = {};
        handle.destroy();
    }
    task_.cancel();
}

void SpellInitializeThread::run() {
    if (ran_) return;
    ran_ = true;
    const QColor color = inputs_.spellErrorColor ? inputs_.spellErrorColor() : QColor(200, 0, 200);
    task_ = stuff_.spellerInitGlobalInSlices(inputs_.dictionaryFolder, inputs_.dataFolder, color, clock_, [this] {
        if (inputs_.reapplyAutoSpell) inputs_.reapplyAutoSpell();
        win.setSpellerInitialized(stuff_.gWordListLength > 0);
    });
    task_.setTag("SpellInitializeThread");
}
