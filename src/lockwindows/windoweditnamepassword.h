// The name and password editor: the user name under which this copy is known
// on the network, and the program's password with its three lock options
// (at launch, on hiding, after minutes without use). Edits are collected and,
// only when OK is accepted, handed to the identity as one batch (its
// listeners told of each key, one save). A stored password is never shown:
// while one is in use both password fields hold a placeholder that no typed
// or pasted text can equal, and the stored digest changes only when a new
// password is typed.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <functional>

#include "editing/editfieldundoablekeychecker.h"
#include "foundation/hash.h"
#include "foundation/preferences.h"

class WindowEditNamePassword : public QDialog {
    Q_OBJECT
public:
    // Stands for the stored password; holds characters the fields refuse.
    static const QString placeholder;
    // The characters the name and password fields refuse; the minutes box takes only digits.
    static const QString refusedCharacters;
    static const QString digits;

    struct services {
        platform::Desktop& desktop;
        platform::Clock& clock;
        // Whether the name may be used (shows its own alert when not).
        std::function<bool(const QString& name, bool showAlerts)> validateName;
        // The stored digest of a typed password.
        std::function<QString(const QString& password)> digest;
    };
    explicit WindowEditNamePassword(services s, QWidget* parent = nullptr);

    // Fills the dialog from the identity and shows it modally; an accepted
    // OK applies the batch to the identity and closes the dialog, unless the
    // identity could not be saved (the dialog then says so and stays). True
    // after OK.
    bool init(preferences& identity);
    void setState();
    void buttonEnable();

    bool initializing = false;
    QString oldUserName;
    bool ok = false;
    aHash changes;

    QLabel* userName_lbl;
    editFieldUndoableKeyChecker* userName_txt;
    QRadioButton* dontUse_rdb;
    QRadioButton* use_rdb;
    QCheckBox* onLaunch_chk;
    QCheckBox* onHiding_chk;
    QCheckBox* onInactive_chk;
    editFieldUndoableKeyChecker* min_box;
    QLabel* min_lbl;
    QLabel* password1_lbl;
    editFieldUndoableKeyChecker* password1_txt;
    QLabel* password2_lbl;
    editFieldUndoableKeyChecker* password2_txt;
    QPushButton* cancel_but;
    QPushButton* OK_but;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void okAction();
    void completeBatch();
    static void setFieldText(QLineEdit* field, const QString& text);

    services s_;
    preferences* identity_ = nullptr;  // the identity init shows, while it does
    QButtonGroup group_;
};
