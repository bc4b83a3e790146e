// Printing the styled text of an edit field page by page under a one-line
// header, and the page-setup dialog. The page setup travels as one text (kept
// by the application in its general settings under "pageSetup"); the empty
// text means the printer's defaults.
//
// All positions and sizes are in points (1/72 inch) from the top left of the
// printable area.
#pragma once

#include <QPageLayout>
#include <QString>

#include "foundation/value.h"
#include "platform/services.h"

class QPrinter;
class QTextDocument;

namespace printingUtilities {

// The settings key under which the application keeps the page setup text.
inline constexpr char pageSetupKey[] = "pageSetup";

// The header's text style (the fields of a stored text style that printing reads).
struct headerStyle {
    int size = 11;
    QString font = QStringLiteral("Geneva");
    Colour theColor;  // black
    bool italic = false;
    bool bold = false;
    bool underlined = false;
};

// The page-setup and print dialogs are one of the services
// (platform/services.h): the application's services hold the real ones
// (dialogs target); without any both are cancelled. Tests put their own in
// force with a ScopedPrintDialogs.
using PrintDialogs = platform::PrintDialogs;
class ScopedPrintDialogs {
public:
    explicit ScopedPrintDialogs(PrintDialogs& dialogs);

private:
    platform::ServicesScope scope_;
};

// The page setup as text and back: "size=A4;orientation=portrait;margins=l,t,r,b"
// (margins in points; a size without a name as "WxH" in points). Text that
// cannot be read leaves the layout as it was and gives false.
QString pageSetupText(const QPageLayout& layout);
bool loadPageSetupText(const QString& text, QPageLayout& layout);

// Shows the page-setup dialog for the stored setup. True when the user
// confirmed: the text then holds the new setup; otherwise it is unchanged.
bool printUtilsGetPageSetupFromUser(QString& setup);

// Prints the document after the print dialog, under a header made from the
// template: the first "$1" becomes the long date and the first "$2" the long
// time of the moment printing starts, the first "$3" the page number. An empty
// template prints no header. Alignment of the header: 1 right, 2 centred,
// anything else left. True when the pages were printed; false when the user
// cancelled or the printer could not be used.
bool printUtilsPrintEditField(const QTextDocument& field, const QString& setup, const QString& headerTemplate,
                              const headerStyle* style, int alignment);

}  // namespace printingUtilities
