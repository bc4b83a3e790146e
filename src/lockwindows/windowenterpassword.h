// The password prompt: the one place where the user proves knowing the
// program's password. It is made once, kept hidden, and shown modally by
// each checkPassword. It compares what is typed, hashed with the stored
// digest's salt, against the stored digest; it never keeps the typed text
// (the field is emptied after every prompt) and OK is enabled only while the
// field holds the password exactly. Each check costs a deliberately slow hash:
// it runs on a thread of the prompt's own, one at a time, and only the answer
// for the field's newest text counts, so typing never waits for it.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QThreadPool>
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
    ~WindowEnterPassword() override;

    bool checkPassword(const QString& passwordHash) override;
    QWidget* promptWindow() override { return this; }

    QString thePassword;
    bool ok = false;
    // A check of the field's text is running or waiting to run.
    bool checking() const { return running_; }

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
    // Starts the check of the field's newest text unless one runs already.
    void startCheck();
    // A check's answer, back on the event loop.
    void checked(quint64 generation, bool fits);

    services s_;
    quint64 typed_ = 0;  // counts the field's texts and digests
    bool running_ = false;
    bool okWanted_ = false;  // Return or OK came while the check ran
    QThreadPool checks_;
};
