// The program's test driver, off unless the environment sets
// KAVIMO_TEST_DRIVER: commands come as one JSON object per line on standard
// input ({"cmd":"<name>", ...}), events leave as one JSON object per line on
// standard output ({"event":"<name>", ...}), as with kvnode. Each command is
// answered by the handler's event, or by "error" with the reason. The end of
// standard input calls the end handler. The application registers its
// commands (quit, hide, windows...) as it grows.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "platform/audio.h"

class QSocketNotifier;
class QWidget;

// The program's wake-ups, counted for the "wakeups" command: each return of
// the event loop from its wait, and each timer event by its timer (one of
// the clock's timers by the function that gave it its handler). Counts
// from its making on; take() answers them and starts again from zero.
class wakeupCounter : public QObject {
public:
    wakeupCounter();
    ~wakeupCounter() override;
    // {"awake": n, "ours": timer events of the clock's timers, "timers":
    // [{"what", "count"}] most first}.
    QJsonObject take();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int awake_ = 0;
    std::map<QString, int> timers_;
};

// The gaps between the firings of a 2 ms timer while on, for the
// "loopWatch" command: the longest is the longest the loop answered nothing.
class loopWatch : public QObject {
public:
    loopWatch();
    ~loopWatch() override;
    // Starts over (on) or stops.
    void set(bool on);
    // {"longestMs": the longest gap so far, "ticks": the firings}.
    QJsonObject take() const;

private:
    std::unique_ptr<class QTimer> timer_;
    std::unique_ptr<class QElapsedTimer> since_;
    double longestMs_ = 0;
    int ticks_ = 0;
};

// A sound system for runs under the test driver: it plays nothing and tells
// each play (the sound file's name without its extension, the loudness in
// percent) to the reporter.
class reportingAudio : public platform::audio {
public:
    using reporter = std::function<void(const QString& name, int volume)>;
    explicit reportingAudio(reporter r) : report_(std::move(r)) {}
    std::shared_ptr<platform::soundEffect> openSound(const QUrl& source) override;
    bool opensAsMovie(const QString&) override { return false; }
    std::unique_ptr<platform::moviePlayer> createPlayer() override { return nullptr; }

private:
    reporter report_;
};

// Keyboard input for the commands that act on windows, as the user's keys
// would come: each key is pressed and released on the control, and a key the
// control leaves goes on to its parents.
namespace driverInput {
// The window's child control of that object name, else the field a label
// with that text (without its "&") stands for; the window itself for an
// empty name; null when there is none.
QWidget* control(QWidget* window, const QString& name);
// Types text into the control, one key press and release a character.
void typeInto(QWidget* control, const QString& text);
// Whether the name is one key as pressKey takes it.
bool isOneKey(const QString& keyName);
// Presses and releases the key a key name stands for ("Return", "Esc",
// "Ctrl+3", as QKeySequence reads them); false for a name that is not one key.
bool pressKey(QWidget* control, const QString& keyName);
}  // namespace driverInput

class testDriver {
public:
    static constexpr const char* environmentSwitch = "KAVIMO_TEST_DRIVER";
    // The longest command line taken; a longer one is refused and skipped.
    static constexpr int kMaxLine = 65536;

    // A command's handler answers its event (at least "event").
    using handler = std::function<QJsonObject(const QJsonObject& command)>;

    // Whether the environment switches the driver on.
    static bool enabled();

    // writer receives each output line (standard output when none).
    explicit testDriver(std::function<void(const QByteArray&)> writer = {});
    ~testDriver();

    void registerCommand(const QString& name, handler h);
    // Prints an event line.
    void event(const QString& name, QJsonObject fields = {});
    // One item of an event that comes for many at once (a deletion of
    // thousands of messages, one callback each): the items of the same name
    // and fields in a row are told as one event, their list under listKey,
    // before any other event and at the loop's next turn at the latest.
    void eventItem(const QString& name, const QJsonObject& fields, const QString& listKey, const QString& item);
    // Takes input bytes as they come; whole lines are run as commands.
    void feed(const QByteArray& bytes);
    // Reads standard input from the event loop; onEnd runs when it closes.
    void listen(std::function<void()> onEnd);
    // Runs fn from the event loop after the answer (a click, a key, a menu
    // command: it may open a modal window). The commands given meanwhile
    // wait until it has started, so that they act in the order given: text
    // typed after a key goes in after the key.
    void later(std::function<void()> fn);

    // The "choose" command's work: in the window, the pop-up or list named
    // control (its object name) shows the entry items[0] (a pop-up, as a
    // user's choice would, its change handler running) or has exactly the
    // entries items selected (a list; in a table, the rows whose cell in the
    // column shows them). Answers the entries chosen, or an "error" event
    // with the reason.
    static QJsonObject choose(QWidget* window, const QString& control, const QStringList& items, int column = 0);

private:
    // The items gathered by eventItem, told.
    void tellGathered();
    void runLine(const QByteArray& line);
    // Runs the commands that waited for the actions run later.
    void runWaiting();
    std::function<void(const QByteArray&)> writer_;
    struct gathering {
        QString name;
        QJsonObject fields;
        QString listKey;
        QStringList items;
    };
    std::optional<gathering> gathered_;
    std::map<QString, handler> commands_;
    QByteArray pending_;
    // Actions run later not yet started, and the commands waiting for them.
    int later_ = 0;
    std::deque<QByteArray> waiting_;
    QObject context_;
    bool skipping_ = false;
    std::unique_ptr<QSocketNotifier> input_;
    std::function<void()> onEnd_;
};
