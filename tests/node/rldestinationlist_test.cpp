#include <sys/stat.h>

#include <QFileInfo>

#include "common/testutil.h"
#include "listfixture.h"
#include "platform/services.h"
#include "platform/storewrites.h"

namespace {
int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}
QByteArray entry(const QString& key, RLdestination& d) {
    return key.toUtf8() + "\r\noRLdest." + CRLFstuff::CRLFencoder(d.serialize()) + "\r\n";
}
QString colourFields(const QString& name) {
    const Colour c = RLstuff::RLNuserColorPickRandom(name);
    return QString("%1\t%2\t%3").arg(c.r).arg(c.g).arg(c.b);
}
}  // namespace

TEST_F(ListTest, NewListWritesAnEmptyPrivateFile) {
    EXPECT_TRUE(QFileInfo::exists(listFile()));
    EXPECT_EQ(testutil::readFile(listFile()), QByteArray());
    EXPECT_EQ(QFileInfo(listFile()).fileName(), "Kavimo 5 users");
    EXPECT_EQ(modeOf(listFile()), 0600);
}

TEST_F(ListTest, ListFileGoldenTextAndRestart) {
    l->setDefault(true);
    hello("Ann", "10.0.0.1", true, "s", "5.0.1");
    const double t = now();
    hello("Bob Smith", "10.0.0.2", false);
    l->changeData("Bob Smith", "s", "Ann", "");
    l->changeData("Bob Smith", "note", "a=b", "3900000000");
    l->dest("Ann")->userComments = "line one\r\nback\\slash\ttab";
    ASSERT_TRUE(l->save());

    const QString T = stringUtilities::doubleToString(t);
    const QString golden = "Me\r\noRLdest.Me\t\t\t127.0.0.1\t0\t0\t0\t\t5.0\t" + T + "\t\t\t1\t" + T + "\r\n" +
                           "Ann\r\noRLdest.Ann\t\tline one\\\\nback\\\\\\\\slash    tab\t10.0.0.1\t" +
                           colourFields("Ann") + "\t\t5.0.1\t" + T + "\ts\t\t1\t" + T + "\r\n" +
                           "Bob Smith\r\noRLdest.Bob Smith\t\t\t10.0.0.2\t" + colourFields("Bob Smith") + "\t\t5.0\t" +
                           T + "\t\ts=Ann|note=a=b|+d=3900000000\t0\t" + T + "\r\n";
    EXPECT_EQ(testutil::visible(testutil::readFile(listFile())), testutil::visible(golden.toUtf8()));
    EXPECT_EQ(modeOf(listFile()), 0600);

    open();  // a restart
    ASSERT_EQ(l->len(), 3);
    EXPECT_EQ(l->nthKey(1), "Ann");
    auto ann = l->dest("Ann");
    EXPECT_EQ(ann->userComments, "line one\r\nback\\slash    tab");
    EXPECT_TRUE(ann->TCPIPdest.available);  // the on-line flag as saved
    EXPECT_EQ(ann->lastTimeSeenByMe, t);
    EXPECT_EQ(l->dest("Bob Smith")->getData("note"), "a=b");
    EXPECT_FALSE(l->dest("Bob Smith")->TCPIPdest.available);
    ASSERT_TRUE(l->save());
    EXPECT_EQ(testutil::visible(testutil::readFile(listFile())), testutil::visible(golden.toUtf8()));
}

TEST_F(ListTest, UnreadableEntriesAreDroppedAtLoading) {
    RLdestination good("Good", "", "", "", 0);
    QByteArray text = entry("Good", good);
    text += "Short\r\noRLdest.a\tb\tc\r\n";  // fewer than 11 fields
    text += "Alien\r\noNoSuchType.x\r\n";    // no maker for the type
    text += "Half\r\n";                      // a key without its value line
    testutil::writeFile(listFile(), text);
    open();
    EXPECT_EQ(l->len(), 1);
    EXPECT_TRUE(l->defined("Good"));
}

TEST_F(ListTest, AnnouncementTable) {
    RecordingRoutes routes;
    l->setRouteClient(&routes);
    struct Step {
        const char* what;
        const char* name;
        const char* ip;
        bool available;
        const char* flags;
        const char* version;
        const char* platform;
        QStringList calls;
    } steps[] = {
        {"first announcement", "Ann", "10.0.0.1", true, "", "5.0", "lin", {"refresh:Ann"}},
        {"again on line", "Ann", "10.0.0.1", true, "", "5.0", "lin", {}},
        {"goes off line", "Ann", "10.0.0.1", false, "", "5.0", "lin", {"changed:Ann=2"}},
        {"back on line, new address, other case", "ann", "10.0.0.9", true, "", "5.1", "mac", {"changed:Ann=1"}},
        {"new user announced off line", "Cal", "10.0.0.3", false, "", "5.0", "", {"refresh:Cal"}},
    };
    for (const auto& s : steps) {
        hello(s.name, s.ip, s.available, s.flags, s.version, s.platform);
        EXPECT_EQ(client.take(), s.calls) << s.what;
    }
    auto ann = l->dest("Ann");
    EXPECT_EQ(ann->TCPIPdest.ipAddr, "10.0.0.9");
    EXPECT_EQ(ann->platform, "lin");  // the platform first recorded stays
    EXPECT_EQ(ann->version, "5.1");
    EXPECT_EQ(ann->name, "Ann");
    EXPECT_NE(ann->displayColor, Colour{});
    EXPECT_TRUE(l->defined("Cal"));
    EXPECT_FALSE(l->dest("Cal")->TCPIPdest.available);
    EXPECT_TRUE(routes.lost.isEmpty());
    l->setRouteClient(nullptr);
}

TEST_F(ListTest, OwnEntryStaysBlack) {
    l->setDefault(false);
    auto me = l->dest("Me");
    ASSERT_TRUE(me);
    EXPECT_EQ(me->displayColor, Colour{});
    EXPECT_EQ(me->TCPIPdest.ipAddr, "127.0.0.1");
    EXPECT_TRUE(me->TCPIPdest.available);
    EXPECT_EQ(me->lastTimeSeenByMe, 0);
    EXPECT_EQ(me->version, "5.0");
}

TEST_F(ListTest, DeletedUserComesBackOnlyAtOrAfterTheDeletion) {
    hello("Dan", "10.0.0.4");
    client.take();
    const double t = now();
    l->delete_("Dan", t, true);
    EXPECT_EQ(client.take(), QStringList{"refresh:"});
    EXPECT_FALSE(l->defined("Dan"));

    // Announced before the deletion: ignored entirely.
    RLdestinationPtr d;
    EXPECT_EQ(l->makeIfNotDefined("Dan", d, "", "", "", t - 1), RLdestinationList::kPrevDelete);
    EXPECT_FALSE(d);
    // Without touch (time 0) a deleted user never comes back.
    l->addTCPIP("Dan", "10.0.0.4", true, "", "", "", false);
    EXPECT_FALSE(l->defined("Dan"));
    EXPECT_TRUE(client.take().isEmpty());
    // At exactly the deletion time it is added again and the deletion forgotten.
    EXPECT_EQ(l->makeIfNotDefined("Dan", d, "", "", "", t), RLdestinationList::kNew);
    EXPECT_TRUE(d);
    EXPECT_FALSE(l->deletedNames->defined("Dan"));
    EXPECT_EQ(l->makeIfNotDefined("dan", d, "", "", "", 0), RLdestinationList::kUpdated);
}

TEST_F(ListTest, ForgedFutureDeletionIsClampedToNow) {
    hello("Eve", "10.0.0.5");
    l->delete_("Eve", now() + 10 * 365 * 86400.0, false);
    EXPECT_EQ(l->deletedNames->deletionTime("Eve"), now());
    clock.fake.advance(2000);
    hello("Eve", "10.0.0.5");  // seen later than the (clamped) deletion
    EXPECT_TRUE(l->defined("Eve"));
}

TEST_F(ListTest, LosingTheServerFlagClearsRoutesThroughIt) {
    RecordingRoutes routes;
    l->setRouteClient(&routes);
    hello("Hub", "10.0.0.10", true, "s");
    l->addTCPIP("Far", "10.9.0.1", false, "", "5.0", "", false);
    l->changeDataNoRefreshSave("Far", "s", "Hub", "");
    l->addTCPIP("Other", "10.9.0.2", false, "", "5.0", "", false);
    l->changeDataNoRefreshSave("Other", "s", "Elsewhere", "");
    client.take();

    hello("Hub", "10.0.0.10", true, "S");  // still a server (letter case ignored)
    EXPECT_EQ(l->dest("Far")->getData("s"), "Hub");
    EXPECT_TRUE(routes.lost.isEmpty());

    QFile::remove(listFile());
    hello("Hub", "10.0.0.10", true, "");
    EXPECT_EQ(l->dest("Far")->getData("s"), "");
    EXPECT_EQ(l->dest("Other")->getData("s"), "Elsewhere");
    EXPECT_EQ(routes.lost, QStringList{"Hub"});
    EXPECT_TRUE(QFileInfo::exists(listFile()));  // saved
    EXPECT_TRUE(client.take().isEmpty());        // no status change
    l->setRouteClient(nullptr);
}

TEST_F(ListTest, HearingFromAUserDirectlyDropsItsServerRoute) {
    l->addTCPIP("Far", "10.9.0.1", false, "", "5.0", "", false);
    l->changeDataNoRefreshSave("Far", "s", "Hub", "");
    l->addTCPIP("Far", "10.9.0.1", false, "", "5.0", "", false);  // through a list, not seen
    EXPECT_EQ(l->dest("Far")->getData("s"), "Hub");
    hello("Far", "10.9.0.1");
    EXPECT_EQ(l->dest("Far")->getData("s"), "");
}

TEST_F(ListTest, HelloPacketAnnouncement) {
    helloPacket p(QByteArray("\r\n\r\nGil\r\nlin\r\n5.2\r\ns\r\n"));
    ASSERT_TRUE(p.isValid);
    l->addTCPIP(p, "10.0.0.7", true);
    auto g = l->dest("Gil");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->platform, "lin");
    EXPECT_EQ(g->version, "5.2");
    EXPECT_EQ(g->flags, "s");
    EXPECT_TRUE(g->isAvailable());
}

TEST_F(ListTest, SetUnavailableAndReset) {
    // Flag set but never seen by this node: cleared and saved, nobody told.
    l->addTCPIP("Hal", "10.0.0.8", true, "", "", "", false);
    client.take();
    l->setUnavailable("Hal");
    EXPECT_FALSE(l->dest("Hal")->TCPIPdest.available);
    EXPECT_TRUE(client.take().isEmpty());
    EXPECT_TRUE(l->savePending());
    clock.fake.advance(RLdestinationList::kSaveDelayMs);
    ASSERT_TRUE(testutil::waitFor([&] { return !l->savePending(); }));  // written beside the loop
    EXPECT_TRUE(testutil::readFile(listFile()).contains("Hal"));

    hello("Ivy", "10.0.0.9");
    client.take();
    l->setUnavailable("Ivy");
    EXPECT_EQ(client.take(), QStringList{"changed:Ivy=2"});
    l->setUnavailable("Nobody");
    EXPECT_TRUE(client.take().isEmpty());

    hello("Ivy", "10.0.0.9");
    l->reset();
    EXPECT_FALSE(l->dest("Ivy")->TCPIPdest.available);
    EXPECT_EQ(client.take().last(), "refresh:");
}

TEST_F(ListTest, AnnouncementBurstIsSavedOnce) {
    int writes = 0;
    platform::ScopedAtomicWriteHook counting([&](const QString& path) {
        if (path == listFile()) ++writes;
        return true;
    });
    for (int i = 0; i < 50; ++i) {
        hello(QString("User%1").arg(i), QString("10.0.1.%1").arg(i));
        l->saveSoon();  // what the callers ask after each announcement
        clock.fake.advance(10);
    }
    EXPECT_EQ(writes, 0);
    clock.fake.advance(RLdestinationList::kSaveDelayMs);
    ASSERT_TRUE(testutil::waitFor([&] { return !l->savePending(); }));
    EXPECT_EQ(writes, 1);
    hello("Late", "10.0.2.1");  // asks for a save by itself
    EXPECT_TRUE(l->savePending());
    l->close();  // a pending save is written at close
    EXPECT_EQ(writes, 2);
    clock.fake.advance(RLdestinationList::kSaveDelayMs * 2);
    EXPECT_EQ(writes, 2);
    open();
    EXPECT_EQ(l->len(), 51);
}

namespace {
class heardWrites : public platform::StoreWrites {
public:
    void written(const QString& path) override { heard << "ok " + QFileInfo(path).fileName(); }
    void failed(const QString& path, const QString&) override { heard << "failed " + QFileInfo(path).fileName(); }
    QString toldByCaller() override { return {}; }
    QStringList heard;
};
}  // namespace

// The save a burst of announcements asks for is written on a thread while
// the loop goes on: the same private file, replaced in one step, as a save
// on the loop writes; a failure leaves the old file whole, is logged and
// told on the loop, and the next save writes it all.
TEST_F(ListTest, ASaveAskedForSoonIsWrittenBesideTheLoop) {
    heardWrites heard;
    platform::ServicesScope listening(platform::servicesWith([&](platform::Services& s) { s.storeWrites = &heard; }));
    const QByteArray before = testutil::readFile(listFile());
    bool fail = true;
    int writes = 0;  // counted on the writing thread, read once its answer is in
    platform::ScopedAtomicWriteHook hook([&](const QString& path) {
        if (path != listFile()) return true;
        ++writes;
        return !std::exchange(fail, false);
    });
    hello("Ann", "10.0.0.1");
    clock.fake.advance(RLdestinationList::kSaveDelayMs);
    EXPECT_TRUE(heard.heard.isEmpty());  // the answer comes back to the loop
    ASSERT_TRUE(testutil::waitFor([&] { return !l->savePending(); }));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(heard.heard, QStringList{"failed Kavimo 5 users"});
    EXPECT_EQ(testutil::readFile(listFile()), before);
    hello("Bob", "10.0.0.2");
    clock.fake.advance(RLdestinationList::kSaveDelayMs);
    ASSERT_TRUE(testutil::waitFor([&] { return !l->savePending(); }));
    EXPECT_EQ(heard.heard, (QStringList{"failed Kavimo 5 users", "ok Kavimo 5 users"}));
    const QByteArray beside = testutil::readFile(listFile());
    EXPECT_TRUE(beside.contains("Ann"));
    EXPECT_TRUE(beside.contains("Bob"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(listFile()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A save on the loop of the same list has nothing to write: the bytes are its own.
    EXPECT_TRUE(l->save());
    EXPECT_EQ(writes, 2);
    // One under way when the list closes is waited for.
    hello("Cy", "10.0.0.3");
    clock.fake.advance(RLdestinationList::kSaveDelayMs);
    l->close();
    EXPECT_FALSE(l->savePending());
    EXPECT_TRUE(testutil::readFile(listFile()).contains("Cy"));
    EXPECT_EQ(writes, 3);
}

TEST_F(ListTest, PendingSaveIsWrittenWhenTheListGoes) {
    hello("Kim", "10.0.0.11");
    l->saveSoon();
    l->unregisterDestinationStatusClient(&client);
    l.reset();
    EXPECT_TRUE(testutil::readFile(listFile()).contains("Kim"));
    open();
}

TEST_F(ListTest, ChangeNameMovesTheEntryAndItsRoutes) {
    hello("Al", "10.0.0.12", true, "s");
    l->addTCPIP("Via", "10.9.0.3", false, "", "", "", false);
    l->changeDataNoRefreshSave("Via", "s", "al", "");
    ASSERT_TRUE(l->privateNotes->writeNote("Al", "owes me lunch"));
    l->delete_("Bo", now(), false);  // "Bo" was deleted before
    client.take();

    const double t = now();
    EXPECT_TRUE(l->changeName("Al", "Bo", t));
    EXPECT_FALSE(l->defined("Al"));
    ASSERT_TRUE(l->defined("Bo"));
    EXPECT_EQ(l->dest("Bo")->name, "Bo");
    EXPECT_EQ(l->deletedNames->deletionTime("Al"), t);
    EXPECT_FALSE(l->deletedNames->defined("Bo"));
    EXPECT_EQ(l->dest("Via")->getData("s"), "Bo");
    EXPECT_FALSE(l->privateNotes->defined("Al"));
    EXPECT_FALSE(l->privateNotes->defined("Bo"));
    EXPECT_EQ(client.take(), QStringList{"refresh:"});

    // An old name not in the list: recorded as deleted, routes re-pointed, no entry, nobody told.
    l->changeDataNoRefreshSave("Via", "s", "Gone", "");
    EXPECT_TRUE(l->changeName("Gone", "New", t));
    EXPECT_TRUE(l->deletedNames->defined("Gone"));
    EXPECT_EQ(l->dest("Via")->getData("s"), "New");
    EXPECT_FALSE(l->defined("New"));
    EXPECT_TRUE(client.take().isEmpty());

    // A change of letter case only keeps the user and the new spelling.
    EXPECT_TRUE(l->changeName("Bo", "BO", t));
    EXPECT_EQ(l->nthKey(l->theHash.indexOf("bo")), "BO");
    EXPECT_FALSE(l->deletedNames->defined("bo"));
}

TEST_F(ListTest, ClearListKeepsOwnEntry) {
    l->setDefault(true);
    hello("A1", "10.0.0.13");
    hello("A2", "10.0.0.14");
    client.take();
    l->clearList();
    ASSERT_EQ(l->len(), 1);
    EXPECT_TRUE(l->defined("me"));
    EXPECT_EQ(client.take(), QStringList{"refresh:"});
}

TEST_F(ListTest, ObserversRegistrationAndDataChanges) {
    RecordingClient other;
    l->registerDestinationStatusClient(&other);
    l->registerDestinationStatusClient(&other);
    hello("Jo", "10.0.0.15");
    EXPECT_EQ(other.take(), (QStringList{"refresh:Jo", "refresh:Jo"}));
    l->unregisterDestinationStatusClient(&other);
    l->changeData("Jo", "dept", "sales", "3900000000");
    EXPECT_EQ(other.take(), QStringList{"refresh:"});
    EXPECT_EQ(l->dest("Jo")->getData("+d"), "3900000000");
    l->unregisterDestinationStatusClient(&other);
    l->unregisterDestinationStatusClient(&other);  // absent: nothing
    l->changeData("Jo", "dept", "ops", "");
    EXPECT_TRUE(other.take().isEmpty());
    EXPECT_EQ(client.take(), (QStringList{"refresh:Jo", "refresh:", "refresh:"}));

    // Unknown names change nothing and tell nobody.
    l->changeData("Nobody", "k", "v", "");
    l->changePrivateData("Nobody", "k", "v");
    l->touch("Nobody");
    EXPECT_TRUE(client.take().isEmpty());
    EXPECT_FALSE(l->defined("Nobody"));
}

TEST_F(ListTest, ObserverThatLeavesDuringTheWalkIsNotCalledAfterwards) {
    struct Leaver : RLdestinationStatusClient {
        RLdestinationList* list = nullptr;
        RLdestinationStatusClient* victim = nullptr;
        int calls = 0;
        void destinationStatusChanged(const QString&, const QString&) override {}
        void destinationStatusRefresh(RLdestinationList&, const QString&) override {
            ++calls;
            list->unregisterDestinationStatusClient(victim);
        }
    } leaver;
    RecordingClient victim;
    l->unregisterDestinationStatusClient(&client);
    leaver.list = l.get();
    leaver.victim = &victim;
    l->registerDestinationStatusClient(&leaver);
    l->registerDestinationStatusClient(&victim);
    l->refreshStatusClients("");
    EXPECT_EQ(leaver.calls, 1);
    EXPECT_TRUE(victim.calls.isEmpty());
    l->unregisterDestinationStatusClient(&leaver);
}

TEST_F(ListTest, HostileNamesAndFieldsAreRefused) {
    const QString bad[] = {"", "a\tb", "a\r\nb", "a\rb", "a\nb", "x;y"};
    for (const QString& name : bad) {
        hello(name, "10.0.0.16");
        RLdestinationPtr d;
        EXPECT_EQ(l->makeIfNotDefined(name, d, "", "", "", now()), RLdestinationList::kRefused);
        EXPECT_FALSE(d);
        EXPECT_FALSE(l->deletedNames->addName(name, now()));
        EXPECT_FALSE(l->privateNotes->writeNote(name, "x"));
    }
    EXPECT_EQ(l->len(), 0);
    EXPECT_TRUE(client.take().isEmpty());

    hello("Ok", "10.0.0.17", true, "s\tx", "5\t0", "p\r\nq");
    for (const QString& name : bad) EXPECT_FALSE(l->changeName("Ok", name, now()));
    EXPECT_TRUE(l->defined("Ok"));
    l->changeData("Ok", "a|b", "v", "");
    l->changeData("Ok", "a=b", "v", "");
    l->changeData("Ok", "k", "v|w", "");
    l->changePrivateData("Ok", "k", "v\tw");
    EXPECT_FALSE(l->dest("Ok")->data.has_value());
    EXPECT_EQ(client.take(), QStringList{"refresh:Ok"});

    ASSERT_TRUE(l->save());
    open();
    ASSERT_EQ(l->len(), 1);
    auto ok = l->dest("Ok");
    EXPECT_EQ(ok->flags, "s x");
    EXPECT_EQ(ok->version, "5 0");
    EXPECT_EQ(ok->platform, "p\r\nq");
    EXPECT_EQ(ok->TCPIPdest.ipAddr, "10.0.0.17");
}

// An earlier version pinned the first server that answered in its user's
// record (golden below); such a pin earns nothing now and is gone from the
// file once the list has been read, the rest of the record kept.
TEST_F(ListTest, AStoredPinIsDroppedWhenTheListIsRead) {
    hello("Srv", "10.0.0.5", true, "s");
    hello("Hub", "10.0.0.6", true, "s");
    ASSERT_TRUE(l->dest("Srv")->setData(RLdestinationList::kOldPinKey, "10.0.0.5"));
    ASSERT_TRUE(l->dest("Hub")->setData("note", "kept"));
    ASSERT_TRUE(l->save());
    ASSERT_TRUE(testutil::readFile(listFile()).contains("\ts\tpin=10.0.0.5\t1\t"));

    open();  // a restart
    EXPECT_EQ(l->dest("Srv")->getData(RLdestinationList::kOldPinKey), "");
    EXPECT_EQ(l->dest("Srv")->TCPIPdest.ipAddr, "10.0.0.5");
    EXPECT_EQ(l->dest("Srv")->flags, "s");
    EXPECT_EQ(l->dest("Hub")->getData("note"), "kept");
    EXPECT_FALSE(testutil::readFile(listFile()).contains("pin="));
    EXPECT_TRUE(testutil::readFile(listFile()).contains("note=kept"));
}

// A full list makes room for a new name by forgetting the name only ever
// announced that was seen longest ago; users that proved themselves stay,
// and with none to forget a new name is refused.
TEST_F(ListTest, AFullListForgetsNamesOnlyEverAnnouncedOldestFirst) {
    l->setMaxUsers(5);
    hello("Me", "127.0.0.1");
    hello("Ann", "10.0.0.2");
    for (const char* n : {"P1", "P2"}) {
        hello(n, "10.0.0.66");
        l->markAnnouncedOnly(n);
        clock.fake.advance(1000);
    }
    hello("P3", "10.0.0.66");
    l->markAnnouncedOnly("P3");
    l->markProven("P3");  // its mail came
    l->touch("P1");       // seen again later than P2
    // An address only names that never proved themselves hold is no known one.
    EXPECT_EQ(l->knownAddresses(), (QSet<QString>{"10.0.0.2", "10.0.0.66"}));
    l->delete_("P3", now(), false);
    EXPECT_EQ(l->knownAddresses(), (QSet<QString>{"10.0.0.2"}));
    hello("P3", "10.0.0.3");
    ASSERT_EQ(l->len(), 5);

    const std::vector<std::pair<const char*, const char*>> steps = {{"New1", "P2"}, {"New2", "P1"}, {"New3", ""}};
    client.take();
    for (const auto& [name, gone] : steps) {
        hello(name, "10.0.0.9");
        EXPECT_EQ(l->defined(name), *gone != 0) << name;
        // The lists on screen hear of the forgotten name (a whole refresh) and of the new one.
        if (*gone) {
            EXPECT_FALSE(l->defined(gone)) << name;
            EXPECT_EQ(client.take(), (QStringList{"refresh:", QStringLiteral("refresh:") + name})) << name;
        } else {
            EXPECT_EQ(client.take(), QStringList()) << name;
        }
        EXPECT_EQ(l->len(), 5) << name;
    }
    for (const char* n : {"Me", "Ann", "P3", "New1", "New2"}) EXPECT_TRUE(l->defined(n)) << n;

    // The mark stays on the disk and never leaves in the public copy.
    l->markAnnouncedOnly("New1");
    l->markAnnouncedOnly("Me");
    EXPECT_FALSE(l->isAnnouncedOnly("Me"));
    ASSERT_TRUE(l->save());
    open();
    l->setMaxUsers(5);
    EXPECT_TRUE(l->isAnnouncedOnly("New1"));
    EXPECT_FALSE(l->isAnnouncedOnly("Ann"));
    EXPECT_EQ(l->getPublicDest("New1")->getData(RLdestinationList::kAnnouncedKey), "");
    hello("New4", "10.0.0.10");
    EXPECT_TRUE(l->defined("New4"));
    EXPECT_FALSE(l->defined("New1"));
}
