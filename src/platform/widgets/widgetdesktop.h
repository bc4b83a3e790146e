// The desktop services of the windowed program: alerts and questions on
// QMessageBox (the program comes forward first), links through the desktop,
// the widget toolkit's beep, and the quit of the Qt event loop.
#pragma once

#include "platform/alerts.h"

class QMessageBox;

namespace platform {

class ProcessDeclares;

class widgetDesktop : public Desktop {
public:
    // process may be none; it must outlive this object.
    explicit widgetDesktop(ProcessDeclares* process) : process_(process) {}

    // Alert kinds: 0 stop, 1 note, 2 caution. Texts are shown as written (never as markup).
    void systemAlert(int kind, const QString& message, const QString& explanation) override;
    bool question(int kind, const QString& message, const QString& explanation, bool okCancel) override;
    int choice(int kind, const QString& message, const QString& explanation, const QStringList& buttons) override;
    std::optional<QString> askText(const QString& message, const QString& label, bool secret) override;
    void messageBox(const QString& text) override;
    void openURL(const QString& url) override;
    void quit(int status) override;
    void beep() override;

    // The box made for an alert, set up but not yet shown (the caller runs it).
    static void prepare(QMessageBox& box, int kind, const QString& message, const QString& explanation);

private:
    ProcessDeclares* process_;
};

}  // namespace platform
