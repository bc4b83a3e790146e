// Control mail of any kind and keys, from any claimed writer, over any hop,
// handled by a relay messenger whose settings trust "adm" and name "srv" as
// a server of its routing: always consumed with an empty reply and never
// filed; this machine's own networking keys never change; nobody but the
// administrator changes a setting; nobody is routed through a server the
// settings don't name; the own user stays. (The one change a server may make
// to this machine's keys: renaming itself renames it in "routing".)
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "foundation/serializable.h"
#include "node/rldestinationlist.h"
#include "node/rlnode.h"
#include "node/rlstuff.h"
#include "relay/rlmessengerserver.h"
#include "relay/rlroutingtable.h"

namespace {

struct NodeClient : RLnodeClient {
    RLencryptionPtr RLnodeClientMakeCrypter(const QString&, QString& error) override {
        error = "unknown encryption type";
        return nullptr;
    }
    void RLnodeClientOwnNameChanged(const QString&) override {}
};

// No transfer leaves: every recipient counts as served at once, so that
// nothing waits in the store from one input to the next.
struct QuietNode : RLnode {
    using RLnode::RLnode;
    void sendMessage(const RLmessagePtr& message, const list& names, RLtransferProgressInterface*,
                     RLnodeSenderClient* c) override {
        for (const Value& v : names.a)
            if (c) c->RLsenderClientFinishedWithoutConnection(message->get("id").toString(), v.toString(), QString());
    }
};

// A settings store in memory that takes every pair.
struct Store : RLsettingsKind {
    hashPtr h = std::make_shared<aHash>();
    hashPtr contents() override { return h; }
    bool accepts(const QString&, const Value&, QString&) override { return true; }
    bool apply(hash& received, bool merge) override {
        if (!merge) h->clear();
        for (int i = 0; i < received.len(); ++i) {
            QString k;
            Value v;
            received.nthPair(i, k, v);
            h->set(k, v);
        }
        return true;
    }
};

const char* const kUsers[] = {"adm", "srv", "rogue", "bob", "ann"};
const char* const kKinds[] = {"settings", "settingsAdmin", "reqSettings", "delName", "chgName"};

struct Rig {
    // In memory where the machine has it: every store write is synced.
    QTemporaryDir dir{QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/kv-fuzz-XXXXXX") : QString()};
    NodeClient nodeClient;
    std::shared_ptr<QuietNode> node;
    randomGetter random;
    std::shared_ptr<RLmessengerServer> relay;
    Store prefs, net;

    Rig() {
        RLstuff::RLNinitializeNetworking();
        RLnodeParameters p("ann", "5.0");
        p.destListFile = dir.filePath("users");
        p.deletedNameFile = dir.filePath("deleted names");
        p.privateNotesFile = dir.filePath("notes");
        p.attachmentsFolder = dir.filePath("Data/attachments");
        node = RLnode::make<QuietNode>(p, &nodeClient);
        relay = RLmessenger::make<RLmessengerServer>(dir.filePath("Data"), node.get(), nullptr, false,
                                                     dir.filePath("Data"), random);
        relay->setGeneralSettings(&prefs);
        relay->setNetworkingSettings(&net);
    }
    void reset() {
        relay->setRoutingTable(std::make_shared<RLroutingTable>("srv"));
        // The users as they were; a record left as it was is kept (making
        // one again asks a server for its list, which costs a store write).
        struct User {
            const char *name, *ip, *flags;
        };
        static const User baseline[] = {
            {"adm", "10.0.0.2", ""}, {"srv", "10.0.0.3", "s"}, {"rogue", "10.0.0.4", "s"}, {"bob", "10.0.0.5", ""}};
        auto& users = *node->destinationList;
        QStringList extra;
        for (int i = 0; i < users.len(); ++i) {
            const QString n = users.nthKey(i);
            const bool known = std::any_of(std::begin(baseline), std::end(baseline),
                                           [&](const User& u) { return n.compare(u.name, Qt::CaseInsensitive) == 0; });
            if (!known && n.compare("ann", Qt::CaseInsensitive) != 0) extra << n;
        }
        for (const QString& n : extra) users.delete_(n, 0, false);
        for (const User& u : baseline) {
            auto d = users.dest(u.name);
            if (d && d->name == u.name && d->TCPIPdest.ipAddr == u.ip && d->flags == u.flags &&
                d->TCPIPdest.available && d->getData("s").isEmpty())
                continue;
            if (d) users.delete_(u.name, 0, false);
            users.deletedNames->clear();
            users.addTCPIP(u.name, u.ip, true, "", "5.0", u.flags, true);
        }
        users.deletedNames->clear();
        prefs.h->clear();
        prefs.h->set("logLevel", Value(int32_t(3)));
        net.h->clear();
        net.h->set("controlSenders", Value("adm"));
        net.h->set("routing", Value("srv"));
        net.h->set("listenPort", Value(int32_t(3762)));
        net.h->set("server", Value(false));
        net.h->set("useEncryption", Value(true));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char arg0[] = "fuzz_control_mail";
    static char* argv[] = {arg0, nullptr};
    static QCoreApplication app(argc, argv);
    static Rig rig;
    if (size < 3) return 0;
    rig.reset();
    const QString orig = QString::fromLatin1(kUsers[data[0] % 5]);
    const QString from = QString::fromLatin1(kUsers[data[1] % 5]);
    const bool elsewhere = data[1] & 0x80;  // the transfer comes from an address nobody is recorded at
    const QString kind = (data[2] & 0x80) ? QStringLiteral("other") : QString::fromLatin1(kKinds[data[2] % 5]);

    auto msg = std::make_shared<RLmessage>();
    msg->set("type", Value("msg"));
    msg->set("id", Value("f1"));
    msg->set("date", Value("3850000000"));
    msg->set("to", Value("ann"));
    msg->set("text", Value(""));
    msg->set("from", Value(from));
    msg->set("orig", Value(orig));
    msg->set("KVtype", Value("ctrl"));
    msg->set("KVctrlType", Value(kind));
    // The rest: "key=value" lines; a key ending in "+" is a merge flag.
    const QByteArray rest(reinterpret_cast<const char*>(data) + 3, qsizetype(size - 3));
    for (const QByteArray& line : rest.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0) continue;
        const QString key = QString::fromUtf8(line.left(eq));
        if (key.endsWith('+')) msg->set(key, Value(true));
        else msg->set(key, Value(QString::fromUtf8(line.mid(eq + 1))));
    }
    const QString id = msg->get("id").toString();

    RLarrival arrival;
    auto sender = rig.node->destinationList->dest(from);
    arrival.senderKnown = bool(sender);
    arrival.senderFlags = sender ? sender->flags : QString();
    arrival.senderAddress = sender ? sender->TCPIPdest.ipAddr : QString();
    arrival.peerAddress = elsewhere ? QStringLiteral("10.0.0.99") : arrival.senderAddress;
    const QByteArray prefsBefore = hashStuff::serializeHash(*rig.prefs.h);
    const QByteArray netBefore = hashStuff::serializeHash(*rig.net.h);
    const Value localBefore[] = {rig.net.h->get("controlSenders"), rig.net.h->get("routing"),
                                 rig.net.h->get("listenPort"), rig.net.h->get("server")};

    const QString reply = rig.relay->RLreceiverClientReceiveMessageFrom(msg, "msg", false, arrival);
    QCoreApplication::processEvents();  // the replies a request asked for go out

    if (!reply.isEmpty()) __builtin_trap();
    if (rig.relay->getMessage(id) && rig.relay->getMessage(id)->get("KVtype").toString() == "ctrl") __builtin_trap();
    const bool serverRenamed = kind == QLatin1String("chgName") && orig == QLatin1String("srv");
    const Value localAfter[] = {rig.net.h->get("controlSenders"), rig.net.h->get("routing"),
                                rig.net.h->get("listenPort"), rig.net.h->get("server")};
    for (int i = 0; i < 4; ++i)
        if (localBefore[i].toString() != localAfter[i].toString() && !(serverRenamed && i == 1)) __builtin_trap();
    if (orig != QLatin1String("adm") && !serverRenamed &&
        (hashStuff::serializeHash(*rig.prefs.h) != prefsBefore || hashStuff::serializeHash(*rig.net.h) != netBefore))
        __builtin_trap();
    auto& users = *rig.node->destinationList;
    if (!users.dest("ann")) __builtin_trap();
    for (int i = 0; i < users.len(); ++i) {
        auto d = users.dest(users.nthKey(i));
        const QString via = d ? d->getData("s") : QString();
        if (!via.isEmpty() && via.compare("srv", Qt::CaseInsensitive) != 0) __builtin_trap();
    }
    return 0;
}
