/*
 * Turns new messages into desktop signals. A notification asks its attentionSignal for the mark
 * and remembers whether it went up, while trayAttention hands marks and notices to the process
 * services. The flasher switches a label between picture and blank on timer ticks, and the send
 * sound runs as a separate coroutine.
 */
#include "desk/attention.h"

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>

#include "foundation/preferences.h"
#include "platform/clock.h"
#include "platform/widgets/processdeclares.h"
#include "settings/sounds.h"

trayAttention::trayAttention(platform::ProcessDeclares& process, std::function<QWidget*()> mainWindow, opener open)
    : process_(process), mainWindow_(std::move(mainWindow)), open_(std::move(open)) {}

bool trayAttention::putMarkUp() {
    process_.setTrayMark(markText);
    if (QWidget* w = mainWindow_ ? mainWindow_() : nullptr) QApplication::alert(w);
    return true;
}

void trayAttention::takeMarkDown() { process_.setTrayMark(QString()); }

std::pair<QString, QString> trayAttention::noticeText(const announcement& message) {
    // Without a sender the notice shows the mark's text alone, even if the message carries text.
    if (message.sender.isEmpty()) return {markText, QString()};
    const QString summary =
        (message.flick ? QStringLiteral("Flick from %1") : QStringLiteral("Mail from %1")).arg(message.sender);
    // The first line that holds something.
    QString body;
    // Splitting at either character turns a CR LF pair into an extra empty piece, which the loop
    // skips: "\r\n Hi \r\nBye" gives "Hi". If all lines are blank, body ends up empty.
    for (const QString& line : message.text.split(QRegularExpression(QStringLiteral("[\\r\\n]")))) {
        body = line.trimmed();
        if (!body.isEmpty()) break;
    }
    return {summary, body};
}

void trayAttention::announce(const announcement& message) {
    const auto [summary, body] = noticeText(message);
    std::function<void()> opened;
    // The callback copies what it needs, so it depends on neither this object nor the message when
    // the user opens the notice later. With no opener or no id it stays empty.
    if (open_ && !message.id.isEmpty())
        opened = [open = open_, id = message.id, flick = message.flick] { open(id, flick); };
    process_.announce(summary, body, message.waiting, std::move(opened));
}

void trayAttention::withdraw() { process_.setTrayMark(QString()); }

notification::notification(attentionSignal& signal) : signal_(signal) { start(); }

notification::~notification() { stop(); }

void notification::start() {
    if (installed_) return;
    // A refusal leaves the flag false, so stop has nothing to take down and start may be tried
    // again.
    installed_ = signal_.putMarkUp();
}

void notification::stop() {
    if (!installed_) return;
    installed_ = false;
    signal_.takeMarkDown();
}

flasher::flasher(platform::Clock& clock, QLabel* canvas, QPixmap graphic)
    : pic(canvas), theGraphic(std::move(graphic)), timer_(clock.createTimer()) {
    timer_->setHandler([this] { action(); });
    if (pic) pic->hide();
}

// Defined here because unique_ptr needs the complete Timer type to delete it.
flasher::~flasher() = default;

void flasher::start() {
    // A second start leaves a running timer alone, so the blink rhythm is not reset.
    if (!timer_->isActive()) timer_->start(1000, platform::Timer::Mode::Multiple);
    if (pic) pic->show();
}

void flasher::stop() {
    state = 0;
    if (pic) pic->hide();
    timer_->stop();
}

void flasher::action() {
    // The label may be destroyed before the flasher.
    if (!pic) return;
    if (state == 0) {
        state = 1;
        pic->setPixmap(theGraphic);
    } else {
        state = 0;
        pic->clear();
    }
}

bool flasher::running() const { return timer_->isActive(); }

sendSoundThread::sendSoundThread(std::shared_ptr<preferences> prefs, std::shared_ptr<sounds> soundList) {
    task = run(std::move(prefs), std::move(soundList));
    task.setTag("sendSoundThread");
}

// Static, with both pointers taken by value: the coroutine keeps its own shares and touches no
// member, so it does not rely on the sendSoundThread object.
platform::Task sendSoundThread::run(std::shared_ptr<preferences> prefs, std::shared_ptr<sounds> soundList) {
    co_await platform::yield();
    if (!prefs || !soundList) co_return;
    soundList->playNamedSound(prefs->get(QStringLiteral("sendSound")).toString(),
                              prefs->get(QStringLiteral("sendSoundVolume")).toInt());
}
