// The message record: an ordered key/value record that travels between
// copies as CRLF line pairs and is kept in the message store in the same
// form. It remembers the order in which its keys were first set, because the
// wire sends the keys in that order and receivers read pairs 3 to 6 by
// position.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/hash.h"
#include "foundation/list.h"
#include "foundation/serializable.h"
#include "records/attachmentscatalog.h"

class RLnodeFacts;

class RLmessage : public aHash, public Serializable {
public:
    // The two leading pairs every constructed message starts with. Receivers
    // carry them like any other pair; pairs 3 to 6 stay "plat", "vers",
    // "fromFlags" and "from".
    static const QString reservedKey1, reservedValue1;
    static const QString reservedKey2, reservedValue2;

    // An empty message.
    RLmessage();
    // A new message from this node, dated now.
    RLmessage(const QString& type, const RLnodeFacts& node, const QString& to);
    RLmessage(const QString& type, const RLnodeFacts& node, const QString& to, double date);
    ~RLmessage() override;

    // Stores the value; a new key goes to the end of the key order, a key
    // set again keeps its place. A key holding ".", CR or LF can't travel
    // as a line pair and is refused (logged, nothing changes).
    void set(const QString& key, const Value& value) override;
    // Removes the key from the order and the map; an absent key changes nothing.
    void delete_(const QString& key) override;
    // Empties the map and the key order.
    void clear() override;
    // An independent copy with the same keys and values in the same order.
    // Catalogs are copied; other objects (files) are shared.
    hashPtr clone() override;
    std::shared_ptr<RLmessage> cloneMessage();
    void initialize();
    void init() override;

    // What the reading pane and a search show of the message: the stored
    // date in seconds (0 when none), the sender, the recipients as
    // fillDestNameStrings gives them, the text, the attachments' names and
    // the kind. Made at the first call after a change and kept: a search
    // reads 100,000 messages, and the messages read ahead have these made
    // on the readers' threads (prepareReading) before they are handed over.
    struct readingTexts {
        double date = 0;
        QString from, to, cc, bcc, body, attachmentNames, kind;
    };
    const readingTexts& reading();
    void prepareReading() { (void)reading(); }

    // Wire and stored forms.
    // The element list: texts and bundle files in key order, ending with the
    // end line. filesAsPaths false is the wire form, true the stored form.
    // forRecipients, when not empty, names the final recipients this copy is
    // for: Bcc recipients outside it are left out of "to" and "bccDestNames".
    listPtr buildEncodedMessage(const QString& platform, bool filesAsPaths, const QStringList& forRecipients = {});
    void addPair(const QString& key, const QByteArray& value);
    void addPair(const QString& key, const std::shared_ptr<FileRef>& file);
    void addStringToMessage(const QByteArray& text);
    void addFileToMessage(const std::shared_ptr<FileRef>& file);
    void closeMessage();

    // Where a decoded text comes from: a peer's transfer or our own store.
    // Only the store may name bundle files.
    enum class Origin { Peer, Store };
    void decodeAndSet(const QString& key, const QByteArray& value, Origin origin = Origin::Peer);
    void decodeAndSetAttachments(const QString& key, const QByteArray& value);
    void decodeAndSetAttachmentsCatalog(const QString& key, const QByteArray& value);

    QByteArray serialize() override;
    bool unserialize(const QByteArray& text) override;
    QString type() const override { return QStringLiteral("RLme"); }

    // Attachments.
    void setAttachments(const RLattachments* attachments, bool macBinary);
    // True when "encs" holds the bundle file.
    bool hasAttachments();
    void deleteAttachments();
    void deleteAttachmentsBundle(const QString& bundlePath);

    // Gives "text" the encoding "encoding" names.
    void setMesssageTextEncoding();

    // Addresses.
    QString getTo();
    void fillDestNameStrings(QString& to, QString& cc, QString& bcc);
    void getToCCDestNames(list& toList, listPtr& ccList);

    listPtr order;
    listPtr encodedMessage;
    int32_t encodedMessageSize = 0;
    // The node whose attachments folder holds this message's bundle: the
    // node that made it, or whose store it was read from. None for a message
    // from a peer, whose bundle paths are never read.
    const RLnodeFacts* nodeFacts = nullptr;

private:
    void flushPendingText();
    QByteArray pendingText_;               // encoded text not yet an element of encodedMessage
    std::optional<readingTexts> reading_;  // none until asked for after a change

private:
    void setLeadingPairs(const QString& type, const RLnodeFacts& node, const QString& to, double date);
};
using RLmessagePtr = std::shared_ptr<RLmessage>;

// The registry entry of the messaging records: "RLdest", "attachmentsCatalog"
// and "RLme".
// A node's own factory also hands its facts to the messages it makes, so a
// message read from that node's store finds its bundles in that node's
// attachments folder (records can't include the node, hence the maker of
// destination records).
class RLserializableFactory : public serializableFactory {
public:
    explicit RLserializableFactory(std::function<SerializablePtr()> destinationMaker = {},
                                   const RLnodeFacts* node = nullptr);
    // Makes a factory without node facts and registers it for its three tags.
    static std::shared_ptr<RLserializableFactory> create(std::function<SerializablePtr()> destinationMaker = {});
    SerializablePtr serializableFactoryNew(const QString& tag) override;

private:
    std::function<SerializablePtr()> destinationMaker_;
    const RLnodeFacts* node_;
};
