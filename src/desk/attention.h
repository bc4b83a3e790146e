// Attention signals: the new-message mark (the tray icon's mark and the
// desktop's attention request on the main window), the blinking new-message
// picture and the send sound.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <utility>

#include "platform/task.h"

class QLabel;
class QWidget;
class preferences;
class sounds;

namespace platform {
class Clock;
class ProcessDeclares;
class Timer;
}  // namespace platform

// Where the new-message mark is put up and taken down.
class attentionSignal {
public:
    virtual ~attentionSignal() = default;
    // False when the desktop refused: nothing is then up.
    virtual bool putMarkUp() = 0;
    virtual void takeMarkDown() = 0;

    // What the desktop is told of one message: a flick or mail, its sender
    // and text (both empty: nothing private may show), and how many
    // messages wait now; id: the message's, to show it when the user opens
    // the notice.
    struct announcement {
        bool flick = false;
        QString sender;
        QString text;
        int waiting = 0;
        QString id;
    };
    // Shows the desktop's notice of the message, beside the mark.
    virtual void announce(const announcement& message) {}
    // Takes the notice and the count away.
    virtual void withdraw() {}
};

// The mark on the desktop: the tray icon's mark, and the window manager's
// attention request on the main window when there is one.
class trayAttention : public attentionSignal {
public:
    static inline const QString markText = QStringLiteral("New messages");
    // open: shows the message of a notice the user opened (its id, and
    // whether it is a flick), once the program has come forward.
    using opener = std::function<void(const QString& id, bool flick)>;
    trayAttention(platform::ProcessDeclares& process, std::function<QWidget*()> mainWindow, opener open = {});
    bool putMarkUp() override;
    void takeMarkDown() override;
    void announce(const announcement& message) override;
    void withdraw() override;
    // The notice's summary and body for a message.
    static std::pair<QString, QString> noticeText(const announcement& message);

private:
    platform::ProcessDeclares& process_;
    std::function<QWidget*()> mainWindow_;
    opener open_;
};

// One pending mark: put up on construction, taken down by stop or when the
// notification is destroyed.
class notification {
public:
    explicit notification(attentionSignal& signal);
    ~notification();
    notification(const notification&) = delete;
    notification& operator=(const notification&) = delete;
    void start();
    void stop();
    bool pending() const { return installed_; }

private:
    attentionSignal& signal_;
    bool installed_ = false;
};

// A picture blinking in a canvas: once started, shown after one second,
// gone after two, and so on; stop hides the canvas at once.
class flasher {
public:
    flasher(platform::Clock& clock, QLabel* pic, QPixmap graphic);
    ~flasher();
    void start();
    void stop();
    // The timer's action.
    void action();
    bool running() const;

    QPointer<QLabel> pic;
    int state = 0;
    QPixmap theGraphic;

private:
    std::unique_ptr<platform::Timer> timer_;
};

// Plays the send sound ("sendSound" at "sendSoundVolume") once, between
// events, so that sending goes on meanwhile. Nothing needs to keep it.
class sendSoundThread {
public:
    sendSoundThread(std::shared_ptr<preferences> prefs, std::shared_ptr<sounds> soundList);
    platform::Task task;

private:
    static platform::Task run(std::shared_ptr<preferences> prefs, std::shared_ptr<sounds> soundList);
};
