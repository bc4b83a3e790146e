// A transferSink that writes down what a reader produced, as one comparable
// text: streamed chunks are joined, so any split of the input gives the same
// record.
#pragma once

#include <vector>

#include "transport/transfercodec.h"

class recordingSink : public transferSink {
public:
    QByteArray record;
    RLencryptionPtr cipher;  // handed out for any header type
    QString cipherError;     // when cipher is null
    int cipherAsks = 0;
    bool inStream = false;

    void transferPair(const QByteArray& k, const QByteArray& v) override { record += "P[" + k + "]=[" + v + "]"; }
    void transferStreamStart(const QByteArray& k, qint64 len) override {
        record += "S[" + k + "]" + QByteArray::number(len) + "=[";
        inStream = true;
    }
    void transferStreamChunk(const QByteArray& b) override { record += b; }
    void transferStreamEnd() override {
        record += "]";
        inStream = false;
    }
    void transferEnd() override { record += "END"; }
    // The openings of enciphered transfers; a refusal text refuses them.
    std::vector<transferCodec::transferOpening> openings;
    QString admitRefusal;
    QString transferAdmit(const transferCodec::transferOpening& o) override {
        openings.push_back(o);
        return admitRefusal;
    }
    RLencryptionPtr transferCipher(const QString& type, QString& error) override {
        ++cipherAsks;
        record += "C[" + type.toUtf8() + "]";
        if (!cipher) error = cipherError;
        return cipher;
    }
};
