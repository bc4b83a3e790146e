// The real dialogs behind the file and printing utilities: the save dialog,
// and the page-setup and print dialogs. The application installs them at
// start-up with installDialogs().
#pragma once

#include "foundation/printingutilities.h"

namespace foundationDialogs {

class WidgetPrintDialogs : public printingUtilities::PrintDialogs {
public:
    bool pageSetup(QPrinter& printer) override;
    bool print(QPrinter& printer) override;
};

// Installs the save dialog and the print dialogs (they live for the whole run).
void installDialogs();

}  // namespace foundationDialogs
