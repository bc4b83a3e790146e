// A messenger client that hears every callback and does nothing; a test
// overrides what it watches.
#pragma once

#include "engine/rlmessengerclient.h"

namespace testutil {

struct quietMessengerClient : RLmessengerClient {
    void RLmessengerClientNewMessage(std::shared_ptr<RLmessage>, std::shared_ptr<RLenvelope>) override {}
    void RLmessengerClientFolderChanged(int32_t) override {}
    void RLmessengerClientMessageChanged(std::shared_ptr<RLenvelope>) override {}
    void RLmessengerClientMessageAddedToFolder(std::shared_ptr<RLenvelope>) override {}
    void RLmessengerClientMessageDeletedFromFolder(const QString&, int32_t) override {}
    bool RLmessengerClientCancelAutoDelete(const QStringList&) override { return false; }
    void RLmessengerClientNetworkScanFinished() override {}
    void RLmessengerClientNetworkScanStarting() override {}
    void RLmessengerClientChangingMessageStatus(std::shared_ptr<RLenvelope>, deliveryStatus) override {}
};

}  // namespace testutil
