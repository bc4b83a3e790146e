// The password prompt: the one place where the user proves knowing the
// program's password. It is made once, kept hidden, and shown modally by
// each checkPassword. It compares what is typed, hashed with the stored
// digest's salt, against the stored digest; it never keeps the typed text
// (the field is emptied after every prompt) and OK is enabled only while the
// field holds the password exactly.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <functional>

#include "editing/editfieldundoablekeychecker.h"
#include "foundation/preferences.h"
#include "lock/kvhidinghandler.h"

namespace lock {
// Whether the text is the password of the stored digest (a constant-time
// check; a stored text that is not a digest, from an earlier version, is
// compared in constant time as it stands). No password set: never.
bool passwordFits(const QString& passwordHash, const QString& text);
}  // namespace lock

class WindowEnterPassword : public QDialog, public lock::passwordPrompt {
    Q_OBJECT
public:
    struct services {
        platform::Desktop& desktop;
        platform::Clock& clock;
        // The identity, whose "onLaunchOnce" a correct password clears.
        preferences& identity;
        // The program is quitting: the close box may close the prompt then.
        std::function<bool()> quitting;
        std::function<void(const QString&)> log;
        QPixmap logo;
    };
    explicit WindowEnterPassword(services s, QWidget* parent = nullptr);

    bool checkPassword(const QString& passwordHash) override;
    QWidget* promptWindow() override { return this; }

    QString thePassword;
    bool ok = false;

    QLabel* Canvas1;
    QLabel* password_lbl;
    editFieldUndoableKeyChecker* password_txt;
    QPushButton* cancel_but;
    QPushButton* ok_but;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void textChanged();
    void okAction();

    services s_;
};
