// The receive connection, driven through an endpoint the test feeds by hand:
// any split of the stream gives the same message and reply, the bundle
// lands in exactly one file of the announced size, and every way a transfer
// can fail leaves no bundle behind.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/testutil.h"
#include "connfixture.h"
#include "foundation/serializable.h"

using namespace conntest;
using testutil::visible;

namespace {

// How the round of a filed message ends, and the reply it brings.
struct SyncCase {
    enum Kind { synced, deleted, unsyncable };
    const char* what;
    Kind kind;
    const char* reply;
};
// A message deleted before its round came to it (delivered onward by a
// relay, or deleted by the user) was stored all the same.
const SyncCase kSyncCases[] = {{"synced", SyncCase::synced, "+\r\n.\r\n"},
                               {"deleted before its round", SyncCase::deleted, "+\r\n.\r\n"},
                               {"not synced", SyncCase::unsyncable, "- unable to store the message\r\n.\r\n"}};

class ReceiveConn : public testing::Test {
protected:
    ReceiveConn() {
        facts.folder = node.dir.filePath("sent");
        QDir().mkpath(facts.folder);
        bundlePath = QDir(facts.folder).filePath("12345");
        bundle.resize(300000);
        for (int i = 0; i < bundle.size(); ++i) bundle[i] = char((i * 7 + i / 251) & 0xff);
        testutil::writeFile(bundlePath, bundle);
    }
    // A receive connection in a registry of its own on a fresh endpoint.
    std::shared_ptr<RLreceiveConn> open() {
        e = std::make_shared<FakeEndpoint>();
        auto c = RLreceiveConn::create(e, registry, node);
        opened.push_back(c);
        return c;
    }
    ~ReceiveConn() override {
        for (auto& w : opened)
            if (auto c = w.lock()) c->deQueue();
    }
    // The node files each message as a store file, in a round that fails
    // when the case says so; the file's path.
    QString fileThrough(const SyncCase& k) {
        const QString stored = node.dir.filePath(QString("filed-%1-%2").arg(k.what).arg(++filings));
        node.onFile = [stored, kind = k.kind] {
            ASSERT_TRUE(platform::writeFileAtomic(stored, "the message"));
            if (kind == SyncCase::deleted) {
                ASSERT_TRUE(QFile::remove(stored));
            }
            // A path through a file: it can't be opened to be synced.
            if (kind == SyncCase::unsyncable) platform::syncGroup::current()->addFile(stored + "/inside");
        };
        return stored;
    }
    // Feeds the bytes in reads of `step` bytes (all at once for 0).
    void feed(const QByteArray& bytes, int step) {
        if (step <= 0) return e->deliver(bytes);
        for (qsizetype i = 0; i < bytes.size(); i += step) e->deliver(bytes.mid(i, step));
    }

    ScopedLog log;
    FakeNode node;
    Facts facts;
    QString bundlePath;
    QByteArray bundle;
    RLconnRegistryPtr registry = std::make_shared<RLconnRegistry>();
    std::shared_ptr<FakeEndpoint> e;
    std::vector<std::weak_ptr<RLreceiveConn>> opened;
    int filings = 0;
};

struct SplitCase {
    const char* name;
    int step;
    bool enciphered;
};

class ReceiveSplit : public ReceiveConn, public testing::WithParamInterface<SplitCase> {};

TEST_P(ReceiveSplit, SameMessageReplyAndBundleForEverySplit) {
    RLencryptionPtr cipher = GetParam().enciphered ? std::make_shared<RLencryptionStandard>("office secret") : nullptr;
    auto m = makeMessage(facts, "Hello\r\nthere", bundlePath);
    const QByteArray wire = wireBytes(*m, cipher);
    // Smaller steps only for the small parts, so that a byte-per-read run stays quick.
    auto c = open();
    const int step = GetParam().step;
    if (step == 1) {
        const qsizetype head = wire.indexOf("encs.") + 40, tail = wire.size() - 200;
        feed(wire.left(head), 1);
        feed(wire.mid(head, tail - head), 4099);
        feed(wire.mid(tail), 1);
    } else {
        feed(wire, step);
    }

    // Blocks after the first are opened by workers: the message is filed
    // once the loop has heard of the last one.
    ASSERT_TRUE(testutil::waitFor([&] { return !node.handled.empty(); }));
    ASSERT_EQ(node.handled.size(), 1u);
    RLmessagePtr got = node.handled[0];
    EXPECT_EQ(got->get("from").toString(), "ann");
    EXPECT_EQ(got->get("type").toString(), "msg");
    EXPECT_EQ(got->get("id").toString(), "m1");
    EXPECT_EQ(got->get("text").textBytes(), QByteArray("Hello\r\nthere"));
    auto file = got->get("encs").as<FileRef>();
    ASSERT_TRUE(file);
    EXPECT_EQ(QFileInfo(file->path()).dir().absolutePath(), QDir(node.attachmentsFolder()).absolutePath());
    EXPECT_EQ(testutil::readFile(file->path()), bundle);  // exactly the announced bytes
    EXPECT_EQ(visible(e->allWritten()), visible("+\r\n.\r\n"));
    EXPECT_EQ(node.registrations, QStringList{"ann|127.0.0.9|1||5.0|s"});
    EXPECT_EQ(c->pairsRead, got->len());
    EXPECT_TRUE(c->done);

    // Bytes after the end line change nothing.
    e->deliver("more\r\nbytes\r\n.\r\n");
    EXPECT_EQ(node.handled.size(), 1u);
    EXPECT_EQ(e->written.size(), 1u);

    // The sender's close ends the connection; the kept bundle stays.
    c->endpointDisconnected(e.get());
    EXPECT_EQ(registry->size(), 0);
    c.reset();
    EXPECT_EQ(node.bundleFiles().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Splits, ReceiveSplit,
                         testing::Values(SplitCase{"OneRead", 0, false}, SplitCase{"BytePerRead", 1, false},
                                         SplitCase{"OddReads", 997, false}, SplitCase{"EncipheredOneRead", 0, true},
                                         SplitCase{"EncipheredBytePerRead", 1, true},
                                         SplitCase{"EncipheredOddReads", 4093, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// With a committer the reply waits for the syncs of what it acknowledges:
// nothing is written in the read that ended the transfer, the reply comes
// once the batch is on the disk, and a batch that could not be synced is
// answered with a refusal, so the sender keeps the message.
TEST_F(ReceiveConn, TheReplyWaitsForTheSyncOfTheFiledMessage) {
    platform::syncCommitter committer;
    node.committer = &committer;
    for (const SyncCase& k : kSyncCases) {
        SCOPED_TRACE(k.what);
        const QString stored = fileThrough(k);
        auto m = makeMessage(facts, "x", bundlePath);
        auto c = open();
        e->deliver(wireBytes(*m));
        ASSERT_EQ(node.handled.size(), 1u);
        node.handled.clear();
        EXPECT_TRUE(e->written.empty()) << "no reply before the sync";
        if (k.kind != SyncCase::deleted) {
            EXPECT_EQ(testutil::readFile(stored), QByteArray("the message"));
        }
        ASSERT_TRUE(testutil::waitFor([&] { return !e->written.empty(); }));
        EXPECT_EQ(visible(e->allWritten()), visible(k.reply));
        // The bundle belongs to the filed message either way.
        c->endpointDisconnected(e.get());
        c.reset();
    }
    EXPECT_EQ(node.bundleFiles().size(), std::size(kSyncCases));
    node.committer = nullptr;
}

// An endpoint that has a descriptor for the reply gets it from the
// committer's thread as soon as the round has ended, not through the loop's
// socket; the loop then writes nothing more, and the connection counts as
// answered.
TEST_F(ReceiveConn, TheReplyLeavesFromTheCommitterWithoutWaitingForTheLoop) {
    platform::syncCommitter committer;
    node.committer = &committer;
    for (const SyncCase& k : kSyncCases) {
        SCOPED_TRACE(k.what);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        fileThrough(k);
        auto c = open();
        e->replyFd = pair[0];
        e->deliver(wireBytes(*makeMessage(facts, "x", bundlePath)));
        node.handled.clear();
        pollfd peer{pair[1], POLLIN, 0};
        ASSERT_TRUE(testutil::waitFor([&] { return ::poll(&peer, 1, 0) == 1; }));
        QByteArray got(256, '\0');
        const ssize_t n = ::read(pair[1], got.data(), size_t(got.size()));
        ASSERT_GT(n, 0);
        got.truncate(n);
        EXPECT_EQ(visible(got), visible(k.reply));
        EXPECT_TRUE(e->written.empty());
        ASSERT_TRUE(testutil::waitFor([&] { return c->answeredAtUs() >= 0; }));
        EXPECT_TRUE(e->written.empty()) << "written once, not again by the loop";
        c->endpointDisconnected(e.get());
        EXPECT_EQ(registry->size(), 0);
        c.reset();
        ::close(pair[0]);
        ::close(pair[1]);
    }
    node.committer = nullptr;
}

TEST_F(ReceiveConn, KeyLineAndFirstBundleBytesInOneRead) {
    auto m = makeMessage(facts, "x", bundlePath);
    const QByteArray wire = wireBytes(*m);
    const qsizetype cut = wire.indexOf("encs.") + 20;  // key line plus some bundle bytes
    auto c = open();
    e->deliver(wire.left(cut));
    ASSERT_EQ(node.bundleFiles().size(), 1);
    // Until the bundle is whole a marker says it is unfinished, for a crash to leave behind.
    EXPECT_EQ(node.unfinishedMarkers(), QStringList{node.bundleFiles()[0] + ".part"});
    e->deliver(wire.mid(cut));
    ASSERT_EQ(node.handled.size(), 1u);
    EXPECT_TRUE(node.unfinishedMarkers().isEmpty());
    EXPECT_EQ(QFileInfo(node.handled[0]->get("encs").as<FileRef>()->path()).size(), bundle.size());
}

TEST_F(ReceiveConn, ClosingMidBundleLeavesNoFile) {
    auto m = makeMessage(facts, "x", bundlePath);
    const QByteArray wire = wireBytes(*m);
    auto c = open();
    e->deliver(wire.left(wire.indexOf("encs.") + 1000));
    ASSERT_EQ(node.bundleFiles().size(), 1);
    c->endpointDisconnected(e.get());
    EXPECT_EQ(registry->size(), 0);
    EXPECT_TRUE(node.bundleFiles().isEmpty());
    EXPECT_TRUE(node.unfinishedMarkers().isEmpty());
    EXPECT_TRUE(node.handled.empty());
}

// Every ending in which the message is not kept leaves no bundle behind.
struct NotKeptCase {
    const char* name;
    Answer answer;
    QByteArray reply;
};

class ReceiveNotKept : public ReceiveConn, public testing::WithParamInterface<NotKeptCase> {};

TEST_P(ReceiveNotKept, LeavesNoBundle) {
    node.answer = GetParam().answer;
    auto m = makeMessage(facts, "x", bundlePath);
    auto c = open();
    e->deliver(wireBytes(*m));
    ASSERT_EQ(node.handled.size(), 1u);
    EXPECT_EQ(visible(e->allWritten()), visible(GetParam().reply));
    EXPECT_TRUE(node.bundleFiles().isEmpty());
    EXPECT_FALSE(node.handled[0]->hasAttachments());
}

INSTANTIATE_TEST_SUITE_P(Endings, ReceiveNotKept,
                         testing::Values(NotKeptCase{"Refused",
                                                     {Answer::refuse, {}, "unknown message type", true},
                                                     "- unknown message type\r\n.\r\n"},
                                         NotKeptCase{"AcceptedNotKept", {Answer::accept, {}, {}, false}, "+\r\n.\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReceiveConn, ASecondBundleIsRefusedAndBothFilesGo) {
    auto m = makeMessage(facts, "x", bundlePath);
    QByteArray wire = wireBytes(*m);
    wire.insert(wire.size() - 3, "encs.3\r\nabc");
    auto c = open();
    e->deliver(wire);
    EXPECT_TRUE(node.handled.empty());
    EXPECT_EQ(visible(e->allWritten()), visible("- more than one attachment bundle\r\n.\r\n"));
    EXPECT_TRUE(node.bundleFiles().isEmpty());
    EXPECT_TRUE(c->done);
}

TEST_F(ReceiveConn, OnlyTheStreamedBundleIsAFile) {
    // A peer names other files: a bundle path as text, a counted "encsMac",
    // and a typed file-like value under an unknown key.
    testutil::writeFile(node.dir.filePath("victim"), "keep me");
    const QByteArray victim = node.dir.filePath("victim").toUtf8();
    QByteArray wire = wireBytes(*makeMessage(facts, "x", bundlePath));
    wire.insert(wire.size() - 3, "encsMac\r\n" + victim + "\r\nencsMac.5\r\n12345" + "other\r\ns" + victim + "\r\n");
    auto c = open();
    e->deliver(wire);
    ASSERT_EQ(node.handled.size(), 1u);
    RLmessagePtr got = node.handled[0];
    EXPECT_FALSE(got->get("encsMac").as<FileRef>());
    int files = 0;
    for (int i = 0; i < got->len(); ++i)
        if (got->get(got->nthKey(i)).as<FileRef>()) ++files;
    EXPECT_EQ(files, 1);
    EXPECT_EQ(testutil::readFile(node.dir.filePath("victim")), "keep me");
}

TEST_F(ReceiveConn, ABundleSentAsALineIsUnescapedIntoTheFile) {
    RLmessage m("msg", facts, "bob", 3850000000.0);
    QByteArray wire = wireBytes(m);
    wire.insert(wire.size() - 3, "encs\r\nline\\none \\\\ two\r\n");
    auto c = open();
    e->deliver(wire);
    ASSERT_EQ(node.handled.size(), 1u);
    auto file = node.handled[0]->get("encs").as<FileRef>();
    ASSERT_TRUE(file);
    EXPECT_EQ(testutil::readFile(file->path()), QByteArray("line\r\none \\ two"));
}

TEST_F(ReceiveConn, AnEmptyBundleGivesAnEmptyFile) {
    testutil::writeFile(bundlePath, "");
    auto c = open();
    e->deliver(wireBytes(*makeMessage(facts, "x", bundlePath)));
    ASSERT_EQ(node.handled.size(), 1u);
    auto file = node.handled[0]->get("encs").as<FileRef>();
    ASSERT_TRUE(file);
    EXPECT_TRUE(QFileInfo::exists(file->path()));
    EXPECT_EQ(QFileInfo(file->path()).size(), 0);
}

// Only a complete transfer the node accepted announces its sender as on
// line, and a goodbye never does.
TEST_F(ReceiveConn, OnlyAnAcceptedTransferAnnouncesItsSender) {
    struct Case {
        QString type;
        Answer::Kind answer;
        bool complete;
        QStringList registrations;
    };
    const QStringList ann{"ann|127.0.0.9|1||5.0|s"};
    for (const Case& k : {Case{"msg", Answer::accept, true, ann}, Case{"ping", Answer::accept, true, ann},
                          Case{"BYE", Answer::accept, true, {}}, Case{"msg", Answer::refuse, true, {}},
                          Case{"msg", Answer::accept, false, {}}}) {
        SCOPED_TRACE((k.type + (k.complete ? "" : " unfinished")).toStdString());
        node.registrations.clear();
        node.saves = 0;
        node.answer.kind = k.answer;
        node.answer.error = "no thanks";
        RLmessage m(k.type, facts, "", 3850000000.0);
        auto c = open();
        const QByteArray wire = wireBytes(m);
        // Nothing is announced while the message is still coming.
        e->deliver(wire.left(wire.indexOf("date")));
        EXPECT_TRUE(node.registrations.isEmpty());
        e->deliver(k.complete ? wire.mid(wire.indexOf("date")) : wire.mid(wire.indexOf("date"), 8));
        EXPECT_EQ(node.registrations, k.registrations);
        EXPECT_EQ(node.saves > 0, !k.registrations.isEmpty());
        c->endpointDisconnected(e.get());
        EXPECT_EQ(node.registrations, k.registrations);
    }
}

TEST_F(ReceiveConn, NoDestinationListRegistersNobody) {
    node.hasDestinations = false;
    auto c = open();
    e->deliver(wireBytes(*makeMessage(facts, "x")));
    EXPECT_EQ(node.handled.size(), 1u);
    EXPECT_TRUE(node.registrations.isEmpty());
}

TEST_F(ReceiveConn, CipherHeaderRefusals) {
    struct Case {
        const char* name;
        QByteArray stream;
        QByteArray reply;  // empty: no answer yet
        QString admit;     // the node's answer to the transfer's time and id
    };
    RLencryptionStandard good("office secret"), other("another phrase");
    const auto opening = transferCodec::transferOpening::fresh(1800000000);
    const QByteArray goodHeader = transferCodec::cipherHeader(good, opening);
    for (const Case& k : {
             Case{"incomplete header waits", goodHeader.left(goodHeader.size() - 3), "", ""},
             Case{"unknown type", "~rot13~3.abc", "- unknown encryption type\r\n.\r\n", ""},
             Case{"wrong pass phrase", transferCodec::cipherHeader(other, opening),
                  "- unable to decrypt test string\r\n.\r\n", ""},
             Case{"bad block prefix", goodHeader + "12a", "- bad cryptformat\r\n.\r\n", ""},
             Case{"replayed", goodHeader, "- transfer replayed\r\n.\r\n", "transfer replayed"},
             Case{"too old", goodHeader, "- transfer too old\r\n.\r\n", "transfer too old"},
         }) {
        SCOPED_TRACE(k.name);
        node.admitRefusal = k.admit;
        node.openings.clear();
        auto c = open();
        e->deliver(k.stream);
        EXPECT_EQ(visible(e->allWritten()), visible(k.reply));
        EXPECT_EQ(c->done, !k.reply.isEmpty());
        // The node hears the time and id of every header that deciphers.
        if (!k.admit.isEmpty()) {
            ASSERT_EQ(node.openings.size(), 1u);
            EXPECT_EQ(node.openings[0].id, opening.id);
            EXPECT_EQ(node.openings[0].sentAt, opening.sentAt);
        }
        c->endpointDisconnected(e.get());
    }
    node.admitRefusal.clear();
}

// A connection holds a slot only while it keeps moving: the leading pairs
// within 10 s, then 1 KiB/s over 30 s; once answered, 10 s for the sender's
// close. A closed connection leaves no bundle behind.
TEST_F(ReceiveConn, ASlowOrSilentPeerLosesItsSlot) {
    auto m = makeMessage(facts, "x", bundlePath);
    const QByteArray wire = wireBytes(*m);
    const qsizetype leading = wire.indexOf("date\r\n");  // the sender's name is in
    ASSERT_GT(leading, 0);
    struct Step {
        int64_t afterMs;
        QByteArray bytes;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int64_t closedByMs;  // -1: still open at the end
        const char* logPart;
    };
    // The rest of the transfer at 2 KiB a second for a minute.
    std::vector<Step> steady{{0, wire.left(leading)}};
    for (int i = 0; i < 60; ++i) steady.push_back({1000, wire.mid(leading + i * 2048, 2048)});
    ASSERT_GT(wire.size(), leading + 60 * 2048 + 10);
    const Case cases[] = {
        {"silent", {}, 10000, "no sender named within 10 seconds"},
        {"a byte now and then", {{0, "t"}, {4000, "y"}, {4000, "p"}}, 10000, "no sender named"},
        {"leading pairs, then a trickle",
         {{0, wire.left(leading)}, {10000, "d"}, {10000, "a"}, {10000, "t"}},
         30000,
         "fewer than 1024 bytes a second over 30 seconds"},
        {"leading pairs, then 2 KiB a second", steady, -1, ""},
        {"answered, the sender never closes", {{0, wire}}, 10000, "did not close after the reply"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        platform::ScopedFakeClock clock;
        log.log.lines.clear();
        std::weak_ptr<RLreceiveConn> watch;
        int64_t elapsed = 0;
        {
            auto c = open();
            watch = c;
        }
        auto advance = [&](int64_t ms) {
            for (int64_t t = 0; t < ms; t += 500) {
                clock.fake.advance(500);
                elapsed += 500;
            }
        };
        const std::vector<Step>& steps = k.steps;
        for (const Step& st : steps) {
            advance(st.afterMs);
            if (watch.expired()) break;
            e->deliver(st.bytes);
        }
        advance(k.closedByMs < 0 ? 1000 : std::max<int64_t>(0, k.closedByMs + 2000 - elapsed));
        if (k.closedByMs < 0) {
            EXPECT_FALSE(watch.expired());
            EXPECT_EQ(registry->size(), 1);
            if (auto c = watch.lock()) c->deQueue();
        } else {
            EXPECT_TRUE(watch.expired());
            EXPECT_EQ(registry->size(), 0);
            EXPECT_TRUE(e->aborted);
            EXPECT_EQ(log.log.count(k.logPart), 1) << log.log.lines.join("\n").toStdString();
        }
        EXPECT_TRUE(node.bundleFiles().isEmpty() || std::string(k.name).starts_with("answered"));
    }
}

TEST_F(ReceiveConn, ErrorsAndDisconnectsEndTheConnectionOnce) {
    struct Case {
        int code;
        int lastErr;
        QString line;
    };
    for (const Case& k :
         {Case{0, 0, "6|RLreceiveConn|disconnected from 127.0.0.9"}, Case{103, 103, "6|RLreceiveConn|host unreachable"},
          Case{105, 105, "3|RLreceiveConn|error: 105"}}) {
        log.log.lines.clear();
        auto c = open();
        if (k.code == 0) c->endpointDisconnected(e.get());
        else c->endpointError(e.get(), k.code);
        EXPECT_EQ(c->lastErr, k.lastErr);
        EXPECT_EQ(registry->size(), 0);
        EXPECT_EQ(e->client, nullptr);
        c->deQueue();  // a second end changes nothing
        EXPECT_EQ(log.log.lines, QStringList{k.line});
    }
}

TEST_F(ReceiveConn, AConnectionOutOfAReplacedRegistryStillEnds) {
    auto c = open();
    registry = std::make_shared<RLconnRegistry>();  // the old one is now held only by the connection
    c->endpointDisconnected(e.get());
    EXPECT_EQ(c->myQ, nullptr);
    EXPECT_EQ(e->client, nullptr);
}

}  // namespace

namespace {

TEST(RLconnAbort, LogsTheAddressWhenThereIsAnEndpoint) {
    ScopedLog log;
    FakeNode node;
    auto registry = std::make_shared<RLconnRegistry>();
    auto bare = RLreceiveConn::create(nullptr, registry, node);
    auto e = std::make_shared<FakeEndpoint>();
    auto withEndpoint = RLreceiveConn::create(e, registry, node);
    ASSERT_EQ(registry->size(), 2);
    bare->abort();
    withEndpoint->abort();
    EXPECT_EQ(log.log.lines,
              (QStringList{"6|RLreceiveConn|aborting connection", "6|RLreceiveConn|aborting connection to 127.0.0.9"}));
    EXPECT_TRUE(e->aborted);
    EXPECT_EQ(e->client, nullptr);
    EXPECT_EQ(registry->size(), 0);
    bare->returnOK();  // no endpoint: nothing to write to, nothing fails
}

}  // namespace
