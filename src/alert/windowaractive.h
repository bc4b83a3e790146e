// The notice shown while an automatic reply is on: it names the active auto
// reply and holds the text that goes out, which the user may edit in place
// (later replies carry the edit; the stored auto reply is untouched).
// Closing it in any way turns the automatic reply off. Modeless, so the rest
// of the program stays usable; while it is the front window it narrows the
// menu bar to what makes sense.
#pragma once

#include <QString>
#include <memory>

#include "foundation/widgets/winstatewindow.h"
#include "menus/menu.h"

class QLabel;
class QLineEdit;
class QPushButton;
class RLautoReplies;
class alertApplication;
namespace platform {
class Desktop;
}

class WindowARactive : public winStateWindow, public menus::CommandTarget {
    Q_OBJECT
public:
    static inline const QString stateKey = QStringLiteral("autoReplies");

    WindowARactive(alertApplication& app, std::shared_ptr<RLautoReplies> autoReplies, platform::Desktop& desktop,
                   QWidget* parent = nullptr);
    // Builds the notice for the named auto reply, bound to "autoReplies", and
    // shows it. The window deletes itself when it closes.
    static WindowARactive* create(alertApplication& app, std::shared_ptr<RLautoReplies> autoReplies,
                                  platform::Desktop& desktop, preferencesPtr winStates, const QString& name);
    void Constructor(preferencesPtr winStates, const QString& name);
    void setup(const QString& name);
    // The text the automatic reply sends now.
    QString replyText() const;
    // Deactivate AutoReply: closes the notice, which turns the automatic reply off.
    void PushButton1_Action();

    // menus::CommandTarget: the notice serves no command of its own.
    bool handle(const QString&) override { return false; }
    // Event_EnableMenuItems.
    void enable(Menu& bar) override;

    QLabel* titleText = nullptr;
    QLineEdit* reply = nullptr;
    QPushButton* PushButton1 = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    alertApplication& app_;
    std::shared_ptr<RLautoReplies> autoReplies_;
    platform::Desktop& desktop_;
};
