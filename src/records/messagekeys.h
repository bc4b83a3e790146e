// The keys of a message's pairs that more than one part of the program reads
// or writes, as they travel and are stored. Use these names, never the text.
#pragma once

#include <QString>

namespace messageKeys {
// Who and when: the message's id, the id the writer gave it when relayed,
// the sender's name, the date, and the destination list.
inline const QString id = QStringLiteral("id");
inline const QString idorig = QStringLiteral("idorig");
inline const QString orig = QStringLiteral("orig");
inline const QString date = QStringLiteral("date");
inline const QString to = QStringLiteral("to");
inline const QString from = QStringLiteral("from");
inline const QString fromFlags = QStringLiteral("fromFlags");
inline const QString plat = QStringLiteral("plat");
inline const QString vers = QStringLiteral("vers");
// What it is: "mail", "alert", "rr" (a read receipt) and the control kinds.
inline const QString KVtype = QStringLiteral("KVtype");
inline const QString text = QStringLiteral("text");
inline const QString priority = QStringLiteral("priority");
// Sent later (seconds), the message's icon, an automatic reply, the message
// a reply answers, the id a read receipt is for.
inline const QString Mdelay = QStringLiteral("Mdelay");
inline const QString Micon = QStringLiteral("Micon");
inline const QString KVisAutoReply = QStringLiteral("KVisAutoReply");
inline const QString KVinReplyTo = QStringLiteral("KVinReplyTo");
inline const QString KVrrID = QStringLiteral("KVrrID");
// The copy and blind-copy names.
inline const QString ccDestNames = QStringLiteral("ccDestNames");
inline const QString bccDestNames = QStringLiteral("bccDestNames");
// The attachments: the bundle, its catalogue, a bundle from the old Mac
// form, and the names as the list shows them.
inline const QString encs = QStringLiteral("encs");
inline const QString encsCat = QStringLiteral("encsCat");
inline const QString encsMac = QStringLiteral("encsMac");
inline const QString attachmentNames = QStringLiteral("attachmentNames");
}  // namespace messageKeys
