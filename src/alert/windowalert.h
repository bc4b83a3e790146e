// The message alert: a small window that puts one arriving message in front
// of the user with its sender, time and text (links live), and lets him
// ignore it, open or answer it in the main window, trash or delete it, answer
// inline or with a quick reply, or send it back to himself as a reminder.
//
// Every alert binds to the one shared position record "passwordAlerts", is
// entered in the application's alert registry under its message id while it
// is open, and is deleted when it closes.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "alert/alerthost.h"
#include "foundation/widgets/winstatewindow.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
class RLmessage;
class editFieldUndoableLineEdit;
class editFieldUndoableTextEdit;
namespace platform {
class Timer;
}

class WindowAlert : public winStateWindow {
    Q_OBJECT
public:
    static constexpr int startWidth = 410;
    static constexpr int startHeight = 261;
    static constexpr int foldHeight = 45;
    static inline const QString stateKey = QStringLiteral("passwordAlerts");

    // Builds the alert of a message, hidden; the hiding handler places and
    // shows it. The window deletes itself when it closes.
    static WindowAlert* create(alertServices& services, std::shared_ptr<RLmessage> message);
    WindowAlert(alertServices& services, QWidget* parent = nullptr);
    ~WindowAlert() override;
    // The construction steps after the controls exist.
    void Constructor(std::shared_ptr<RLmessage> message);

    // The title: "<kind> From: <sender> at <long time> <short date>".
    void setTitle(const QString& dateText);
    static QString titleFor(const QString& type, const QString& from, double date);
    void makeNewWindowState() override;

    // Open, Reply and the main window.
    int selectMessageInWindow();
    void doOpen();
    void doReply();

    // Delete and Trash.
    void doDelete(bool permanently);
    void doDelete_(const QString& id, bool permanently);

    // Sending from the alert.
    void doSend(const QString& text, const QString& recipient);
    void buttonEnabled();
    void setFlickVisible(bool visible);
    void setupFBbuttons();

    // The character under a point of the message field (viewport
    // coordinates), counted from 1; 0 when the point is over no character.
    int characterAt(QPoint p) const;
    // The index in URLpos of the link holding the character position, or -1.
    int linkAt(int position) const;

    // The handlers, callable by tests as the events would.
    bool Message_MouseDown(int x, int y);
    void Message_MouseMove(int x, int y);
    void Message_MouseUp(int x, int y);
    bool Event_KeyDown(int key);
    void Flickback_but_Action(QPushButton* member);
    void delay_bvb_Action();
    void delete_but_MouseEnter();
    void delete_but_MouseExit();
    void delCaption_timer_Action();
    void delete_but_Action();
    void send_but_Action();
    void showSend_pop_MouseUp();

    QString messageID;
    QString from;
    bool inDelButton = false;
    QImage icon;
    QString messageType;
    bool inOpen = false;
    bool closeAlertsBringForwardApp = false;
    std::vector<int> URLpos;
    bool topLeftSet = false;
    int Xpos = 0;
    int Ypos = 0;
    int URLindex = 0;
    std::shared_ptr<RLmessage> myMessage;

    // The controls, by their names.
    editFieldUndoableLineEdit* reply_txt = nullptr;
    QPushButton* ignore_but = nullptr;
    QPushButton* open_but = nullptr;
    QPushButton* reply_but = nullptr;
    QPushButton* delete_but = nullptr;
    QPushButton* send_but = nullptr;
    editFieldUndoableTextEdit* Message = nullptr;
    QCheckBox* save_chk = nullptr;
    QLabel* attachment = nullptr;
    std::vector<QPushButton*> Flickback_but;  // member 0 is the template
    std::unique_ptr<platform::Timer> delCaption_timer;
    controls::reminderBevel* delay_bvb = nullptr;
    QLabel* icon_cvs = nullptr;
    QToolButton* showSend_pop = nullptr;
    // The button Return presses.
    QPushButton* defaultButton() const { return default_; }
    bool flickVisible() const;

protected:
    void Resized() override;
    bool Moved() override { return false; }
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void CreateControls();
    void Event_Open();
    void layoutControls();
    void setDefault(QPushButton* b);
    bool optionDown() const;
    bool commandDown() const;

    alertServices& s_;
    QPushButton* default_ = nullptr;
    bool pressTaken_ = false;
    bool messageTall_ = false;
};

// Where a new alert goes: 20 pixels below and right of the open alert with
// the greatest top (when that top is above 0), made reachable on a screen
// (platform::reachablePlace); marks the alert placed.
void cascadeAlert(WindowAlert& alert, alertRegistry& alerts);
