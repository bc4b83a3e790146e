// The network cipher: a pair of block transforms, the framing of one
// enciphered block on the wire ("len.bytes") and the type name a cipher
// header carries. The base transforms nothing; RLencryptionStandard ("std")
// seals each block with the platform cipher under a key derived from the
// network pass phrase.
//
// The body blocks of a transfer are sealed with associated data that binds
// each to its transfer, its place and whether it is the last
// (transferCodec::blockBinding); sealBlock and openBlock take it.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <optional>

#include "platform/cipher.h"

class RLencryption {
public:
    virtual ~RLencryption() = default;
    // The cipher bytes of one block.
    virtual QByteArray encryptBlock(const QByteArray& data);
    // The plain bytes of one block; nothing when the block fails authentication.
    virtual std::optional<QByteArray> decryptBlock(const QByteArray& data);
    // encryptBlock(data) framed for the wire: its length in decimal, ".", the bytes.
    virtual QByteArray encryptForSend(const QByteArray& data);
    // Cipher bytes framed for the wire.
    static QByteArray frame(const QByteArray& sealed);
    // The cipher bytes of one block bound to `ad` (authenticated, not sent).
    // The base carries `ad` in the clear before the bytes, so that even the
    // identity cipher of the tests refuses a block read with other data.
    virtual QByteArray sealBlock(const QByteArray& data, const QByteArray& ad);
    // The plain bytes of a block sealed with the same `ad`; nothing otherwise.
    virtual std::optional<QByteArray> openBlock(const QByteArray& data, const QByteArray& ad);
    // sealBlock framed for the wire, and openBlock, into `out`: its memory is
    // used again when it is big enough and held by nobody else, so that the
    // same few buffers carry a whole transfer. openInto returns false when
    // the block fails (out then holds nothing of use).
    virtual void sealFramedInto(QByteArrayView data, const QByteArray& ad, QByteArray& out);
    virtual bool openInto(QByteArrayView data, const QByteArray& ad, QByteArray& out);
    virtual QString type() const { return QString(); }
    // A cipher of the same key for worker threads, which share nothing with
    // this one: its block transforms may run on several threads at once.
    // Nothing when blocks must be sealed here (a cipher of unknown state).
    virtual std::shared_ptr<RLencryption> forWorkers();
};
using RLencryptionPtr = std::shared_ptr<RLencryption>;

class RLencryptionStandard : public RLencryption {
public:
    explicit RLencryptionStandard(const QString& password);
    ~RLencryptionStandard() override;
    RLencryptionStandard(const RLencryptionStandard&) = delete;
    RLencryptionStandard& operator=(const RLencryptionStandard&) = delete;
    QByteArray encryptBlock(const QByteArray& data) override;
    std::optional<QByteArray> decryptBlock(const QByteArray& data) override;
    QByteArray sealBlock(const QByteArray& data, const QByteArray& ad) override;
    std::optional<QByteArray> openBlock(const QByteArray& data, const QByteArray& ad) override;
    void sealFramedInto(QByteArrayView data, const QByteArray& ad, QByteArray& out) override;
    bool openInto(QByteArrayView data, const QByteArray& ad, QByteArray& out) override;
    QString type() const override { return QStringLiteral("std"); }
    std::shared_ptr<RLencryption> forWorkers() override;

    // The pass phrase the key was derived from.
    QString password;

    // The fixed salt every node derives the network key with.
    static const QByteArray kSalt;

private:
    const platform::cipher::Key& key();
    std::optional<platform::cipher::Key> key_;
};
