/*
 * Runs the Qt page-setup, print and save dialogs modally and installs them in a services object.
 * The two printer dialogs work on the caller's QPrinter and answer true only when accepted.
 */
#include "foundation/dialogs_widgets.h"

#include <QFileDialog>
#include <QPageSetupDialog>
#include <QPrintDialog>

namespace foundationDialogs {

bool WidgetPrintDialogs::pageSetup(QPrinter& printer) {
    QPageSetupDialog d(&printer);
    return d.exec() == QDialog::Accepted;
}

bool WidgetPrintDialogs::print(QPrinter& printer) {
    QPrintDialog d(&printer);
    return d.exec() == QDialog::Accepted;
}

void useWidgetDialogs(platform::Services& services) {
    // Static because the services keep a plain pointer to it after this function returns.
    static WidgetPrintDialogs printDialogs;
    services.printDialogs = &printDialogs;
    services.saveDialog = [](const QString& defaultName, const QString& fileType) {
        // Files saved as text are plain text files.
        const QString filter = fileType == QLatin1String("mailastext") ? QStringLiteral("Text (*.txt);;All files (*)")
                                                                       : QStringLiteral("All files (*)");
        // Returns an empty string when the user cancels.
        return QFileDialog::getSaveFileName(nullptr, QString(), defaultName, filter);
    };
}

}  // namespace foundationDialogs
