// The node's construction, dispatch of received messages, its own message
// types, the cipher choice, the subnet test, flags and renames.
#include <QFile>
#include <QFileInfo>

#include "nodefixture.h"
#include "records/networksettings.h"
#include "records/nodefacts.h"
#include "transport/hellopacket.h"
#include "transport/netconstants.h"

TEST_F(NodeTest, ConstructionWritesTheListWithTheOwnEntryAndInstallsTheNode) {
    const QString file = params().destListFile;
    ASSERT_TRUE(QFileInfo::exists(file));
    auto me = node->destinationList->dest("Me");
    ASSERT_TRUE(me);
    EXPECT_EQ(me->TCPIPdest.ipAddr, "127.0.0.1");
    EXPECT_TRUE(me->isAvailable());
    // The node's records know it.
    auto made = std::dynamic_pointer_cast<RLmessage>(node->recordsFactory->serializableFactoryNew("RLme"));
    // The cast gives null if the factory made nothing or a record of another class, and the next
    // line would then read through it.
    ASSERT_TRUE(made);
    EXPECT_EQ(made->nodeFacts, node.get());
    EXPECT_EQ(node->port(), 3762);
    EXPECT_EQ(node->attachmentsFolder(), params().attachmentsFolder);

    // A second node on the same file finds the entry there.
    known("ann", "10.0.0.5");
    // The entry for ann is saved explicitly, because the second node learns of her from the file
    // alone.
    ASSERT_TRUE(node->destinationList->save());
    makeNode();
    EXPECT_TRUE(node->destinationList->dest("ann"));
    // Found in lower case although the node is called "Me": names are looked up without regard to
    // case.
    EXPECT_TRUE(node->destinationList->dest("me"));
}

// The two pings go into different batches, 0 and 3, so an empty queue after closing shows that the
// abort is not limited to one batch. The list is gone as well, and both ways of reaching it give
// null, so code that may run after a close has to check for that. A closed node can still be
// destroyed.
TEST_F(NodeTest, CloseAbortsEveryTransferAndDropsTheList) {
    QString label;
    node->sendPing("127.0.0.1", 0, label);
    node->sendPing("127.0.0.1", 3, label);
    EXPECT_EQ(node->sendQueue->size(), 2);
    node->close();
    EXPECT_EQ(node->sendQueue->size(), 0);
    EXPECT_FALSE(node->destinationList);
    EXPECT_FALSE(node->destinations());
    node.reset();
}

TEST(NodeParameters, Defaults) {
    RLnodeParameters p("ann", "5.1");
    EXPECT_EQ(p.myname, "ann");
    EXPECT_EQ(p.version, "5.1");
    EXPECT_TRUE(p.useCompression);
    // The default differs from the port of the fixture's node, which is 3762.
    EXPECT_EQ(p.port, 3484);
    EXPECT_FALSE(p.realSendToSelf);
    // Just the file names are compared, since the folders depend on who runs the tests.
    EXPECT_EQ(QFileInfo(p.destListFile).fileName(), "destlist");
    EXPECT_EQ(QFileInfo(p.deletedNameFile).fileName(), "deleted names");
    EXPECT_EQ(QFileInfo(p.privateNotesFile).fileName(), "notes");
}

TEST_F(NodeTest, DispatchByType) {
    RecordingReceiver messenger("ok\r\n");
    node->registerReceiverClient(&messenger, "msg");
    // The expected ping answer is built from the node itself, and the last check of this test pins
    // down its exact text.
    const QString hello = QString::fromUtf8(helloPacket(*node).packet);
    struct Case {
        QString type;
        QString answer;
        QStringList received;
    };
    // An answer begins with "+" when the message was taken and with "-" when it was refused. The
    // type is matched without regard to case, but the receiver is told the spelling that arrived:
    // "MSG" reaches the client registered for "msg" and is recorded as "MSG:net".
    const Case cases[] = {
        {"", "-no type!", {}},           {"PING", "+" + hello, {}},       {"ping", "+" + hello, {}},
        {"msg", "+ok\r\n", {"msg:net"}}, {"MSG", "+ok\r\n", {"MSG:net"}}, {"xyz", "-unknown message type", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type.toStdString());
        // The receiver serves all the cases, so its calls are cleared to keep one case from
        // passing on the strength of another.
        messenger.calls.clear();
        FakeReply reply;
        node->handleMessage(reply, message(c.type, "ann"));
        EXPECT_EQ(reply.answers, QStringList{c.answer});
        EXPECT_EQ(messenger.calls, c.received);
    }
    // Split at the line breaks, the hello has the name as its third part, the version as its fifth
    // and the flags as its sixth, which is empty here.
    EXPECT_EQ(hello, "\r\n\r\nMe\r\n\r\n5.0\r\n\r\n");
}

TEST_F(NodeTest, ALaterRegistrationReplacesTheClientAndTheTextGetsItsEncoding) {
    RecordingReceiver first("one\r\n"), second("two\r\n");
    node->registerReceiverClient(&first, "msg");
    // "Msg" and "msg" are the same registration, so the second client takes the place of the first
    // instead of being added beside it.
    node->registerReceiverClient(&second, "Msg");
    auto m = message("msg", "ann");
    m->decodeAndSet("text", "sHello");
    // The encoding travels as a field of its own next to the text. The node joins the two before
    // it passes the message on, so the receiver finds the encoding already set on the text value.
    m->decodeAndSet("encoding", "i" + QByteArray::number(platform::encodings::UTF8));
    FakeReply reply;
    node->handleMessage(reply, m);
    EXPECT_EQ(reply.answers, QStringList{"+two\r\n"});
    EXPECT_TRUE(first.calls.isEmpty());
    ASSERT_EQ(second.messages.size(), 1u);
    EXPECT_EQ(second.messages[0]->get("text").textEncoding(), platform::encodings::UTF8);
}

TEST_F(NodeTest, AnnouncedUsersAreRecordedAtTheirAddress) {
    // The platform comes before the version and the flags in this call. As all three are strings,
    // the checks below name each field to catch a mix-up.
    node->destinations()->addTCPIP("ann", "10.0.0.7", true, "mac-carb102", "5.2", "s", true);
    auto ann = node->destinationList->dest("ann");
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->TCPIPdest.ipAddr, "10.0.0.7");
    EXPECT_TRUE(ann->isAvailable());
    EXPECT_EQ(ann->platform, "mac-carb102");
    EXPECT_EQ(ann->version, "5.2");
    EXPECT_EQ(ann->flags, "s");
}

TEST_F(NodeTest, OurOwnNameFromAnotherAddressIsIgnoredAndLogged) {
    // The name differs from the node's own in case and still counts as its own. The "s" is there
    // to show: had the announcement been taken, the flags of the own entry would no longer be
    // empty.
    node->destinations()->addTCPIP("me", "10.0.0.66", true, "", "5.0", "s", true);
    auto me = node->destinationList->dest("Me");
    EXPECT_EQ(me->TCPIPdest.ipAddr, "127.0.0.1");
    EXPECT_EQ(me->flags, "");
    EXPECT_TRUE(log.has("ignored an announcement of our own name from 10.0.0.66"));

    log.lines.clear();
    // The same rule has to hold for the second form of the call, which takes a hello packet and
    // finds the name and flags in it.
    helloPacket packet(QByteArray("\r\n\r\nMe\r\n\r\n5.0\r\ns\r\n"));
    node->destinations()->addTCPIP(packet, "10.0.0.67", true);
    EXPECT_TRUE(log.has("from 10.0.0.67"));
    EXPECT_EQ(node->destinationList->dest("Me")->flags, "");
    log.lines.clear();
    // From the own entry's address the announcement is the expected one, so nothing is logged.
    node->destinations()->addTCPIP("Me", "127.0.0.1", true, "", "5.0", "", true);
    EXPECT_FALSE(log.has("own name"));
}

TEST_F(NodeTest, ByeIsAnsweredFirstAndHeededOnlyFromTheRecordedAddress) {
    known("ann", "10.0.0.5");
    struct Case {
        QString from, ip;
        bool availableAfter;
    };
    const Case cases[] = {
        {"ann", "10.0.0.99", true},    // someone else saying ann left
        {"ann", "10.0.0.5", false},    // ann herself
        {"nobody", "10.0.0.5", true},  // unknown sender: answered, nothing changes
        {"Me", "127.0.0.1", true},     // our own name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.from + "@" + c.ip).toStdString());
        // Repeated for every case, because the one in which ann herself leaves marks her as
        // unavailable and the next case needs her back.
        known("ann", "10.0.0.5");
        FakeReply reply(c.ip);
        bool availableAtAnswer = false;
        // Runs at the moment the answer is given. That ann is still available then shows that the
        // node answers first and acts on the message afterwards.
        reply.onAnswer = [&] { availableAtAnswer = node->destinationList->isAvailable("ann"); };
        node->handleMessage(reply, message("bye", c.from));
        EXPECT_EQ(reply.answers, QStringList{"+"});
        EXPECT_TRUE(availableAtAnswer);
        EXPECT_EQ(node->destinationList->isAvailable("ann"), c.availableAfter);
        // Even a bye from another address must not move ann's record to that address.
        EXPECT_EQ(node->destinationList->dest("ann")->TCPIPdest.ipAddr, "10.0.0.5");
        EXPECT_TRUE(node->destinationList->isAvailable("Me"));
    }
    // A bye from an unknown sender must not create an entry for that sender.
    EXPECT_FALSE(node->destinationList->defined("nobody"));
}

namespace {
// Trusts the names it holds to delete users.
struct NameAuthority : RLnameAuthority {
    QStringList trusted;
    bool mayDeleteNames(const QString& sender) override { return trusted.contains(sender, Qt::CaseInsensitive); }
};
}  // namespace

TEST_F(NodeTest, DelnameOnlyFromATrustedServerAtItsAddressWithItsDateClampedToNow) {
    NameAuthority authority;
    authority.trusted = {"srv"};
    node->setNameAuthority(&authority);
    known("srv", "10.0.0.2", true, "s");
    known("peer", "10.0.0.3", true, "s");  // calls itself a server
    known("other", "10.0.0.6");
    struct Case {
        QString from, ip, name;
        double dateOffset;
        bool deleted;
    };
    // The rows take away one condition at a time: the sender must be on the authority's list, must
    // write from its recorded address, and must name a user who is not the node itself and whose
    // name is not far too long. Each of them is answered with "+" all the same, so the sender
    // can't tell from the answer whether the name was deleted.
    const Case cases[] = {
        {"peer", "10.0.0.3", "bob", -10, false},             // a self-declared server flag proves nothing
        {"other", "10.0.0.6", "bob", -10, false},            // not a server
        {"srv", "10.0.0.77", "bob", -10, false},             // a server's name from elsewhere
        {"srv", "10.0.0.2", "me", -10, false},               // our own name is never deleted
        {"srv", "10.0.0.2", QString(300, 'b'), -10, false},  // no user has such a name
        {"srv", "10.0.0.2", "bob", -10, true},
        {"srv", "10.0.0.2", "bob", +5000, true},  // a date to come is taken as now
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.from + "@" + c.ip + " " + c.name.left(8)).toStdString());
        // Adds bob again for each case, as the ones that succeed remove him. The last case
        // therefore deletes him a second time.
        known("bob", "10.0.0.4");
        auto m = message("delname", c.from);
        // The message claims the server flag in every case, including those from "other" and
        // "peer", which shows that the claim carries no weight.
        m->set("fromFlags", Value("s"));
        const double date = now() + c.dateOffset;
        m->set("date", Value(QString::number(qint64(date))));
        m->set("name", Value(c.name));
        FakeReply reply(c.ip);
        bool knownAtAnswer = false;
        // Looks at the list while the answer is being given, when nothing may have been deleted
        // yet.
        reply.onAnswer = [&] { knownAtAnswer = node->destinationList->defined(c.name); };
        log.lines.clear();
        node->handleMessage(reply, m);
        EXPECT_EQ(reply.answers, QStringList{"+"});
        // The long name was never in the list, so it is expected to be unknown; "bob" and "me" are
        // known at this point.
        EXPECT_EQ(knownAtAnswer, c.name.size() < 100);
        EXPECT_EQ(!node->destinationList->defined("bob"), c.deleted);
        // The address is logged whether the deletion is carried out or refused.
        EXPECT_TRUE(log.has(c.ip));
        if (c.deleted) {
            // The smaller of the two times is kept: a date 10 seconds ago stays as sent, while one
            // 5000 seconds ahead becomes the present time.
            EXPECT_EQ(node->destinationList->deletedNames->deletionTime(c.name), std::min(date, now()));
        }
        EXPECT_TRUE(node->destinationList->defined("Me"));
    }
    // The refused name has left no trace among the deleted names either.
    EXPECT_FALSE(node->destinationList->deletedNames->defined(QString(300, 'b')));
}

// The sender has the server flag and writes from its recorded address, so the absent authority is
// the one thing that stops the deletion. With none set, the node refuses; it does not fall back on
// the flag.
TEST_F(NodeTest, WithoutANameAuthorityNobodyDeletesNames) {
    known("srv", "10.0.0.2", true, "s");
    known("bob", "10.0.0.4");
    auto m = message("delname", "srv");
    m->set("name", Value("bob"));
    m->set("date", Value(QString::number(qint64(now()))));
    FakeReply reply("10.0.0.2");
    node->handleMessage(reply, m);
    EXPECT_EQ(reply.answers, QStringList{"+"});
    EXPECT_TRUE(node->destinationList->defined("bob"));
}

// ---- cipher choice ----------------------------------------------------------

namespace {
// Builds the opening of an enciphered transfer: the type between two tildes, the length of the
// block in bytes, a dot, then the block. Type "std" with the block "abcd" gives "~std~4.abcd".
QByteArray header(const QString& type, const QByteArray& block) {
    return "~" + type.toUtf8() + "~" + QByteArray::number(block.size()) + "." + block;
}
}  // namespace

// The node admits an enciphered transfer once, within a day of its clock,
// and remembers it across a restart in its journal.
TEST_F(NodeTest, AdmitsEachEncipheredTransferOnceAcrossARestart) {
    auto p = params();
    p.seenTransfersFile = dir.filePath("transfers seen");
    // The first node is closed before another is made, so that two nodes never work on the same
    // files at once.
    node->close();
    node = RLnode::make(p, &nodeClient);
    const qint64 now = platform::theClock().now().toSecsSinceEpoch();
    // An hour old, so well within the day allowed. The first use is admitted and the second is
    // refused as a replay, though the address is the same.
    const auto opening = transferCodec::transferOpening::fresh(now - 3600);
    EXPECT_EQ(node->admitTransfer(opening, "192.168.1.30"), "");
    EXPECT_EQ(node->admitTransfer(opening, "192.168.1.30"), "transfer replayed");
    // 25 hours ahead is beyond the day as well. The limit holds in both directions, and the error
    // text is the same one for a time to come.
    EXPECT_EQ(node->admitTransfer(transferCodec::transferOpening::fresh(now + 25 * 3600), "192.168.1.30"),
              "transfer too old");
    node->close();
    node = RLnode::make(p, &nodeClient);
    // The new node has not met this opening itself and can know it from the journal alone.
    EXPECT_EQ(node->admitTransfer(opening, "192.168.1.30"), "transfer replayed");
    // A new opening from the same address is admitted, so the refusals above concern the opening
    // and not the sender.
    EXPECT_EQ(node->admitTransfer(transferCodec::transferOpening::fresh(now), "192.168.1.30"), "");
}

// The result is the number of bytes used up. Zero has two meanings, told apart by the error: with
// none, more data is needed; with one, the header can't become valid however much follows.
TEST_F(NodeTest, GetCrypterWaitsForTheWholeHeaderAndRefusesMalformedOnes) {
    RLencryptionStandard sender("office pass");
    const QByteArray block = sender.encryptBlock(transferCodec::openingText(transferCodec::transferOpening::fresh(0)));
    const QByteArray full = header("std", block);
    const int headerLen = full.size() - block.size();
    struct Case {
        QByteArray data;
        int result;
        QString error;
    };
    // "~std~4" has to wait, as more digits may follow. A type that runs to 80 letters without its
    // closing tilde is refused, and so is a length of 99999, so a peer can't keep the node
    // collecting data for a header that never ends.
    const Case cases[] = {
        {full.left(headerLen + 5), 0, ""},
        {"~st", 0, ""},
        {"~std~4", 0, ""},
        {"~std~x.abc", 0, "malformed encryption header"},
        {"~std~.abc", 0, "malformed encryption header"},
        {"std~4.abcd", 0, "malformed encryption header"},
        {"~" + QByteArray(80, 'a'), 0, "malformed encryption header"},
        {"~std~99999.", 0, "malformed encryption header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testutil::visible(c.data).toStdString());
        // Starts out holding a cipher, so the check below shows that the call clears it and does
        // not just leave it empty.
        RLencryptionPtr crypter = std::make_shared<RLencryption>();
        QString error;
        EXPECT_EQ(node->getCrypter(c.data, crypter, error), c.result);
        EXPECT_FALSE(crypter);
        EXPECT_EQ(error, c.error);
    }
    // The owner was not asked to make a cipher for any of these, so the header is judged complete
    // and well formed first.
    EXPECT_EQ(nodeClient.made, 0);
    EXPECT_FALSE(node->crypter());
    RLencryptionPtr crypter;
    QString error;
    // What follows the block is not counted. The caller can cut off exactly this many bytes and go
    // on reading at "17.more".
    EXPECT_EQ(node->getCrypter(full + "17.more", crypter, error), full.size());
    EXPECT_TRUE(crypter);
    EXPECT_EQ(error, "");
}

TEST_F(NodeTest, GetCrypterResults) {
    RLencryptionStandard right("office pass"), wrong("other pass");
    const QByteArray opening = transferCodec::openingText(transferCodec::transferOpening::fresh(0));
    const QByteArray good = right.encryptBlock(opening);
    const QByteArray bad = wrong.encryptBlock(opening);
    struct Case {
        const char* what;
        bool nodeHasCipher;
        bool clientSilent;
        QString type;
        QByteArray block;
        QString error;
        bool nodeCipherAfter;
    };
    // Without a cipher of its own the node asks its owner for one of the announced type and keeps
    // it if it deciphers the test string. With one, the announced type doesn't matter: "xyz"
    // succeeds because the key is right, and "std" fails because it is wrong.
    const Case cases[] = {
        {"adopted on demand", false, false, "std", good, "", true},
        {"failed test adopts nothing", false, false, "std", bad, "unable to decrypt test string", false},
        {"type the owner can't make", false, false, "xyz", good, "unknown encryption type", false},
        {"owner gives no reason", false, true, "xyz", good, "unknown error while creating decrypter", false},
        {"own cipher whatever the type", true, false, "xyz", good, "", true},
        {"own cipher, wrong key", true, false, "std", bad, "unable to decrypt test string", true},
        // The test string is compared exactly, as the transfer's reader does.
        {"test string in other letter case", false, false, "std", right.encryptBlock("kvok5"),
         "unable to decrypt test string", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto own = std::make_shared<RLencryptionStandard>("office pass");
        // Sets the node's cipher anew for each case, since an earlier one may have left an adopted
        // cipher behind.
        node->setCrypter(c.nodeHasCipher ? own : nullptr);
        nodeClient.silent = c.clientSilent;
        const QByteArray data = header(c.type, c.block);
        RLencryptionPtr crypter;
        QString error;
        // A complete header is used up even when the cipher fails, so the caller must look at the
        // error and not at the result to learn whether it may go on.
        EXPECT_EQ(node->getCrypter(data, crypter, error), data.size());
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(bool(crypter), c.error.isEmpty());
        EXPECT_EQ(bool(node->crypter()), c.nodeCipherAfter);
        if (crypter) {
            // The cipher handed out is the very object the node keeps, not a second one with the
            // same key.
            EXPECT_EQ(crypter, node->crypter());
        }
        if (c.nodeHasCipher) {
            // A failed test must not cost the node the cipher it was given.
            EXPECT_EQ(node->crypter(), own);
        }
    }
}

// ---- subnet, flags, renames --------------------------------------------------------

TEST_F(NodeTest, SubnetOfTheDefaultInterface) {
    const std::pair<const char*, bool> cases[] = {
        {"192.168.1.200", true}, {"192.168.1.20", true}, {"192.168.10.5", false},
        {"10.0.0.1", false},     {"192.168", false},     {"not an address", false},
    };
    for (const auto& [ip, inside] : cases) EXPECT_EQ(node->isAddressInMySubnet(ip), inside) << ip;
}

TEST_F(NodeTest, FlagsAreLettersSetOnceAndCarriedByTheOwnEntry) {
    node->myFlagsSet("s");
    // The same letter in the other case is the same flag, so it is not added a second time.
    node->myFlagsSet("S");
    EXPECT_EQ(node->myFlags(), "s");
    EXPECT_EQ(node->destinationList->dest("Me")->flags, "s");
    EXPECT_EQ(QString::fromUtf8(helloPacket(*node).packet).section("\r\n", 5, 5), "s");
    const QDateTime written = QFileInfo(params().destListFile).lastModified();
    // With the file gone, a write shows as its return. The same step is used again below for
    // clearing a flag that is not set.
    QFile::remove(params().destListFile);
    node->myFlagsSet("s");  // no change: nothing written
    EXPECT_FALSE(QFileInfo::exists(params().destListFile));
    // Clearing ignores case too, and as it changes something the list is written again.
    node->myFlagsClear("S");
    EXPECT_EQ(node->myFlags(), "");
    EXPECT_EQ(node->destinationList->dest("Me")->flags, "");
    EXPECT_TRUE(QFileInfo::exists(params().destListFile));
    QFile::remove(params().destListFile);
    node->myFlagsClear("s");
    EXPECT_FALSE(QFileInfo::exists(params().destListFile));
    (void)written;
}

TEST_F(NodeTest, RenamesOfAnotherUserAndOfOurselves) {
    known("ann", "10.0.0.5");
    // A rename of someone else moves that entry to the new name and leaves the node's own name
    // alone. The owner is not told of a new identity, which the empty identityName shows.
    node->doChangeName("ann", "anna", now());
    EXPECT_EQ(node->myname(), "Me");
    EXPECT_TRUE(node->destinationList->defined("anna"));
    EXPECT_FALSE(node->destinationList->defined("ann"));
    EXPECT_EQ(nodeClient.identityName, "");

    // The old name is recognised as the node's own in lower case as well. This time the node, its
    // entry in the list, its hello and the owner must all take up the new name.
    node->doChangeName("me", "Myself", now());
    EXPECT_EQ(node->myname(), "Myself");
    EXPECT_EQ(nodeClient.identityName, "Myself");
    EXPECT_TRUE(node->destinationList->defined("Myself"));
    // Splitting at the carriage return alone leaves each line feed at the start of the next piece,
    // so the third piece is a line feed and the name.
    EXPECT_EQ(helloPacket(*node).packet.split('\r')[2], "\nMyself");
}

TEST_F(NodeTest, DeletingANameRecordsItsTimeAndNeverDeletesOurselves) {
    known("ann", "10.0.0.5");
    // The own name is refused in any case, and the false result tells the caller that nothing was
    // deleted.
    EXPECT_FALSE(node->doDeleteNameResult("ME", now()));
    EXPECT_TRUE(node->destinationList->defined("Me"));
    const double t = now() - 100;
    EXPECT_TRUE(node->doDeleteNameResult("ann", t));
    EXPECT_FALSE(node->destinationList->defined("ann"));
    EXPECT_EQ(node->destinationList->deletedNames->deletionTime("ann"), t);
    // An announcement older than the deletion is refused, a later one adds the user again.
    RLdestinationPtr d;
    // The limit is the deletion time itself: an announcement one second before it is refused, and
    // one at exactly that time already counts as new.
    EXPECT_EQ(node->destinationList->makeIfNotDefined("ann", d, "", "5.0", "", t - 1), RLdestinationList::kPrevDelete);
    EXPECT_EQ(node->destinationList->makeIfNotDefined("ann", d, "", "5.0", "", t), RLdestinationList::kNew);
}

// ---- where a message came from -------------------------------------------------

namespace {
// Records just the form of the call that carries the arrival. Should the node use the shorter
// form, the list would stay empty and the comparison would fail.
struct ArrivalReceiver : RLreceiverClient {
    QStringList seen;  // "peer|known|flags|address|local" per message
    QString RLreceiverClientReceiveMessage(const RLmessagePtr&, const QString&, bool) override { return {}; }
    QString RLreceiverClientReceiveMessageFrom(const RLmessagePtr&, const QString&, bool isLocal,
                                               const RLarrival& a) override {
        seen << QStringList{a.peerAddress, a.senderKnown ? "known" : "unknown", a.senderFlags, a.senderAddress,
                            isLocal || a.local ? "local" : "net"}
                    .join('|');
        return {};
    }
};
}  // namespace

TEST_F(NodeTest, TheReceiverHearsThePeerAndTheSendersRecordAsHeld) {
    ArrivalReceiver receiver;
    node->registerReceiverClient(&receiver, "msg");
    known("srv", "10.0.0.2", true, "s");
    // A transfer from a new address: the record is the one held before it
    // (its sender is registered only once the message is taken).
    FakeReply first("10.0.0.50");
    node->handleMessage(first, message("msg", "srv"));
    node->destinations()->addTCPIP("srv", "10.0.0.50", true, "", "5.0", "", true);
    FakeReply second("10.0.0.50");
    node->handleMessage(second, message("msg", "srv"));
    FakeReply stranger("10.0.0.9");
    node->handleMessage(stranger, message("msg", "nobody"));
    // The peer's address and the recorded one are reported separately, so a receiver can compare
    // them itself. For an unknown sender the flags and the recorded address are empty.
    EXPECT_EQ(receiver.seen, QStringList({"10.0.0.50|known|s|10.0.0.2|net", "10.0.0.50|known||10.0.0.50|net",
                                          "10.0.0.9|unknown|||net"}));
}

// The node applies the network settings it owns and leaves what is already
// in force: the cipher is made again only for another phrase, and turning the
// server flag off drops the known users only when the flag was on.
TEST_F(NodeTest, ApplyTakesTheSettingsItOwnsAndKeepsWhatIsInForce) {
    known("Ann", "192.168.1.30");
    networkSettings s;
    s.listenPort = 4001;
    s.useCompression = false;
    // With encryption off no cipher is made, so the pointer checked below is null.
    node->apply(s);
    EXPECT_EQ(node->port(), 4001);
    EXPECT_FALSE(node->useCompression());
    EXPECT_EQ(node->crypter(), nullptr);
    // Off and off again: the known users stay.
    EXPECT_TRUE(node->destinationList->dest("Ann"));

    s.useEncryption = true;
    s.netPass = "first phrase";
    node->apply(s);
    // Kept to compare the pointers after the later calls: an equal pointer means that the cipher
    // was left in place, a different one that it was made again.
    const RLencryptionPtr first = node->crypter();
    ASSERT_NE(first, nullptr);
    s.maxHops = 9;  // not the node's: the cipher stays the one made
    node->apply(s);
    EXPECT_EQ(node->crypter(), first);
    // A new phrase must replace the cipher, since the old one would go on using the key of the
    // first phrase.
    s.netPass = "second phrase";
    node->apply(s);
    ASSERT_NE(node->crypter(), nullptr);
    EXPECT_NE(node->crypter(), first);
    s.useEncryption = false;
    node->apply(s);
    EXPECT_EQ(node->crypter(), nullptr);

    s.server = true;
    node->apply(s);
    EXPECT_TRUE(node->myFlags().contains(RLnode::kServerFlag));
    // Turning the server flag on keeps the known users; they are dropped on the way back, when a
    // flag that was set is taken off.
    EXPECT_TRUE(node->destinationList->dest("Ann"));
    s.server = false;
    node->apply(s);
    EXPECT_FALSE(node->myFlags().contains(RLnode::kServerFlag));
    EXPECT_FALSE(node->destinationList->dest("Ann"));
}
