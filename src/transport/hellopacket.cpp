#include "transport/hellopacket.h"

#include <QList>

#include "transport/netconstants.h"

helloPacket::helloPacket(const helloSource& node) {
    // The reserved lines are written empty; peers only carry them.
    const QByteArray crlf("\r\n");
    packet = crlf + crlf + node.helloName().toUtf8() + crlf + RLstuff::RLNplatform.toUtf8() + crlf +
             node.helloVersion().toUtf8() + crlf + node.helloFlags().toUtf8() + crlf;
}

helloPacket::helloPacket(const QByteArray& text) : packet(text) {
    // Pieces before each CR LF count, empty ones too; the rest only when not empty.
    QList<QByteArray> pieces;
    qsizetype from = 0;
    while (pieces.size() < 6) {
        const qsizetype eol = text.indexOf("\r\n", from);
        if (eol < 0) {
            if (from < text.size()) pieces.append(text.mid(from));
            break;
        }
        pieces.append(text.mid(from, eol - from));
        from = eol + 2;
    }
    if (pieces.size() < 6) return;
    reserved1 = pieces[0];
    reserved2 = pieces[1];
    name = QString::fromUtf8(pieces[2]);
    platform = QString::fromUtf8(pieces[3]);
    version = QString::fromUtf8(pieces[4]);
    flags = QString::fromUtf8(pieces[5]);
    isValid = true;
}
