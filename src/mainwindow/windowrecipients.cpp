/*
 * Keeps the window's recipient controls together and reaches their controller through the area,
 * giving null until an area is set.
 */
#include "mainwindow/windowrecipients.h"

#include "widgets/kvdestslistboxhandler.h"
#include "widgets/recipientsarea.h"

namespace mainwindow {

windowRecipients::windowRecipients(fields controls) : fields_(controls) {}

windowRecipients::~windowRecipients() = default;

KVdestsListBoxHandler* windowRecipients::destsHandler() const { return area_ ? area_->destsHandler.get() : nullptr; }

}  // namespace mainwindow
