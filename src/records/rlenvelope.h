// The envelope: the stored summary of one message that folders and lists
// show, and the subject and All-folder rules that go with it.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "foundation/serializable.h"
#include "records/deliverystatus.h"

class RLmessage;

class RLenvelope : public Serializable {
public:
    // Folder identifiers used here.
    static constexpr int32_t folderAll = 0, folderIn = 1, folderSent = 2, folderTrash = 3;
    // The subject the relay layer gives control mail.
    static const QString controlMessageSubject;

    // Empty, for the serializer registry before unserialize.
    RLenvelope() = default;
    // From values; status unread. enclosures, flags and the icon are the caller's.
    RLenvelope(const QString& id, const QString& who, double date, const QString& subject, int32_t folderID,
               bool sentByMe);
    // The envelope of a message.
    RLenvelope(RLmessage& message, const QString& subject, int32_t folderID, bool sentByMe);

    QString type() const override { return QStringLiteral("RLen"); }
    // Nine typed-value lines (id, date, folderID, subject, who, status,
    // sentByMe, enclosures, flags), then the icon text when there is an icon.
    QByteArray serialize() override;
    // Reads that form back; never rejects a text.
    bool unserialize(const QByteArray& text) override;

    bool isInternalMessage() const;
    bool hasFlag(const QString& flag) const;
    void setFlag(const QString& flag);

    // Sets the icon from its text through the shared picture table.
    void setIconText(const QString& iconText);
    // The icon text this envelope writes; empty without an icon.
    QString iconText() const;
    // The status text this envelope writes: an unknown stored text as it was read.
    QString statusText() const;
    // Sets the status from its stored text, keeping a text it does not know.
    void setStatusText(const QString& text);

    QString who;
    bool sentByMe = false;
    QString subject;
    double date = 0;
    int32_t folderID = 0;
    QString id;
    // -1 no attachments, 0 attachments not held here, above 0 present.
    int32_t enclosures = 0;
    // An envelope made empty for reading holds other with no text, so that
    // one read from a text without a status writes none back.
    deliveryStatus status = deliveryStatus::other;
    QString flags;
    // Index in the shared picture table; -1 without an icon.
    int32_t iconIndex = -1;

protected:
    void setValues(const QString& id, const QString& who, double date, const QString& subject, int32_t folderID,
                   bool sentByMe);

private:
    // A valid icon text the full picture table could not take; kept so that
    // the stored envelope does not lose its icon.
    QString keptIconText_;
    // The stored text of a status this program does not know, written back
    // while the status stays other.
    QString otherStatusText_;
};

namespace RLenvelopeStuff {
// Removes a leading "Subject:" (any letter case) and the blanks after it.
void envelopeRemoveSubjectPrefix(QString& text);
// The subject of a message: its text without the prefix, up to its first CR,
// or its first 127 characters when there is no CR after the first character.
QString envelopeGetSubject(RLmessage& message);
// Every folder but the Trash is listed under All.
bool doesFolderAppearInAll(int32_t folderID);
}  // namespace RLenvelopeStuff
