// Double clicks told from single mouse events, for controls that get only
// single clicks. One state serves every control of the program (a click in
// one control and one in another at the same place make a double click), so
// the application owns one and hands it to the controls.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/clock.h"

class doubleClickUtilities {
public:
    // The clock gives the ticks; interval gives the desktop's double-click
    // interval in ticks (the toolkit's setting by default).
    explicit doubleClickUtilities(platform::Clock& clock, std::function<int32_t()> interval = {});

    // True when this click, at these coordinates of its control, completes a
    // double click: within the interval of the recorded click and within 5
    // pixels of it (both inclusive). A double click keeps the recorded click.
    bool isDoubleClick(int32_t x, int32_t y);
    // The desktop's double-click interval in ticks (1/60 s).
    int32_t getDoubleClickTime() const;

    int32_t DBLCLK_doubleClickTime = 0;
    int64_t DBLCLK_lastClickTicks = 0;
    int32_t DBLCLK_lastClickX = 0;
    int32_t DBLCLK_lastClickY = 0;

private:
    platform::Clock& clock_;
    std::function<int32_t()> interval_;
};
