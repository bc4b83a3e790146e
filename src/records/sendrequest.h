// A message to send, as the windows hand it to the sender: the kind
// ("mail", "alert", ...), the text and the recipients, with everything else
// optional and named (every member has its default, so a request names only
// what it sets).
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QImage;
class RLattacher;
class RLtransferProgressInterface;

struct sendRequest {
    QString kind{};
    QString text{};
    QStringList recipients{};
    // The files attached; whoever hands the request on keeps it until the
    // message has been built from it.
    std::shared_ptr<RLattacher> attacher{};
    // The id of the message answered ("" for none): it is marked Replied.
    QString inReplyTo{};
    RLtransferProgressInterface* progress = nullptr;
    // Not kept in Sent once delivered.
    bool deleteAfterSending = false;
    const QImage* icon = nullptr;
    // Seconds as "Mdelay" (0: now).
    double sendAt = 0;
    bool isAutoReply = false;
    QString ccNames{};
    QString bccNames{};
    QString priority{};
};
