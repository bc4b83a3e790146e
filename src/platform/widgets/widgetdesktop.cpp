/*
 * Turns each alert, question or prompt into a modal Qt dialog and its outcome into a plain return
 * value. The message boxes share prepare for icon, title and texts and then add their own buttons.
 * Each dialog asks process_, when there is one, to bring the program forward before exec blocks.
 * Short notes and links that fail to open end up in systemAlert.
 */
#include "platform/widgets/widgetdesktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <vector>

#include "platform/widgets/controlnames.h"
#include "platform/widgets/processdeclares.h"

namespace platform {

void widgetDesktop::prepare(QMessageBox& box, int kind, const QString& message, const QString& explanation) {
    QMessageBox::Icon icon = QMessageBox::Information;
    // Kinds other than 0 and 2 keep the information icon, so an unknown kind still gives a usable
    // box.
    if (kind == 0) icon = QMessageBox::Critical;
    if (kind == 2) icon = QMessageBox::Warning;
    box.setIcon(icon);
    box.setWindowTitle(QApplication::applicationName());
    box.setTextFormat(Qt::PlainText);
    box.setText(message);
    if (!explanation.isEmpty()) {
        // This call creates the informative label, so the lookup has to follow it; without an
        // explanation there is no label to adjust.
        box.setInformativeText(explanation);
        // The informative text guesses its format by itself; ours is always plain.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
}

void widgetDesktop::systemAlert(int kind, const QString& message, const QString& explanation) {
    QMessageBox box;
    prepare(box, kind, message, explanation);
    box.setDefaultButton(box.addButton(QMessageBox::Ok));
    if (process_) process_->ProcessBringAppToFront(nullptr);
    box.exec();
}

bool widgetDesktop::question(int kind, const QString& message, const QString& explanation, bool okCancel) {
    QMessageBox box;
    prepare(box, kind, message, explanation);
    // Neither button is the cancel button: Escape chooses nothing.
    QPushButton* first =
        box.addButton(okCancel ? QStringLiteral("OK") : QStringLiteral("Yes"), QMessageBox::AcceptRole);
    box.addButton(okCancel ? QStringLiteral("Cancel") : QStringLiteral("No"), QMessageBox::ActionRole);
    box.setDefaultButton(first);
    if (process_) process_->ProcessBringAppToFront(nullptr);
    box.exec();
    // False means either a click on the second button or a box that ended without a choice.
    return box.clickedButton() == first;
}

int widgetDesktop::choice(int kind, const QString& message, const QString& explanation, const QStringList& buttons) {
    QMessageBox box;
    prepare(box, kind, message, explanation);
    // None is the cancel button: Escape and the close box choose nothing, and
    // only a quit of the program ends the box without a choice.
    std::vector<QPushButton*> made;
    for (const QString& text : buttons)
        made.push_back(box.addButton(text, made.empty() ? QMessageBox::AcceptRole : QMessageBox::ActionRole));
    // The list may be empty, and front on an empty vector is undefined.
    if (!made.empty()) box.setDefaultButton(made.front());
    if (process_) process_->ProcessBringAppToFront(nullptr);
    box.exec();
    // The answer is the position in buttons: a click on the second of three gives 1.
    for (size_t i = 0; i < made.size(); ++i)
        if (box.clickedButton() == made[i]) return int(i);
    // Reached when none of the given buttons was clicked, which includes an empty list.
    return -1;
}

std::optional<QString> widgetDesktop::askText(const QString& message, const QString& label, bool secret) {
    QInputDialog prompt;
    prompt.setWindowTitle(QApplication::applicationName());
    prompt.setInputMode(QInputDialog::TextInput);
    prompt.setLabelText(message + (label.isEmpty() ? QString() : "\n\n" + label));
    prompt.setTextEchoMode(secret ? QLineEdit::Password : QLineEdit::Normal);
    // Plain captions: the style adds no mnemonic a test or a reader must guess.
    prompt.setOkButtonText(QStringLiteral("OK"));
    prompt.setCancelButtonText(QStringLiteral("Cancel"));
    prompt.setObjectName(QStringLiteral("textPrompt"));
    // The setters above have made the label and the field by now, so both can be looked up and
    // named.
    if (auto* l = prompt.findChild<QLabel*>()) nameControls({{l, "message_st"}});
    if (auto* e = prompt.findChild<QLineEdit*>()) nameControls({{e, "text_txt", message}});
    if (process_) process_->ProcessBringAppToFront(nullptr);
    // Cancelling gives no value, while OK on an empty field gives an empty string, so callers can
    // tell the two apart.
    if (prompt.exec() != QDialog::Accepted) return std::nullopt;
    return prompt.textValue();
}

void widgetDesktop::messageBox(const QString& text) { systemAlert(1, text, QString()); }

void widgetDesktop::openURL(const QString& url) {
    const QUrl target(url);
    if (QDesktopServices::openUrl(target)) return;
    // Nothing on this system opens it (no xdg-open, no browser): the user
    // learns so, and where it is.
    const bool page = target.isLocalFile();
    // A local file is reported as the manual with its plain path, anything else as a web page with
    // the text passed in.
    systemAlert(
        2, page ? QStringLiteral("Kavimo can't open its manual.") : QStringLiteral("Kavimo can't open the web page."),
        QStringLiteral("No program to open it was found on this computer. Install a web browser and "
                       "xdg-utils (Debian: sudo apt install xdg-utils), or open it yourself:\n\n") +
            (page ? target.toLocalFile() : url));
}

// Only asks the event loop to end; the code after the call still runs.
void widgetDesktop::quit(int status) { QCoreApplication::exit(status); }

void widgetDesktop::beep() { QApplication::beep(); }

}  // namespace platform
