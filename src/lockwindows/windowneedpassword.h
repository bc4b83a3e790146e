// The notice shown by Hide and lock while no password is in use: it says so
// and offers to set one up. OK (Return) answers true; Cancel answers false;
// Escape presses neither.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

class WindowNeedPassword : public QDialog {
    Q_OBJECT
public:
    explicit WindowNeedPassword(const QPixmap& logo, QWidget* parent = nullptr);

    // Shows the notice modally; true when OK ended it.
    bool init();

    bool ok = false;
    QPushButton* cancel_but;
    QPushButton* ok_but;
    QLabel* Canvas1;
    QLabel* StaticText1;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};
