// The quit's confirmation dialog as the quit sequence asks it: the
// application's quit sequence asks, the quit options window answers.
#pragma once

#include <cstdint>

// The confirmation dialog: 1 Quit, 2 Just Hide, 0 Cancel (it acts on the answer itself).
class quitOptionsAsker {
public:
    virtual ~quitOptionsAsker() = default;
    virtual int32_t askQuitOptions() = 0;
};
