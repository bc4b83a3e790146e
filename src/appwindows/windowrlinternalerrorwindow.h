// "Internal Error": shown with the name of an error's kind when the program
// meets an error it can go on after. Continue (Return) carries on; Quit
// (Escape) ends the program at once with status 0, without the quit options
// or the good-bye.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace platform {
class Desktop;
}

class WindowRLInternalErrorWindow : public QDialog {
public:
    explicit WindowRLInternalErrorWindow(platform::Desktop& desktop, QWidget* parent = nullptr);

    // Sets "Internal Error: <text>", shows the dialog modally and closes it
    // when the user has answered.
    void init(const QString& text);
    // A new dialog each time (a later error makes a new one).
    static void show(platform::Desktop& desktop, const QString& text);

    void continue_but_Action();
    void quit_but_Action();
    // Escape and the window's close are Quit.
    void reject() override;

    QLabel* Canvas1;
    QLabel* StaticText1;
    QLabel* error_txt;
    QPushButton* continue_but;
    QPushButton* quit_but;
    // Set once Quit has ended the program.
    bool quitChosen = false;

private:
    platform::Desktop& desktop_;
};
