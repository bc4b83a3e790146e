// The main window's template icon strip as the list editors' iconList: the
// maker the program hands to the main window's compose side.
#pragma once

#include <memory>

#include "widgets/templatestrip.h"

class QWidget;
namespace platform {
class Clock;
class Desktop;
}  // namespace platform

namespace editors {

std::unique_ptr<mainwindow::templateStrip> makeTemplateStrip(platform::Desktop& desktop, platform::Clock& clock,
                                                             QWidget* parent);

}  // namespace editors
