// A destination list on temporary files in virtual time, with a recording
// observer and a messenger that records the control mail asked of it.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "foundation/serializable.h"
#include "node/rldestinationlist.h"
#include "node/rlstuff.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/localnetwork.h"
#include "tools/toolsmessenger.h"
#include "transport/hellopacket.h"

namespace toolstest {

struct fakeNode : helloSource {
    QString helloName() const override { return "Me"; }
    QString helloVersion() const override { return "5.0"; }
    QString helloFlags() const override { return QString(); }
};

struct recordingStatus : RLdestinationStatusClient {
    void destinationStatusChanged(const QString&, const QString&) override {}
    void destinationStatusRefresh(RLdestinationList&, const QString& name) override { refreshes << name; }
    QStringList refreshes;
};

struct recordingMessenger : tools::toolsMessenger {
    void sendSettings(const QString& kind, bool addEnabled, bool addSelected, const QStringList& users) override {
        settings << QString("%1|%2|%3|%4").arg(kind).arg(addEnabled).arg(addSelected).arg(users.join(";"));
    }
    void sendControlMailToAllDeleteName(const QStringList& names) override {
        deletions << names;
        if (ownCopy) ownCopy(names);
    }
    QStringList settings;
    QList<QStringList> deletions;
    // What this copy does with its own copy of each "delName".
    std::function<void(const QStringList&)> ownCopy;
};

class destFixture : public ::testing::Test {
protected:
    // Registrations made while the test runs end with it.
    SerializableStuff::ScopedRegistry serializers;
    void SetUp() override {
        RLstuff::RLNinitializeNetworking();
        list = RLdestinationList::create(nodeFiles::destinationListFile(dir.path()),
                                         nodeFiles::deletedNamesFile(dir.path()),
                                         nodeFiles::privateNotesFile(dir.path()), &node);
        list->setDefault(true);
        list->registerDestinationStatusClient(&status);
    }
    void TearDown() override {
        list->unregisterDestinationStatusClient(&status);
        list.reset();
    }
    // A user: "on" (seen directly), "via" (on through a server), or "off".
    RLdestinationPtr user(const QString& name, const QString& how, const QString& flags = "") {
        list->addTCPIP(name, "10.0.0." + QString::number(list->len() + 1), how != "off", "", "5.1", flags, how == "on");
        RLdestinationPtr d = list->dest(name);
        if (how == "via") {
            d->lastTimeSeenByMe = 0;
            d->setData("s", "Hub");
        }
        return d;
    }

    platform::ScopedFakeClock clock;
    platform::ScopedFakeLocalNetwork net;
    platform::ScopedFakeDesktop desk;
    QTemporaryDir dir;
    fakeNode node;
    recordingStatus status;
    recordingMessenger messenger;
    RLdestinationListPtr list;
};

}  // namespace toolstest
