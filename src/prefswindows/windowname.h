// The user name dialog of the first start: proposes the system's user name
// and hands back a name that the application's name check accepted. It
// stores nothing itself.
#pragma once

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <functional>

#include "prefswindows/prefsservices.h"
#include "settings/useridentity.h"

class editFieldUndoableKeyChecker;

class WindowName : public QDialog {
    Q_OBJECT
public:
    // currentName gives this machine's name on the network, or an empty
    // text while no node exists yet.
    WindowName(platform::Desktop& desktop, platform::Clock& clock, nameValidator& validator,
               std::function<QString()> currentName, const QImage& logo, QWidget* parent = nullptr);

    // Shows the dialog modally with the proposed name; true (name replaced by
    // the accepted one) only when OK accepted a name other than the current one.
    bool init(QString& name, const QString& title);
    // OK is enabled exactly when the field holds something besides blanks.
    void buttonEnabled();
    void okPressed();

    bool ok = false;
    QString origName;
    editFieldUndoableKeyChecker* name;
    QLabel *StaticText1, *StaticText2, *Canvas1;
    QPushButton *ok_but, *cancel_but;

private:
    nameValidator& validator_;
    std::function<QString()> currentName_;
};

// The identity store's name prompt through this dialog.
class windowNamePrompt : public namePrompt {
public:
    windowNamePrompt(platform::Desktop& desktop, platform::Clock& clock, nameValidator& validator,
                     std::function<QString()> currentName, QImage logo)
        : desktop_(desktop),
          clock_(clock),
          validator_(validator),
          currentName_(std::move(currentName)),
          logo_(std::move(logo)) {}
    bool askName(QString& name, const QString& title) override;

private:
    platform::Desktop& desktop_;
    platform::Clock& clock_;
    nameValidator& validator_;
    std::function<QString()> currentName_;
    QImage logo_;
};
