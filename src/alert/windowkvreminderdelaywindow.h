// The reminder delay dialog behind "Custom…" of a reminder pop-up button: a
// moment ("Send reminder at:" a date and a time of day) or an amount of time
// from now ("Send reminder after:" minutes, hours, days or weeks). The last
// choice is remembered under "reminderDefault" ("d<value>.<unit>" or "0").
// Window-modal on the button's window; one fresh dialog per use.
#pragma once

#include <QDialog>

#include "foundation/preferences.h"

class QComboBox;
class QPushButton;
class QRadioButton;
class editFieldUndoableKeyChecker;
namespace platform {
class Clock;
class Desktop;
}  // namespace platform
namespace controls {
class dateThing;
class timeThing;
class dateTimeArrows;
}  // namespace controls

class WindowKVreminderDelayWindow : public QDialog {
    Q_OBJECT
public:
    static inline const QString defaultKey = QStringLiteral("reminderDefault");

    WindowKVreminderDelayWindow(preferencesPtr prefs, platform::Desktop& desktop, platform::Clock& clock,
                                QWidget* parent = nullptr);

    // A fresh dialog over parent: init, then gone. True (when set) on OK.
    static bool run(preferencesPtr prefs, platform::Desktop& desktop, platform::Clock& clock, double& when,
                    QWidget* parent);

    // Presets the dialog from "reminderDefault", shows it window-modal on its
    // parent, waits, and on OK writes the moment and the preference.
    bool init(double& when);
    // The steps of init around the wait.
    void preset();
    void finish(double& when);
    void updateEnables();
    // The moment entered in "Send reminder at:" mode (seconds 0).
    double enteredMoment() const;

    bool ok = false;

    QPushButton* ok_but = nullptr;
    QPushButton* cancel_but = nullptr;
    QRadioButton* absoulte_rad = nullptr;
    QRadioButton* delta_rad = nullptr;
    controls::dateTimeArrows* dateTimeArrows1 = nullptr;
    QComboBox* deltaUnit_pop = nullptr;
    controls::timeThing* timeThing1 = nullptr;
    controls::dateTimeArrows* dateTimeArrows2 = nullptr;
    controls::dateThing* dateThing1 = nullptr;
    editFieldUndoableKeyChecker* deltaVal_txt = nullptr;

private:
    preferencesPtr prefs_;
    platform::Clock& clock_;
};
