/*
 * Shows an error text in a modal dialog and either lets the program go on or quits it through the
 * desktop. The static show() makes the dialog and runs init(), which blocks until one of the two
 * button actions ends the modal run. Escape and the window's close are led through reject() to the
 * same path as Quit.
 */
#include "appwindows/windowrlinternalerrorwindow.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/betastuff.h"
#include "platform/alerts.h"
#include "platform/widgets/controlnames.h"

namespace {
// Works on a copy of the widget's own font, so its family and weight are kept and only the size
// changes.
QFont twelvePoint(QFont f) {
    f.setPointSize(12);
    return f;
}
}  // namespace

WindowRLInternalErrorWindow::WindowRLInternalErrorWindow(platform::Desktop& desktop, QWidget* parent)
    : QDialog(parent), desktop_(desktop) {
    setWindowTitle(QStringLiteral("Internal Error"));
    setModal(true);
    Canvas1 = new QLabel(this);
    Canvas1->setFixedSize(32, 32);
    StaticText1 = new QLabel(QStringLiteral("An internal error has occurred."), this);
    error_txt = new QLabel(QStringLiteral("Error: "), this);
    // Error text containing "<" or "&" is shown literally instead of being read as markup.
    error_txt->setTextFormat(Qt::PlainText);
    continue_but = new QPushButton(QStringLiteral("Continue"), this);
    quit_but = new QPushButton(QStringLiteral("Quit"), this);
    platform::nameControls({{continue_but, "continue_but"}, {quit_but, "quit_but"}});
    for (QWidget* w : std::initializer_list<QWidget*>{StaticText1, error_txt, continue_but, quit_but})
        w->setFont(twelvePoint(w->font()));
    continue_but->setDefault(true);
    continue_but->setAutoDefault(true);
    quit_but->setAutoDefault(false);
    continue_but->setMinimumWidth(78);
    quit_but->setMinimumWidth(78);
    error_txt->setMinimumWidth(263);

    auto* top = new QHBoxLayout;
    top->addWidget(Canvas1);
    top->addSpacing(12);
    top->addWidget(StaticText1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(quit_but);
    buttons->addSpacing(12);
    buttons->addWidget(continue_but);
    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(10, 8, 20, 20);
    all->addLayout(top);
    all->addWidget(error_txt);
    all->addStretch(1);
    all->addLayout(buttons);
    setTabOrder(continue_but, quit_but);
    resize(296, 123);

    connect(continue_but, &QPushButton::clicked, this,
            betaStuff::guarded("WindowRLInternalErrorWindow.continue_but", [this] { continue_but_Action(); }));
    connect(quit_but, &QPushButton::clicked, this,
            betaStuff::guarded("WindowRLInternalErrorWindow.quit_but", [this] { quit_but_Action(); }));
}

void WindowRLInternalErrorWindow::init(const QString& text) {
    // Only the template's "$" is replaced; the text goes in as it is.
    error_txt->setText(QStringLiteral("Internal Error: ") + text);
    // The starting size, grown to what the fonts need.
    resize(sizeHint().expandedTo(QSize(296, 123)));
    exec();
    // The dialog is already hidden here, so closing it doesn't call reject(). On a visible dialog
    // it would, and that would quit the program even after Continue.
    close();
}

void WindowRLInternalErrorWindow::show(platform::Desktop& desktop, const QString& text) {
    WindowRLInternalErrorWindow w(desktop);
    w.init(text);
}

void WindowRLInternalErrorWindow::continue_but_Action() {
    hide();
    done(QDialog::Accepted);
}

// Calls done() directly, because reject() is overridden to come back here and would recurse. The
// modal run is ended and quitChosen set before the desktop is told to quit.
void WindowRLInternalErrorWindow::quit_but_Action() {
    hide();
    done(QDialog::Rejected);
    quitChosen = true;
    desktop_.quit(0);
}

// QDialog calls this for Escape and for closing the visible window, so neither can dismiss the
// error without quitting.
void WindowRLInternalErrorWindow::reject() { quit_but_Action(); }
