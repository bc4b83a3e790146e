/*
 * Builds envelopes from plain values or from a message and turns them into stored text and back.
 * Both constructors pass through setValues, which marks the envelope unread; the message form then
 * adds attachments, icon and priority. Icon and status each have a known form, an index or an enum
 * value, and a kept text for what the known form cannot express, so that serialize can write back
 * what unserialize read. The free functions derive a subject from the message text.
 */
#include "records/rlenvelope.h"

#include "platform/task.h"
#include "records/icontable.h"
#include "records/rlmessage.h"
#include "records/messagekeys.h"

const QString RLenvelope::controlMessageSubject = QStringLiteral("< control message >");

RLenvelope::RLenvelope(const QString& id, const QString& who, double date, const QString& subject, int32_t folderID,
                       bool sentByMe) {
    setValues(id, who, date, subject, folderID, sentByMe);
}

// For sent mail who names the recipients from getTo, otherwise the sender under orig.
RLenvelope::RLenvelope(RLmessage& message, const QString& subject, int32_t folderID, bool sentByMe) {
    const QString from = sentByMe ? message.getTo() : message.get(messageKeys::orig).toString();
    // Mdelay, when present, takes the place of date, so a delayed message is listed by its send
    // time.
    const double when = message.defined(messageKeys::Mdelay) ? message.get(messageKeys::Mdelay).toDouble()
                                                             : message.get(messageKeys::date).toDouble();
    setValues(message.get(messageKeys::id).toString(), from, when, subject, folderID, sentByMe);
    if (message.defined(messageKeys::encs)) {
        // Without a catalog there is nothing to count: the attachments are not usable here.
        auto cat = message.get(messageKeys::encsCat).as<attachmentsCatalog>();
        enclosures = cat ? int32_t(cat->size()) : 0;
    } else {
        enclosures = -1;
    }
    if (message.defined(messageKeys::Micon)) setIconText(message.get(messageKeys::Micon).toString());
    else iconIndex = -1;
    if (message.defined(messageKeys::priority)) setFlag(message.get(messageKeys::priority).toString());
}

void RLenvelope::setValues(const QString& id_, const QString& who_, double date_, const QString& subject_,
                           int32_t folderID_, bool sentByMe_) {
    id = id_;
    who = who_;
    date = date_;
    subject = subject_;
    folderID = folderID_;
    sentByMe = sentByMe_;
    status = deliveryStatus::unread;
}

// A negative index means that the table did not take the text; it is then kept only if isIconText
// accepts it, and otherwise the envelope has no icon. Getting an index clears any text kept
// before.
void RLenvelope::setIconText(const QString& text) {
    iconIndex = RLmessengerStuff::RLMpictureStore(text);
    keptIconText_ = (iconIndex < 0 && RLmessengerStuff::isIconText(text)) ? text : QString();
}

QString RLenvelope::iconText() const {
    if (iconIndex >= 0) return RLmessengerStuff::RLMpictureText(iconIndex);
    return keptIconText_;
}

QString RLenvelope::statusText() const {
    return status == deliveryStatus::other ? otherStatusText_ : deliveryStatusText(status);
}

void RLenvelope::setStatusText(const QString& text) {
    status = deliveryStatusFromText(text);
    otherStatusText_ = status == deliveryStatus::other ? text : QString();
}

QByteArray RLenvelope::serialize() {
    using SerializableStuff::serializeToString;
    QByteArray out;
    out += serializeToString(Value(id));
    out += serializeToString(Value(date));
    out += serializeToString(Value(folderID));
    out += serializeToString(Value(subject));
    out += serializeToString(Value(who));
    out += serializeToString(Value(statusText()));
    out += serializeToString(Value(sentByMe));
    out += serializeToString(Value(enclosures));
    out += serializeToString(Value(flags));
    // The icon text goes last and without a type mark, since unserialize takes whatever remains
    // after the nine fields as the icon.
    out += iconText().toUtf8();
    return out;
}

bool RLenvelope::unserialize(const QByteArray& text) {
    QByteArray rest = text;
    for (int field = 0; field < 9; ++field) {
        Value v;
        // Each read has to shorten rest by one field, so the switch below must follow the order in
        // serialize. A result of 0 ends the reading: a text with only id and date sets those two
        // and leaves the fields after them as they were.
        if (SerializableStuff::unserializeFromString(rest, v, true) == 0) {
            // A short text sets the fields it holds and no icon.
            iconIndex = -1;
            keptIconText_.clear();
            return true;
        }
        switch (field) {
            case 0: id = v.toString(); break;
            case 1: date = v.toDouble(); break;
            case 2: folderID = v.toInt(); break;
            case 3: subject = v.toString(); break;
            case 4: who = v.toString(); break;
            case 5: setStatusText(v.toString()); break;
            case 6: sentByMe = v.toBool(); break;
            case 7: enclosures = v.toInt(); break;
            case 8:
                // Older envelopes kept a boolean here: true meant "t".
                if (v.kind() == Value::Boolean) {
                    // A stored false leaves flags untouched.
                    if (v.toBool()) flags = QStringLiteral("t");
                } else {
                    flags = v.toString();
                }
                break;
        }
    }
    if (rest.isEmpty()) {
        iconIndex = -1;
        keptIconText_.clear();
    } else {
        setIconText(QString::fromUtf8(rest));
    }
    return true;
}

bool RLenvelope::isInternalMessage() const { return subject.compare(controlMessageSubject, Qt::CaseInsensitive) == 0; }

// Flags sit side by side in one string and are found as substrings: with "t" stored, setFlag("T")
// adds nothing and setFlag("u") gives "tu". An empty flag counts as present.
bool RLenvelope::hasFlag(const QString& flag) const { return flags.contains(flag, Qt::CaseInsensitive); }

void RLenvelope::setFlag(const QString& flag) {
    if (!hasFlag(flag)) flags += flag;
}

namespace RLenvelopeStuff {

void envelopeRemoveSubjectPrefix(QString& text) {
    static const QString prefix = QStringLiteral("Subject:");
    if (!text.startsWith(prefix, Qt::CaseInsensitive)) return;
    text.remove(0, prefix.size());
    while (text.startsWith(QLatin1Char(' '))) {
        text.remove(0, 1);
        platform::syncYield();
    }
}

// "Subject: Hello\rBody" gives "Hello". With a CR at position 0 the test for cr >= 1 fails and the
// first 127 characters are taken, the CR included.
QString envelopeGetSubject(RLmessage& message) {
    QString text = message.get(messageKeys::text).toString();
    envelopeRemoveSubjectPrefix(text);
    const qsizetype cr = text.indexOf(QLatin1Char('\r'));
    if (cr >= 1) return text.left(cr);
    return text.left(127);
}

bool doesFolderAppearInAll(int32_t folderID) { return folderID != RLenvelope::folderTrash; }

}  // namespace RLenvelopeStuff
