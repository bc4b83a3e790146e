// The program's enabling step, run last at every refresh of the bar. While
// the password prompt stands (or does not exist yet) the settings entries,
// Move to, Set Status to, Folders, Templates and Window are off; Help is
// always usable. The application binds it with Menu::setProgramEnabling.
#pragma once

#include <functional>

class Menu;

namespace menus {

struct ProgramEnablingState {
    bool passwordWindowExists = false;
    bool passwordWindowHidden = false;
    // The automatic replies' own steps (left unset while they do not exist).
    std::function<void(Menu&)> autoRepliesEnable;
    std::function<void(Menu&)> autoRepliesUnenable;
};

void programEnablingStep(Menu& bar, const ProgramEnablingState& state);

}  // namespace menus
