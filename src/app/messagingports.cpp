/*
 * Connects the messengerPort interface to the relay messenger, its node and its server. Calls are
 * passed straight on, with no state kept here beyond the two references and the server pointer, so
 * the results and their lifetimes are those of the objects behind the port.
 */
#include "app/messagingports.h"

#include "foundation/fhash.h"
#include "foundation/list.h"
#include "node/rlnode.h"
#include "records/rlenvelope.h"
#include "records/rlmessage.h"
#include "relay/rlmessengerserver.h"
#include "transport/rlserver.h"

relayMessengerPort::relayMessengerPort(RLmessengerServer& messenger, RLnode& node, RLserver* server)
    : messenger_(messenger), node_(node), server_(server) {}

QString relayMessengerPort::ownName() { return node_.myname(); }

void relayMessengerPort::sendAsync(const QString& messageID, const QString& text, const QStringList& recipients,
                                   RLtransferProgressInterface* progress, RLattacher* attacher,
                                   const Dictionary& extras, int32_t folderAfterSend) {
    // The messenger takes its recipients as a list of Value, so the names are copied over one by
    // one, in the same order and with duplicates kept.
    list names;
    for (const QString& name : recipients) names.append(Value(name));
    messenger_.sendAsync(messageID, text, names, progress, attacher, extras, folderAfterSend);
}

std::shared_ptr<RLenvelope> relayMessengerPort::envelope(const QString& messageID) {
    return messenger_.getEnvelope(messageID);
}

void relayMessengerPort::storeEnvelope(const QString& messageID, const std::shared_ptr<RLenvelope>& envelope) {
    // A failed write is logged; the store keeps what is on disk.
    (void)messenger_.storeEnvelope(messageID, envelope);
}

std::shared_ptr<RLmessage> relayMessengerPort::message(const QString& messageID) {
    return messenger_.getMessage(messageID);
}

bool relayMessengerPort::amServer() { return messenger_.amServer(); }

void relayMessengerPort::deleteMailOlderThan(double hours, int32_t folderID) {
    messenger_.deleteMailOlderThan(hours, folderID);
}

void relayMessengerPort::startBonjour() {
    // Without a server there is nothing to announce, and the call does nothing.
    if (server_) server_->startBonjour(false);
}
