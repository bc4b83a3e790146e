// A destination list on temporary files, in virtual time, with a recording
// observer: shared by the list tests.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "foundation/serializable.h"
#include "foundation/stringutilities.h"
#include "node/rldestinationlist.h"
#include "node/rlstuff.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/localnetwork.h"
#include "platform/task.h"
#include "transport/hellopacket.h"

// Takes the place of a node as the source of the list's own name, version and flags. The fields
// are public, and each call returns their present value, so a test can change them while the list
// is open.
struct FakeNode : helloSource {
    QString helloName() const override { return myname; }
    QString helloVersion() const override { return version; }
    QString helloFlags() const override { return flags; }
    QString myname = "Me";
    QString version = "5.0";
    QString flags;
};

// Both kinds of notice go into one list, which keeps their order relative to each other visible.
struct RecordingClient : RLdestinationStatusClient {
    void destinationStatusChanged(const QString& name, const QString& status) override {
        calls << "changed:" + name + "=" + status;
    }
    void destinationStatusRefresh(RLdestinationList&, const QString& name) override { calls << "refresh:" + name; }
    // Hands over the calls and empties the list, so the next check sees just what happened since
    // this one.
    QStringList take() {
        QStringList c = calls;
        calls.clear();
        return c;
    }
    QStringList calls;
};

// The fixture does not register this one; a test that wants to hear of lost servers does so
// itself.
struct RecordingRoutes : RLdestinationRouteClient {
    void destinationServerLost(RLdestinationList&, const QString& serverName) override { lost << serverName; }
    QStringList lost;
};

class ListTest : public ::testing::Test {
protected:
    // Registrations made while the test runs end with it.
    SerializableStuff::ScopedRegistry serializers;
    void SetUp() override {
        // A failure here ends SetUp before the list is opened, and TearDown still runs, which is
        // why it tests the pointer first.
        ASSERT_TRUE(dir.isValid());
        RLstuff::RLNinitializeNetworking();
        open();
    }
    void TearDown() override {
        if (l) l->unregisterDestinationStatusClient(&client);
        l.reset();
    }
    // (Re)opens the list on its files, as a restart does.
    void open() {
        if (l) l->unregisterDestinationStatusClient(&client);
        // The old list is let go before the new one is made. A plain assignment would build the
        // new list while the old one still had the same files.
        l.reset();
        l = RLdestinationList::create(listFile(), nodeFiles::deletedNamesFile(dir.path()),
                                      nodeFiles::privateNotesFile(dir.path()), &node);
        // The client is registered after the list has been created, so it doesn't hear what
        // happens while the files are read.
        l->registerDestinationStatusClient(&client);
    }
    QString listFile() const { return nodeFiles::destinationListFile(dir.path()); }
    double now() const { return platform::theClock().totalSeconds(); }
    // Adds a user as a hello from its own node would.
    void hello(const QString& name, const QString& ip, bool available = true, const QString& flags = "",
               const QString& version = "5.0", const QString& plat = "") {
        // The list takes platform, version, flags, while this helper takes flags, version,
        // platform. All are strings, so the compiler would not notice a swap.
        l->addTCPIP(name, ip, available, plat, version, flags, true);
    }

    platform::ScopedFakeClock clock;
    platform::ScopedFakeLocalNetwork net;
    QTemporaryDir dir;
    FakeNode node;
    RecordingClient client;
    RLdestinationListPtr l;
};
