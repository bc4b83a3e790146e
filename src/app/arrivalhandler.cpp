/*
 * Takes each new message through two stages: takeIn() acts on it at once, then
 * notifyMessageArrival() announces it, either directly or later through the held_ queue. The
 * announcement depends on the preferences entry for the message's kind and priority, and on
 * whether the program is in the background. notifyWithIcon() builds up the mark and the waiting
 * count that doActivate() clears again. The automatic reply shares its name, its window and the
 * set of answered senders between setAutoReplyActive(), wantsAutoReply() and takeIn(). A timer
 * owned by the handler drives the automatic deletion.
 */
#include "app/arrivalhandler.h"

#include <QFileInfo>

#include "app/appsend.h"
#include "desk/attention.h"
#include "app/heldarrivals.h"
#include "app/messagingports.h"
#include "app/notifykey.h"
#include "platform/alerts.h"
#include "foundation/preferences.h"
#include "lock/kvhidinghandler.h"
#include "platform/clock.h"
#include "records/attachmentscatalog.h"
#include "records/rldetacherthread.h"
#include "records/rlenvelopedelivery.h"
#include "records/rlmessage.h"
#include "settings/notifyparams.h"
#include "settings/sounds.h"
#include "records/messagekeys.h"

namespace {
QString text(RLmessage& message, const QString& key) { return message.get(key).toString(); }
}  // namespace

// Runs the automatic deletion 5 minutes after it is made, then 12 hours after
// each run ended.
class arrivalHandler::autoMailDeleter {
public:
    static constexpr int64_t firstPeriodMs = 300000;
    static constexpr int64_t periodMs = 43200000;
    autoMailDeleter(platform::Clock& clock, arrivalHandler& owner) : timer_(clock.createTimer()) {
        // The timer is single-shot and started again only after the deletion returns, so a long
        // run can't overlap the next one. The handler object owns this deleter and with it the
        // timer, which is why plain references are enough here.
        timer_->setHandler([this, &owner] {
            owner.autoDeleteOldMail();
            timer_->start(periodMs, platform::Timer::Mode::Single);
        });
        timer_->start(firstPeriodMs, platform::Timer::Mode::Single);
    }

private:
    std::unique_ptr<platform::Timer> timer_;
};

arrivalHandler::arrivalHandler(arrivalServices services) : s_(std::move(services)) {}

// Defined here because autoMailDeleter is complete only in this file, and the unique_ptr to it
// needs the full type to delete it.
arrivalHandler::~arrivalHandler() = default;

std::function<void(const std::shared_ptr<RLmessage>&)> arrivalHandler::bundleDetacher(
    std::function<void(const QString&)> log, RLextractionRegistry* registry) {
    // The function keeps a copy of log but only the pointer to the registry, so the registry must
    // live as long as the function is in use.
    return [log, registry](const std::shared_ptr<RLmessage>& message) {
        auto bundle = message->get(messageKeys::encs).as<FileRef>();
        if (!bundle || !QFileInfo(bundle->path()).isFile()) {
            if (log)
                log(QStringLiteral("Attachments of message %1 not extracted: no bundle file to extract")
                        .arg(text(*message, messageKeys::id)));
            return;
        }
        RLdetacherThread(message->get(messageKeys::encsCat).as<attachmentsCatalog>(), bundle->path(), nullptr,
                         registry);
    };
}

// ---- arrival --------------------------------------------------------------

void arrivalHandler::RLmessengerClientNewMessage(std::shared_ptr<RLmessage> message,
                                                 std::shared_ptr<RLenvelope> envelope) {
    if (!message) return;
    takeIn(message, envelope);
    if (held_ && held_->holding()) held_->addMessage(message, envelope, true);
    else notifyMessageArrival(message);
}

void arrivalHandler::takeIn(const std::shared_ptr<RLmessage>& message, const std::shared_ptr<RLenvelope>& envelope) {
    if (!message) return;
    // Either sign is enough: a message with only "encsMac" goes to the detacher too, which logs it
    // when there is no bundle file.
    if (message->hasAttachments() || message->defined(messageKeys::encsMac)) {
        if (s_.detach) s_.detach(message);
    }
    // Mail from oneself. The "t" flag makes RLmessengerClientChangingMessageStatus() return early,
    // so no read receipt is sent to oneself. A message with Mdelay keeps its status.
    if (envelope && text(*message, messageKeys::orig).compare(s_.messenger.ownName(), Qt::CaseInsensitive) == 0) {
        envelope->setFlag(QStringLiteral("t"));
        if (!message->defined(messageKeys::Mdelay)) envelope->status = deliveryStatus::read;
    }
    if (wantsAutoReply(*message)) {
        // Without a reply window the answer still goes out, with the prefix alone as its text.
        const QString reply = autoReplyActiveWin ? autoReplyActiveWin->replyText() : QString();
        sendRequest answer;
        answer.kind = QStringLiteral("mail");
        answer.text = QStringLiteral("AutoReply:  ") + reply;
        answer.recipients = {text(*message, messageKeys::orig)};
        answer.inReplyTo = text(*message, messageKeys::id);
        answer.isAutoReply = true;
        s_.sender.send(answer);
    }
}

// This is more than a test: a true result also records the sender, so a second call for the same
// message returns false. Call it once per message, and only when the reply will be sent.
bool arrivalHandler::wantsAutoReply(RLmessage& message) {
    // Refusing automatic replies keeps two programs from answering each other without end.
    if (autoReplyActive_.isEmpty() || message.defined(messageKeys::KVisAutoReply)) return false;
    // Receipts, control mail and returned messages are the programs' own.
    const QString kind = text(message, messageKeys::KVtype);
    for (const char* automatic : {"rr", "ctrl", "ret"})
        if (kind.compare(QLatin1String(automatic), Qt::CaseInsensitive) == 0) return false;
    const QString from = text(message, messageKeys::orig);
    if (from.isEmpty()) return false;
    const QDate today = platform::theClock().now().toLocalTime().date();
    // Any change of date empties the set, even a clock set back, and so does the first call, when
    // answeredOn_ is still null. A sender writing at 23:50 and again at 00:10 is answered both
    // times.
    if (today != answeredOn_) {
        answered_.clear();
        answeredOn_ = today;
    }
    // Case folding makes "Ann" and "ANN" one sender.
    const QString key = from.toCaseFolded();
    // Once 10000 senders are recorded, new ones get no reply until the day or the reply changes;
    // this bounds the set's memory.
    if (answered_.contains(key) || answered_.size() >= kMaxAnsweredSenders) return false;
    answered_.insert(key);
    return true;
}

void arrivalHandler::notifyMessageArrival(const std::shared_ptr<RLmessage>& message) {
    if (!message) return;
    const QString key =
        notifyKeys::getNotifyKey(text(*message, messageKeys::KVtype), text(*message, messageKeys::priority));
    // No key for this kind and priority, or no settings under the key, means a silent arrival.
    if (key.isEmpty()) return;
    auto params = s_.prefs->get(key).as<notifyParams>();
    if (!params) return;
    if (params->soundActive && s_.soundList) s_.soundList->playNamedSound(params->sound, params->volume);
    // No mark when the program is to come forward anyway. With icon, alert and open all set, the
    // mark is skipped and the alert window comes up with bringToFront true.
    if (params->icon && !params->open) notifyWithIcon(message);
    if (params->alert) notifyWithAlert(message, params->open);
    else if (params->open) s_.hiding.handleNotification(true, false, nullptr);
    if (mainWindow_ && !params->alert) {
        const QString shown = mainWindow_->folderShown();
        if (shown.compare(QLatin1String("In"), Qt::CaseInsensitive) != 0 &&
            shown.compare(QLatin1String("All"), Qt::CaseInsensitive) != 0)
            mainWindow_->startNewMessageFlasher();
    }
}

void arrivalHandler::notifyWithIcon(const std::shared_ptr<RLmessage>& message) {
    // Leaving before the count keeps messages that arrive in the foreground out of waitingCount_.
    if (!inBackground_) return;
    if (!notify_) notify_ = std::make_unique<notification>(s_.attention);
    // The mark is made once per stay in the background, but each message is announced with the new
    // total: the third one carries 3.
    ++waitingCount_;
    s_.attention.announce(attentionSignal::announcement{
        text(*message, messageKeys::KVtype) == QLatin1String("alert"), text(*message, messageKeys::orig),
        text(*message, messageKeys::text), waitingCount_, text(*message, messageKeys::id)});
}

void arrivalHandler::notifyWithAlert(const std::shared_ptr<RLmessage>& message, bool bringToFront) {
    // The window is only made here; the hiding handler receives it together with the wish to come
    // forward.
    QWidget* alert = s_.windows.makeAlertWindow(message);
    s_.hiding.handleNotification(bringToFront, true, alert);
}

void arrivalHandler::doActivate() {
    // Cleared first, so an announcement made during handleActivation() already counts as
    // foreground and puts up no mark.
    inBackground_ = false;
    if (!held_ || !held_->holding()) s_.hiding.handleActivation();
    notify_.reset();
    // The desktop is told to withdraw only if something was announced since the last activation.
    if (waitingCount_ > 0) {
        waitingCount_ = 0;
        s_.attention.withdraw();
    }
}

void arrivalHandler::setAutoReplyActive(const QString& name) {
    // Choosing the active reply again changes nothing, so people already answered today aren't
    // answered twice.
    if (name == autoReplyActive_) return;
    if (!name.isEmpty()) {
        // An open reply window is reused for the new name. If none can be made, the name still
        // becomes active below.
        if (autoReplyActiveWin) autoReplyActiveWin->setup(name);
        else autoReplyActiveWin = s_.windows.makeAutoReplyWindow(name);
        if (autoReplyActiveWin) autoReplyActiveWin->show();
    } else {
        autoReplyActiveWin.reset();
    }
    autoReplyActive_ = name;
    answered_.clear();  // another reply: everyone is answered once again
}

void arrivalHandler::startAutoMailDeleter(platform::Clock& clock) {
    // A second call replaces the earlier deleter and its timer, and the five minutes start anew.
    myAutoMailDeleteTimer = std::make_unique<autoMailDeleter>(clock, *this);
}
