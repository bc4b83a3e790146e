// The messenger's client for windows: it passes every client callback on to
// any number of listeners, which come and go while the program runs. The
// messenger has one client; the application makes this its client and
// windows add themselves as listeners.
#pragma once

#include <QObject>
#include <QPointer>
#include <vector>

#include "engine/rlmessengerclient.h"

class RLmessengerWatch : public QObject, public RLmessengerClient {
    Q_OBJECT
public:
    explicit RLmessengerWatch(QObject* parent = nullptr);

    // Adds a listener; with an owner, the listener goes when the owner is
    // destroyed (a window closing). Adding one twice changes nothing.
    void addListener(RLmessengerClient* listener, QObject* owner = nullptr);
    void removeListener(RLmessengerClient* listener);
    int listenerCount() const;

    // Each call goes to the listeners in the order they came, as they stand
    // when the call starts; one removed during the call is not called after.
    // A cancel of a deletion by age: true when any listener cancels (every
    // listener is asked).
    void RLmessengerClientNewMessage(std::shared_ptr<RLmessage> message, std::shared_ptr<RLenvelope> envelope) override;
    void RLmessengerClientFolderChanged(int32_t folderID) override;
    void RLmessengerClientMessageChanged(std::shared_ptr<RLenvelope> envelope) override;
    void RLmessengerClientMessageAddedToFolder(std::shared_ptr<RLenvelope> envelope) override;
    void RLmessengerClientMessageDeletedFromFolder(const QString& messageID, int32_t folderID) override;
    bool RLmessengerClientCancelAutoDelete(const QStringList& messageIDs) override;
    void RLmessengerClientNetworkScanFinished() override;
    void RLmessengerClientNetworkScanStarting() override;
    void RLmessengerClientChangingMessageStatus(std::shared_ptr<RLenvelope> envelope,
                                                deliveryStatus newStatus) override;

private:
    struct entry {
        RLmessengerClient* listener;
        QPointer<QObject> owner;
        bool owned;
    };
    template <class F>
    void each(F&& f);
    bool present(RLmessengerClient* listener) const;
    std::vector<entry> listeners_;
};
