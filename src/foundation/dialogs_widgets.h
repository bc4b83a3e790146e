// The real dialogs behind the file and printing utilities: the save dialog,
// and the page-setup and print dialogs. The application puts them in the
// services it builds at start-up with useWidgetDialogs().
#pragma once

#include "foundation/printingutilities.h"

namespace foundationDialogs {

class WidgetPrintDialogs : public printingUtilities::PrintDialogs {
public:
    bool pageSetup(QPrinter& printer) override;
    bool print(QPrinter& printer) override;
};

// Sets the services' save dialog and print dialogs to the desktop's own (the
// print dialogs live for the whole run).
void useWidgetDialogs(platform::Services& services);

}  // namespace foundationDialogs
