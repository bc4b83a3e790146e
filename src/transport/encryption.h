// The network cipher: a pair of block transforms, the framing of one
// enciphered block on the wire ("len.bytes") and the type name a cipher
// header carries. The base transforms nothing; RLencryptionStandard ("std")
// seals each block with the platform cipher under a key derived from the
// network pass phrase.
#pragma once

#include <QByteArray>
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
    virtual QString type() const { return QString(); }
};
using RLencryptionPtr = std::shared_ptr<RLencryption>;

class RLencryptionStandard : public RLencryption {
public:
    explicit RLencryptionStandard(const QString& password);
    QByteArray encryptBlock(const QByteArray& data) override;
    std::optional<QByteArray> decryptBlock(const QByteArray& data) override;
    QString type() const override { return QStringLiteral("std"); }

    // The pass phrase the key was derived from.
    QString password;

    // The fixed salt every node derives the network key with.
    static const QByteArray kSalt;

private:
    const platform::cipher::Key& key();
    std::optional<platform::cipher::Key> key_;
};
