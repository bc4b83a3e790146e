/*
 * Compares a click with the one recorded click, in time and in both coordinates; a click that does
 * not complete a double click becomes the new record.
 */
#include "controls/doubleclickutilities.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <cstdlib>

doubleClickUtilities::doubleClickUtilities(platform::Clock& clock, std::function<int32_t()> interval)
    : clock_(clock), interval_(std::move(interval)) {}

int32_t doubleClickUtilities::getDoubleClickTime() const {
    if (interval_) return interval_();
    const int ms = QGuiApplication::styleHints() ? QGuiApplication::styleHints()->mouseDoubleClickInterval() : 400;
    // Milliseconds to ticks, rounded up: 410 ms gives 25599 / 1000 = 25 ticks, not 24.
    return int32_t((int64_t(ms) * 60 + 999) / 1000);
}

bool doubleClickUtilities::isDoubleClick(int32_t x, int32_t y) {
    // Zero means not read yet; a nonzero interval is then kept, so later changes of the setting
    // are not seen.
    if (DBLCLK_doubleClickTime == 0) DBLCLK_doubleClickTime = getDoubleClickTime();
    const int64_t now = clock_.ticks();
    if (now - DBLCLK_lastClickTicks <= DBLCLK_doubleClickTime && std::abs(int64_t(x) - DBLCLK_lastClickX) <= 5 &&
        std::abs(int64_t(y) - DBLCLK_lastClickY) <= 5)
        return true;
    DBLCLK_lastClickTicks = now;
    DBLCLK_lastClickX = x;
    DBLCLK_lastClickY = y;
    return false;
}
