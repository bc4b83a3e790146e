// The administration window ("Administrative Functions"): pushes one kind of
// this copy's settings to chosen users as control mail. Reached through the
// administrator code dialog, once per run.
#pragma once

#include <QDialog>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/preferences.h"
#include "node/rldestinationlist.h"

class QComboBox;
class QIODevice;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class userIdentity;

namespace platform {
class Clock;
class Desktop;
class Timer;
}  // namespace platform

namespace tools {

class toolsMessenger;

// The product this build is; it chooses the administration window's kinds.
inline constexpr const char* productName = "Kavimo";

class WindowAdmin : public QWidget {
    Q_OBJECT
public:
    struct services {
        RLdestinationListPtr destinations;
        hashPtr prefs;  // "sortlast"
        toolsMessenger& messenger;
        platform::Desktop& desktop;
        std::function<bool()> quitting;
        // The main window forgets the administration window (its
        // setWindowAdminState with false); unset while there is none.
        std::function<void()> closed;
        QString product = QString::fromLatin1(productName);
        // This copy's user, and the control senders the office sets for
        // every account of the machine (empty: none).
        QString myName = QString();
        QString officeControlSenders = QString();
    };

    // What Transmit tells the administrator about who takes the push: a
    // copy acts on it only when its control senders name the sender, and
    // while the office's name nobody, or not the sender, the copies that
    // follow the office's setting don't. Empty when the office's name me.
    static QString trustNote(const QString& me, const QString& officeControlSenders);

    // The kind list of a product name (up to its first "."), letter case
    // ignored; none for a product it does not know.
    static std::optional<QStringList> kindsFor(const QString& product);

    explicit WindowAdmin(const services& s, QWidget* parent = nullptr);

    void dests_lb_Open();
    void Event_Open();
    void setPopUp(bool withTitle);
    void settingsChoice_pop_Change();
    void enableButtons();
    QStringList getCurrentDestsSelectionAsList() const;
    void transmit_but_Action();
    void clear_but_Action();

    std::optional<QStringList> initialValueList;
    QPushButton* transmit_but;
    QRadioButton* add_rdb;
    QRadioButton* replace_rdb;
    QComboBox* settingsChoice_pop;
    QListWidget* dests_lb;
    QPushButton* clear_but;
    QLabel* trustNote_stxt;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    services s_;
    bool filling_ = false;
};

// "Administrative Privileges": asks for the administrator code. OK is
// enabled while the field holds text; pressing it checks the code against
// its stored digest. A wrong code leaves the dialog open with the text
// selected, OK held off for a delay that doubles from 0.5 s up to 8 s.
class windowAdminPrivileges : public QDialog {
    Q_OBJECT
public:
    static constexpr int64_t firstDelayMs = 500, lastDelayMs = 8000;

    // matches checks a typed code (the identity's adminCodeMatches).
    windowAdminPrivileges(std::function<bool(const QString&)> matches, platform::Clock& clock,
                          QWidget* parent = nullptr);
    ~windowAdminPrivileges() override;

    // Runs the dialog modally; true when the right code was entered.
    bool init();
    void code_txt_TextChange();
    void ok_but_Action();
    int64_t currentDelayMs() const { return delayMs_; }
    bool waiting() const { return bool(wait_); }

    bool ok = false;
    QLabel* Canvas1;
    QLabel* explanation_lbl;
    QLineEdit* code_txt;
    QPushButton* cancel_but;
    QPushButton* ok_but;

private:
    // The code to match, held as its check (the code itself is kept only
    // as a digest).
    std::function<bool(const QString&)> expectedCode;
    platform::Clock& clock_;
    int64_t delayMs_ = firstDelayMs;
    std::unique_ptr<platform::Timer> wait_;
};

// The Administration command's gate: once the code has been entered in this
// run, it opens at once; without a stored code it says so and opens nothing.
class adminAccess {
public:
    // ask runs the code dialog (a windowAdminPrivileges by default).
    adminAccess(userIdentity& identity, platform::Desktop& desktop, platform::Clock& clock);
    // Whether the administration window may open now.
    bool administer(QWidget* parent);

    bool adminUser = false;
    std::function<bool(QWidget* parent)> ask;
    static const QString noCodeMessage, noCodeExplanation;

private:
    userIdentity& identity_;
    platform::Desktop& desktop_;
};

// The program's switch that sets the administrator code.
inline constexpr const char* setAdminCodeSwitch = "--set-admin-code";
// Reads the code from the first line of the input (its line end dropped,
// nothing else trimmed), stores its digest in the identity and saves.
// Returns 0, or 1 with the reason in error (an empty code, a failed save).
int setAdminCode(userIdentity& identity, QIODevice& input, QString& error);

}  // namespace tools
