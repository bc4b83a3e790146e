// The start-up loading of the spell checker: reads the word list and the
// user words in bounded slices without holding the event loop, then has the
// live-checking setting applied again and tells the main window whether
// spell checking is available.
#pragma once

#include <QColor>
#include <QString>
#include <functional>

#include "editing/spellerstuff.h"
#include "platform/clock.h"
#include "platform/task.h"

// What the loading needs of the main window.
class SpellInitializeWindow {
public:
    virtual ~SpellInitializeWindow() = default;
    virtual void setSpellerInitialized(bool loaded) = 0;
};

class SpellInitializeThread {
public:
    struct Inputs {
        QString dictionaryFolder;  // where "dictionary" lies
        QString dataFolder;        // where "user words" lies; empty: none
        // The colour of the "styleSpellError" style, read when the loading starts.
        std::function<QColor()> spellErrorColor;
        // Notifies the listeners of "autoSpell" with its current value.
        std::function<void()> reapplyAutoSpell;
    };

    // The window, the word data and the clock must outlive the thread.
    SpellInitializeThread(SpellInitializeWindow& window, SpellerStuff& stuff, const platform::Clock& clock,
                          Inputs inputs);
    ~SpellInitializeThread();
    void run();
    bool done() const { return ran_ && task_.done(); }

    SpellInitializeWindow& win;

private:
    SpellerStuff& stuff_;
    const platform::Clock& clock_;
    Inputs inputs_;
    platform::Task task_;
    bool ran_ = false;
};
