// How the messenger reports to its owner, the application. Each call is made
// only when a client is set. Every call does nothing unless a client
// overrides it (a cancel of a deletion by age answers no), so a listener
// overrides only what it hears.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "records/deliverystatus.h"

class RLenvelope;
class RLmessage;

class RLmessengerClient {
public:
    virtual ~RLmessengerClient() = default;
    // A message for this user arrived; the envelope is stored after this
    // call with whatever the client changed on it.
    virtual void RLmessengerClientNewMessage(std::shared_ptr<RLmessage> message, std::shared_ptr<RLenvelope> envelope) {
        (void)message;
        (void)envelope;
    }
    // A folder's content changed as a whole (0: any folder).
    virtual void RLmessengerClientFolderChanged(int32_t folderID) { (void)folderID; }
    // Shown values of a stored envelope changed.
    virtual void RLmessengerClientMessageChanged(std::shared_ptr<RLenvelope> envelope) { (void)envelope; }
    // The envelope now belongs to the folder in its folderID.
    virtual void RLmessengerClientMessageAddedToFolder(std::shared_ptr<RLenvelope> envelope) { (void)envelope; }
    // The message left that folder.
    virtual void RLmessengerClientMessageDeletedFromFolder(const QString& messageID, int32_t folderID) {
        (void)messageID;
        (void)folderID;
    }
    // True cancels a deletion by age of these messages.
    virtual bool RLmessengerClientCancelAutoDelete(const QStringList& messageIDs) {
        (void)messageIDs;
        return false;
    }
    virtual void RLmessengerClientNetworkScanFinished() {}
    virtual void RLmessengerClientNetworkScanStarting() {}
    // A status change is about to be applied; the envelope still holds the old one.
    virtual void RLmessengerClientChangingMessageStatus(std::shared_ptr<RLenvelope> envelope,
                                                        deliveryStatus newStatus) {
        (void)envelope;
        (void)newStatus;
    }

protected:
    RLmessengerClient() = default;
};
