// "Confirm Quit": Quit, Just Hide or Cancel, with "Don't ask again". It
// answers Quit by itself 15 s after it was made.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>

#include "desk/quitoptions.h"
#include "platform/clock.h"

class QCheckBox;
class QLabel;
class QPushButton;
class preferences;

namespace platform {
class ProcessDeclares;
}

class WindowQuitOptions : public QDialog {
public:
    static constexpr int64_t kAutoQuitMs = 15000;

    // prefs (the general settings) and process may be none.
    WindowQuitOptions(platform::Clock& clock, preferences* prefs, platform::ProcessDeclares* process,
                      QWidget* parent = nullptr);
    ~WindowQuitOptions() override;

    // Shows the dialog modally and acts on the answer: Quit with the box
    // ticked stores "quitOptions" 2; Just Hide hides the program. Returns ok.
    int32_t init();
    void doQuit();

    // 1 Quit, 2 Just Hide, 0 Cancel.
    int32_t ok = 0;

    QLabel* Canvas1;
    QPushButton* justHide_but;
    QPushButton* Quit_but;
    QCheckBox* dontAsk_chk;
    QPushButton* cancel_but;
    QLabel* StaticText1;
    std::unique_ptr<platform::Timer> Timer1;

private:
    void answer(int32_t value);
    preferences* prefs_;
    platform::ProcessDeclares* process_;
};

// Asks through a new WindowQuitOptions each time.
class windowQuitOptionsAsker : public quitOptionsAsker {
public:
    windowQuitOptionsAsker(platform::Clock& clock, std::function<preferences*()> prefs,
                           platform::ProcessDeclares* process)
        : clock_(clock), prefs_(std::move(prefs)), process_(process) {}
    int32_t askQuitOptions() override;

private:
    platform::Clock& clock_;
    std::function<preferences*()> prefs_;
    platform::ProcessDeclares* process_;
};
