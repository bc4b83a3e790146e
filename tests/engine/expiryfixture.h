// The messenger fixture with a client that also records scans, vetoes and
// status changes, and a messenger that notes how many transfers still ran
// when a message's records were removed.
#pragma once

#include "messengerfixture.h"

namespace enginetest {

struct FullClient : RecordingClient {
    bool veto = false;
    QStringList asked;  // the ids of each deletion by age, joined by ","
    void RLmessengerClientNetworkScanFinished() override { calls << "scanFinished"; }
    void RLmessengerClientNetworkScanStarting() override { calls << "scanStarting"; }
    bool RLmessengerClientCancelAutoDelete(const QStringList& ids) override {
        asked << ids.join(',');
        return veto;
    }
    void RLmessengerClientChangingMessageStatus(std::shared_ptr<RLenvelope> e, deliveryStatus s) override {
        calls << "changing:" + e->id + ":" + e->statusText() + ">" + deliveryStatusText(s);
        e->flags += "t";
    }
};

struct ProbeMessenger : RLmessenger {
    TestNode* probeNode = nullptr;
    QStringList liveAtRemoval;  // "id:live transfers of the id" per removal
    void deleteMessage_(const QString& id, int32_t folderID) override {
        if (probeNode) {
            int live = 0;
            for (auto& t : probeNode->transfers)
                if (auto c = t.conn.lock(); c && c->myQ && t.id == id) ++live;
            liveAtRemoval << id + ":" + QString::number(live);
        }
        RLmessenger::deleteMessage_(id, folderID);
    }
};

class ExpiryTest : public MessengerTest {
protected:
    void openFull(bool rebuild = false) {
        stop();
        auto p = RLmessenger::make<ProbeMessenger>(data(), node.get(), &full, rebuild, data());
        p->probeNode = node.get();
        probe = p.get();
        m = p;
    }
    double now() const { return platform::theClock().totalSeconds(); }
    void advanceSeconds(int64_t s) { clock.fake.advance(s * 1000); }

    FullClient full;
    ProbeMessenger* probe = nullptr;
};

}  // namespace enginetest
