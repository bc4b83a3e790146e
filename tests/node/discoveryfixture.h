// A node on temporary files in virtual time whose pings are recorded instead
// of sent, and whose send queue's batches are whatever the test says.
#pragma once

#include <map>

#include "nodefixture.h"

struct RecordingNode : RLnode {
    using RLnode::RLnode;
    void sendPing(const QString& ip, int32_t batch, QString& label) override {
        label = QString("L%1").arg(pings.size() + 1);
        pings << QString("%1|%2").arg(ip).arg(batch);
        batches.push_back(batch);
    }
    int32_t batchCount(int32_t batch) override {
        auto it = running.find(batch);
        return it == running.end() ? 0 : it->second;
    }
    void clearSendQueue(int32_t batch) override {
        cleared.push_back(batch);
        running.erase(batch);
    }
    void checkGoodbye(const QString& name) override { goodbyeChecks << name; }
    QStringList pings, goodbyeChecks;
    std::vector<int32_t> batches, cleared;
    std::map<int32_t, int32_t> running;  // batch -> pings still queued
};

// NodeTest's node, made again as a RecordingNode.
class DiscoveryTest : public NodeTest {
protected:
    void SetUp() override {
        NodeTest::SetUp();
        net.fake.broadcast = "192.168.1.255";
        NodeTest::node->close();
        node = RLnode::make<RecordingNode>(params(), &nodeClient);
        NodeTest::node = node;
    }
    void TearDown() override {
        node.reset();
        NodeTest::TearDown();
    }
    RLdestinationList& list() { return *node->destinationList; }
    bool available(const QString& name) { return list().isAvailable(name); }
    QString addressOf(const QString& name) {
        auto d = list().dest(name);
        return d ? d->TCPIPdest.ipAddr : QString();
    }
    // A hello text as another node writes it.
    static QByteArray hello(const QString& name, const QString& flags = "", const QString& version = "5.0") {
        return "\r\n\r\n" + name.toUtf8() + "\r\n\r\n" + version.toUtf8() + "\r\n" + flags.toUtf8() + "\r\n";
    }

    std::shared_ptr<RecordingNode> node;
};
