// A headless copy for the end-to-end tests: one node, its listening server
// with the real discovery, and the messenger on a storage folder, wired in
// the application's start-up order. Every messenger callback, every log
// entry and every change of a known user's status is printed as one line of
// JSON on standard output; commands come as one JSON object per line on
// standard input:
//
//   {"cmd":"send","to":["bob"],"text":"Hi","attachments":["/path"],"kind":"mail","id":"7"}
//        (optional "inReplyTo":"5" and "isAutoReply":true mark a reply; "forward":"S:a;b"
//        goes with the message as its forward table)
//   {"cmd":"list","folder":1}         {"cmd":"show","id":"7"}   (with "ccDestNames" and "bccDestNames")
//   {"cmd":"delete","id":"7"}         {"cmd":"detach","id":"7","to":"/folder"}
//   {"cmd":"ping","ip":"127.0.0.3"}   {"cmd":"hello"}
//   {"cmd":"quit"}
//
// Relay (the messenger is the product messenger, over the general and
// networking settings, groups, quick replies and auto replies in its folder):
//   {"cmd":"learn","name":"bob","flags":"","server":"S"}  a user known only through a server
//   "show" also gives every key of the stored message under "keys".
//   Message lines carry "inReplyTo" (the answered message's id, or "") and
//   "isAutoReply" (true for an automatic reply).
//   {"cmd":"users"}                                  the user list with flags, server and status
//   {"cmd":"groups"}  {"cmd":"setGroup","name":"Team","members":"A;B"}
//   {"cmd":"flickbacks"}   the quick replies in order, [name, text] each
//   {"cmd":"push","label":"Groups","to":["B"],"add":false}   the administrator's push
//   {"cmd":"rename","name":"A2"}                     renames this node's user everywhere
//   {"cmd":"deleteUsers","names":["C"]}              deletes users everywhere
//   {"cmd":"reqSettings","kinds":"KVnameList+","to":["S"]}
//   {"cmd":"read","id":"7"}                          marks a received message read (a receipt goes)
//   {"cmd":"listText","offline":["A"]}   the encoded user list a push carries ("text"), the
//                                        users named off line and seen later
//
// Each command is answered by one line with "event" set to its name (or
// "error" with the reason). The end of standard input quits too.
//
// kvnode --dir D --name N [--pass P] [--port P] [--broadcast B] [--bind A]
//        [--udp] [--return-after SECONDS] [--log-level L] [--no-compression]
//        [--server] [--max-hops N] [--direct-to-server] [--server-auto-delete true|false]
//        [--control-senders "A;B"] [--stop-after-store]
#include <unistd.h>

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <cstdio>

#include "engine/rlmessenger.h"
#include "foundation/betastuff.h"
#include "foundation/list.h"
#include "foundation/logger.h"
#include "foundation/serializable.h"
#include "node/rlbonjourhandler.h"
#include "node/rlnode.h"
#include "node/rlstuff.h"
#include "platform/alerts.h"
#include "platform/files.h"
#include "platform/task.h"
#include "records/attachmentsstuff.h"
#include "records/rlattacher.h"
#include "records/rlenvelopedelivery.h"
#include "relay/kavimomessenger.h"
#include "relay/rlroutingtable.h"
#include "relay/rlmessengerserver.h"
#include "app/controlmailkinds.h"
#include "settings/kvflickbacks.h"
#include "settings/kvgroups.h"
#include "settings/kvnetworking.h"
#include "settings/kvprefs.h"
#include "settings/rlautoreplies.h"
#include "transport/encryption.h"
#include "transport/rlserver.h"

namespace {

// Written in one piece and flushed at once: standard output into a pipe is buffered, and the
// reader waits for whole lines. stopAfterStore depends on the flush too, as _exit() throws
// buffered output away.
void emitLine(const QJsonObject& o) {
    const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

QJsonObject event(const QString& name, QJsonObject o = {}) {
    o.insert("event", name);
    return o;
}

// An envelope that is an RLenvelopeDelivery adds its per-name states and log. For other envelopes
// the two keys are absent; when the pointers are null they are there but empty.
QJsonObject envelopeJson(const RLenvelope& e) {
    QJsonObject o{{"id", e.id},   {"folder", e.folderID},     {"subject", e.subject},
                  {"who", e.who}, {"status", e.statusText()}, {"sentByMe", e.sentByMe}};
    if (auto* d = dynamic_cast<const RLenvelopeDelivery*>(&e)) {
        QJsonObject states, log;
        for (int i = 0; d->state && i < d->state->len(); ++i) {
            const QString n = d->state->nthKey(i);
            states.insert(n, d->state->get(n).toInt());
        }
        for (int i = 0; d->delivery && i < d->delivery->len(); ++i) {
            const QString n = d->delivery->nthKey(i);
            log.insert(n, d->delivery->get(n).toString());
        }
        o.insert("states", states);
        o.insert("log", log);
    }
    return o;
}

// Empty when the message has no file under "encs"; detach takes that as having no attachments.
QString bundleOf(RLmessage& m) {
    auto f = m.get("encs").as<FileRef>();
    return f ? f->path() : QString();
}

QJsonObject messageJson(RLmessage& m) {
    return {{"id", m.get("id").toString()},
            {"from", m.get("from").toString()},
            {"to", m.get("to").toString()},
            {"text", m.get("text").toString()},
            {"kind", m.get("KVtype").toString()},
            {"orig", m.get("orig").toString()},
            {"idorig", m.get("idorig").toString()},
            {"bundle", bundleOf(m)},
            {"inReplyTo", m.get("KVinReplyTo").toString()},
            {"isAutoReply", m.get("KVisAutoReply").toBool()},
            {"ccDestNames", m.get("ccDestNames").toString()},
            {"bccDestNames", m.get("bccDestNames").toString()}};
}

// Entries up to and including level are printed; main replaces the 5 with --log-level, whose
// default is the same.
struct hostLogger : logger {
    int32_t level = 5;
    void log(int32_t l, const QString& tag, const QString& text) override {
        if (l <= level) emitLine(event("log", {{"level", l}, {"tag", tag}, {"text", text}}));
    }
};

struct hostReporter : betaStuff::ReporterHost {
    logger* log = nullptr;
    logger* theLog() override { return log; }
    bool quitting() override { return false; }
};

// Nobody sits in front of this process, so alerts become lines instead of windows that would wait
// for a click. quit() ends the event loop with the status, which main returns after its orderly
// close.
struct hostDesktop : platform::Desktop {
    void systemAlert(int kind, const QString& message, const QString& explanation) override {
        emitLine(event("alert", {{"kind", kind}, {"message", message}, {"explanation", explanation}}));
    }
    void messageBox(const QString& text) override { emitLine(event("alert", {{"message", text}})); }
    void openURL(const QString&) override {}
    void quit(int status) override { QCoreApplication::exit(status); }
};

// The application's part: the cipher for the network pass phrase, and the
// users' status changes as lines.
struct hostNodeClient : RLnodeClient, RLdestinationStatusClient {
    QString passPhrase;
    RLnode* node = nullptr;
    RLencryptionPtr RLnodeClientMakeCrypter(const QString& type, QString& error) override {
        // An empty phrase means a copy without a cipher, so even the known type is then refused
        // with a null result and the error text.
        if (type == "std" && !passPhrase.isEmpty()) return std::make_shared<RLencryptionStandard>(passPhrase);
        error = "unknown encryption type";
        return nullptr;
    }
    void RLnodeClientOwnNameChanged(const QString&) override {}
    void report(const QString& name) {
        // node stays null until RLnode::make() has returned, so a status call during its work
        // prints nothing. A name the list does not know is passed over too.
        if (name.isEmpty() || !node || !node->destinationList) return;
        if (auto d = node->destinationList->dest(name))
            emitLine(event("status", {{"name", name}, {"available", d->isAvailable()}, {"ip", d->TCPIPdest.ipAddr}}));
    }
    void destinationStatusChanged(const QString& name, const QString&) override { report(name); }
    void destinationStatusRefresh(RLdestinationList&, const QString& name) override { report(name); }
};

struct hostMessengerClient : RLmessengerClient {
    void RLmessengerClientNewMessage(std::shared_ptr<RLmessage> m, std::shared_ptr<RLenvelope> e) override {
        QJsonObject o = messageJson(*m);
        o.insert("folder", e->folderID);
        o.insert("subject", e->subject);
        emitLine(event("newMessage", o));
    }
    void RLmessengerClientFolderChanged(int32_t f) override { emitLine(event("folderChanged", {{"folder", f}})); }
    void RLmessengerClientMessageChanged(std::shared_ptr<RLenvelope> e) override {
        emitLine(event("messageChanged", envelopeJson(*e)));
    }
    void RLmessengerClientMessageAddedToFolder(std::shared_ptr<RLenvelope> e) override {
        emitLine(event("addedToFolder", envelopeJson(*e)));
    }
    void RLmessengerClientMessageDeletedFromFolder(const QString& id, int32_t f) override {
        emitLine(event("deletedFromFolder", {{"id", id}, {"folder", f}}));
    }
    // Asks nobody: the ids are printed and the answer is false in all cases.
    bool RLmessengerClientCancelAutoDelete(const QStringList& ids) override {
        emitLine(event("cancelAutoDelete", {{"ids", QJsonArray::fromStringList(ids)}}));
        return false;
    }
    void RLmessengerClientNetworkScanFinished() override { emitLine(event("scanFinished")); }
    void RLmessengerClientNetworkScanStarting() override { emitLine(event("scanStarting")); }
    void RLmessengerClientChangingMessageStatus(std::shared_ptr<RLenvelope> e, deliveryStatus s) override {
        QJsonObject o = envelopeJson(*e);
        o.insert("newStatus", deliveryStatusText(s));
        emitLine(event("changingStatus", o));
    }
};

// The messenger's receive client for "msg", ending the process at once
// (as a kill would) once a message is stored and before its reply is
// written: the sender's transfer fails without an answer.
struct stopAfterStore : RLreceiverClient {
    RLreceiverClient* inner = nullptr;
    QString RLreceiverClientReceiveMessage(const RLmessagePtr& m, const QString& type, bool isLocal) override {
        // The short form goes through the long one with an empty arrival, so the stop is decided
        // in one place.
        return RLreceiverClientReceiveMessageFrom(m, type, isLocal, RLarrival{});
    }
    QString RLreceiverClientReceiveMessageFrom(const RLmessagePtr& m, const QString& type, bool isLocal,
                                               const RLarrival& arrival) override {
        const QString reply = inner->RLreceiverClientReceiveMessageFrom(m, type, isLocal, arrival);
        // A reply beginning with "- " is taken as a refusal: it goes back to the sender and the
        // process runs on. Otherwise _exit() ends the process with no destructors run and no
        // closing of the server, which is what makes it like a kill.
        if (!reply.startsWith(QLatin1String("- "))) {
            emitLine(event("stopping", {{"id", m->get("id").toString()}, {"idorig", m->get("idorig").toString()}}));
            ::_exit(0);
        }
        return reply;
    }
};

// ---- relay ------------------------------------------------------------------

// Every key of a stored message with its value as text (files and other
// objects left out).
QJsonObject relayMessageKeys(RLmessage& m) {
    QJsonObject keys;
    for (int i = 0; i < m.len(); ++i) {
        const QString k = m.nthKey(i);
        const Value v = m.get(k);
        if (v.isObject()) continue;
        // Integers stay JSON numbers; other plain values, a boolean included, come out as their
        // text.
        if (v.kind() == Value::Integer) keys.insert(k, v.toInt());
        else keys.insert(k, v.toString());
    }
    return keys;
}

// Records a user as known through a server, as the user-list push will.
QJsonObject relayLearn(RLnode& node, const QJsonObject& c) {
    const QString name = c.value("name").toString();
    RLdestinationPtr d;
    const QString result =
        node.destinationList->makeIfNotDefined(name, d, QString(), "5.0", c.value("flags").toString(), 0);
    if (!d) return event("error", {{"reason", "not learned: " + result}, {"name", name}});
    // The flags are set here as well as passed above, so they are this command's whether the user
    // is new or was in the list before. "s" is the key from which the users command reads the
    // server back.
    d->flags = c.value("flags").toString();
    d->setData("s", c.value("server").toString());
    // Saved before the answer, so a learn line means that save() has worked.
    if (!node.destinationList->save()) return event("error", {{"reason", "user list not saved"}, {"name", name}});
    return event("learn", {{"name", name}, {"server", c.value("server").toString()}});
}

// The networking settings the relay messenger takes from the options.
void relayApplyOptions(RLnode& node, RLmessengerServer& m, const QCommandLineParser& p) {
    // isSet() is false when just a default applies, so without --max-hops the messenger keeps its
    // own limit and the option's default of 5 is not used. The server flag is set but not cleared
    // here. For --server-auto-delete all values but "false" count as true.
    if (p.isSet("server")) node.myFlagsSet(RLnode::kServerFlag);
    if (p.isSet("max-hops")) m.setMaxHopCount(p.value("max-hops").toInt());
    m.setDirectToServer(p.isSet("direct-to-server"));
    m.setDeleteServerMailAfterDelivery(p.value("server-auto-delete") != "false");
}

// The row refresh and the send sound as lines.
struct hostView : RLmessengerView {
    void updateMessage(const QString& id) override { emitLine(event("rowRefresh", {{"id", id}})); }
    void playSendSound() override { emitLine(event("sendSound")); }
};

// The settings stores in the copy's folder, as the messenger sees them.
struct hostSettings {
    KVprefsPtr prefs;
    KVnetworkingPtr networking;
    KVgroupsPtr groups;
    std::shared_ptr<KVflickbacks> flickbacks;
    std::shared_ptr<RLautoReplies> autoReplies;
    // The kinds wrap the stores above for the messenger. attach() hands out raw pointers to them,
    // so this object has to outlive the messenger; main declares its host first for that.
    std::unique_ptr<controlMailKinds::rulesKind> prefsKind, networkingKind;
    std::unique_ptr<controlMailKinds::groupsKind> groupsKind;
    std::unique_ptr<controlMailKinds::orderedTextsKind> flickbacksKind, autoRepliesKind;

    void open(const QString& folder, const QString& dataFolder) {
        // The general settings lie in the folder itself, the other stores in its Data folder; main
        // creates both folders before this call.
        prefs = KVprefs::make(folder);
        networking = KVnetworking::make(dataFolder);
        groups = KVgroups::create(dataFolder, [] { return nullptr; });
        flickbacks = KVflickbacks::create(dataFolder);
        autoReplies = RLautoReplies::create(dataFolder, nullptr, [] { return QString(); });
        prefsKind = std::make_unique<controlMailKinds::rulesKind>(prefs, KVprefs::rules());
        networkingKind = std::make_unique<controlMailKinds::rulesKind>(networking, KVnetworking::rules());
        groupsKind = std::make_unique<controlMailKinds::groupsKind>(groups);
        flickbacksKind = std::make_unique<controlMailKinds::orderedTextsKind>(flickbacks);
        autoRepliesKind = std::make_unique<controlMailKinds::orderedTextsKind>(autoReplies);
    }
    // Needs open() first: until then the kinds are null.
    void attach(RLmessengerServer& m, KavimoMessenger& kavimo) {
        m.setGeneralSettings(prefsKind.get());
        m.setNetworkingSettings(networkingKind.get());
        m.setOfficeControlSenders(KVnetworking::officeControlSenders());
        kavimo.setGroups(groupsKind.get());
        kavimo.setFlickbacks(flickbacksKind.get());
        kavimo.setAutoReplies(autoRepliesKind.get());
    }
};

QStringList namesOf(const QJsonValue& v) {
    QStringList out;
    // A missing or non-array value gives an empty list, and an element that is not a string an
    // empty name.
    for (const auto& n : v.toArray()) out << n.toString();
    return out;
}

// Extracts a bundle a piece at a time, as the program's detacher does, so
// that the node keeps answering meanwhile; says "detach" when done.
platform::Task detachInSlices(attachmentsCatalogPtr catalog, QString bundle, QString to, QString id) {
    // The coroutine can go on after the command that started it has returned, so its arguments are
    // taken by value: they live in its frame, where references would be left dangling.
    attachmentsStuff::attachmentExtraction extraction(std::move(catalog), std::move(bundle), to);
    while (extraction.step()) co_await platform::yield();
    emitLine(event("detach", {{"id", id}, {"to", to}}));
}

class host {
public:
    RLnodePtr node;
    // Extractions under way. Their tasks are kept here because the command that starts one does
    // not wait for it; finished ones are dropped at the next detach.
    std::vector<platform::Task> detaching;
    // Declared before the server, which gets a raw pointer to it, so that it is destroyed after
    // the server.
    std::unique_ptr<nodeDiscovery> discovery;
    std::unique_ptr<RLserver> server;
    std::shared_ptr<RLmessenger> messenger;
    std::shared_ptr<RLmessengerServer> relay;
    // The relay's Kavimo part; it lives while the relay does.
    KavimoMessenger* kavimo = nullptr;
    hostMessengerClient messengerClient;
    hostSettings settings;

    // Takes the commands that run() does not handle itself, and answers an unknown one with an
    // error, so a mistyped command still gets its line.
    QJsonObject product(const QString& cmd, const QJsonObject& c) {
        if (cmd == "users") {
            QJsonArray users;
            RLdestinationList& known = *node->destinationList;
            for (int i = 0; i < known.len(); ++i) {
                auto d = known.dest(known.nthKey(i));
                if (!d) continue;
                users.append(QJsonObject{{"name", d->name},
                                         {"flags", d->flags},
                                         {"server", d->getData("s")},
                                         {"available", d->TCPIPdest.available},
                                         {"ip", d->TCPIPdest.ipAddr}});
            }
            return event("users", {{"me", node->myname()}, {"users", users}});
        }
        if (cmd == "listText") {
            // The user list as a push carries it; the users named in
            // "offline" as a server that lost them a while ago would say.
            aHashPtr list = node->destinationList->getPublicList();
            for (const QString& n : namesOf(c.value("offline"))) {
                // Names the list lacks are passed over. The last-seen time moves on by 1000 along
                // with the off line mark, so the entry reads as later word on the user.
                if (auto d = list->get(n).as<RLdestination>()) {
                    d->TCPIPdest.available = false;
                    d->lastTimeSeenByMe += 1000;
                }
            }
            const QByteArray text = CRLFstuff::CRLFencoder(hashStuff::serializeHash(*list));
            return event("listText", {{"text", QString::fromUtf8(text)}});
        }
        if (cmd == "groups") {
            QJsonObject groups;
            for (int i = 0; i < settings.groups->len(); ++i)
                groups.insert(settings.groups->nthKey(i), settings.groups->nthValue(i).toString());
            return event("groups", {{"groups", groups}});
        }
        if (cmd == "flickbacks") {
            // The quick replies in their order: name and text each.
            QJsonArray items;
            if (listPtr order = settings.flickbacks->getOrder())
                for (const QString& name : listUtilities::toStrings(*order))
                    items.append(QJsonArray{name, settings.flickbacks->get(name).toString()});
            return event("flickbacks", {{"items", items}});
        }
        if (cmd == "setGroup") {
            settings.groups->set(c.value("name").toString(), Value(c.value("members").toString()));
            // The setGroup line is sent once save() has worked, so a failed write cannot pass for
            // success.
            if (!settings.groups->save()) return event("error", {{"reason", "groups not saved"}});
            return event("setGroup");
        }
        if (cmd == "push") {
            relay->sendSettings(c.value("label").toString(), true, c.value("add").toBool(),
                                *listUtilities::fromStrings(namesOf(c.value("to"))));
            return event("push");
        }
        if (cmd == "rename") {
            // As the preference wiring does: tell everybody, then rename here.
            const QString old = node->myname();
            const QString nameNew = c.value("name").toString();
            // The order matters: the mail goes out while this node still has the name the others
            // know. old was read before the change and serves both calls. The answer reads the
            // name back from the node, so it shows what the node took, not what was asked for.
            relay->sendControlMailChangeName(old, nameNew, *node->destinationList->getAllNamesAsList(old));
            relay->handleNameChange(old, nameNew, 0);
            return event("rename", {{"name", node->myname()}});
        }
        if (cmd == "deleteUsers") {
            relay->sendControlMailToAllDeleteName(*listUtilities::fromStrings(namesOf(c.value("names"))));
            return event("deleteUsers");
        }
        if (cmd == "reqSettings") {
            relay->sendControlMailReqSettings(c.value("kinds").toString(),
                                              *listUtilities::fromStrings(namesOf(c.value("to"))), QString());
            return event("reqSettings");
        }
        if (cmd == "read") {
            const QString id = c.value("id").toString();
            // Checked first, so that an unknown id sets no status and sends no receipt.
            if (!messenger->getMessage(id)) return event("error", {{"reason", "no such message"}, {"id", id}});
            messenger->setMessageStatus(id, deliveryStatus::read);
            kavimo->sendReadReceipt(id);
            return event("read", {{"id", id}});
        }
        return event("error", {{"reason", "unknown command"}, {"cmd", cmd}});
    }

    // Returns the answer and leaves the printing to main, so callback lines that a command sets
    // off while it runs come before its answer. The id is read once for show, delete and detach;
    // names not handled here go on to product().
    QJsonObject run(const QJsonObject& c) {
        const QString cmd = c.value("cmd").toString();
        if (cmd == "send") return send(c);
        if (cmd == "list") {
            QJsonArray items;
            for (const QString& id : messenger->envelopesInFolder(c.value("folder").toInt())) {
                // An id whose envelope is not found is left out rather than listed half empty.
                if (auto e = messenger->envelopes()->get(id).as<RLenvelope>()) items.append(envelopeJson(*e));
            }
            return event("list", {{"folder", c.value("folder").toInt()}, {"messages", items}});
        }
        const QString id = c.value("id").toString();
        if (cmd == "show") {
            auto m = messenger->getMessage(id);
            auto e = messenger->envelopes()->get(id).as<RLenvelope>();
            // Both halves are needed, the stored message for its text and keys and the envelope
            // for its folder and status.
            if (!m || !e) return event("error", {{"reason", "no such message"}, {"id", id}});
            QJsonObject o = messageJson(*m);
            o.insert("envelope", envelopeJson(*e));
            o.insert("keys", relayMessageKeys(*m));
            return event("show", o);
        }
        if (cmd == "delete") {
            auto e = messenger->envelopes()->get(id).as<RLenvelope>();
            if (!e) return event("error", {{"reason", "no such message"}, {"id", id}});
            messenger->deleteMessage(id, false, QString());
            return event("delete", {{"id", id}});
        }
        if (cmd == "detach") {
            auto m = messenger->getMessage(id);
            auto catalog = m ? m->get("encsCat").as<attachmentsCatalog>() : nullptr;
            // With no message the catalog is null, and the || stops there before *m is touched.
            // Both the catalog and a bundle path have to be there.
            if (!catalog || bundleOf(*m).isEmpty()) return event("error", {{"reason", "no attachments"}, {"id", id}});
            std::erase_if(detaching, [](const platform::Task& t) { return t.done(); });
            // The answer is "detaching"; the extraction has run to its end once the separate line
            // "detach" has come.
            detaching.push_back(detachInSlices(catalog, bundleOf(*m), c.value("to").toString(), id));
            return event("detaching", {{"id", id}});
        }
        if (cmd == "ping") {
            QString label;
            node->sendPing(c.value("ip").toString(), 0, label);
            return event("ping", {{"ip", c.value("ip").toString()}});
        }
        if (cmd == "hello") {
            if (server->notifier()) server->notifier()->sendHello();
            return event("hello", {{"udp", server->notifier() != nullptr}});
        }
        if (cmd == "learn") return relayLearn(*node, c);
        if (cmd == "quit") {
            // quit() just asks the event loop to end, so this answer is still printed and main
            // closes the parts after exec() returns.
            QCoreApplication::quit();
            return event("quit");
        }
        return product(cmd, c);
    }

    QJsonObject send(const QJsonObject& c) {
        QStringList to;
        for (const auto& v : c.value("to").toArray()) to << v.toString();
        RLattacher attacher;
        for (const auto& v : c.value("attachments").toArray()) attacher.add(v.toString());
        Dictionary extras;
        extras.set("KVtype", Value(c.value("kind").toString("mail")));
        // The optional keys are set when the command gives them and left out otherwise, so a plain
        // message does not carry an empty KVinReplyTo. The kind above differs: without one the
        // message goes as "mail".
        if (const QString answered = c.value("inReplyTo").toString(); !answered.isEmpty())
            extras.set("KVinReplyTo", Value(answered));
        if (c.value("isAutoReply").toBool()) extras.set("KVisAutoReply", Value(true));
        // A forward table of the caller's own, as a foreign writer may send one.
        if (const QString forward = c.value("forward").toString(); !forward.isEmpty())
            extras.set("forward", Value(forward));
        // The messenger gives back the id of the message; an empty one means that nothing was
        // sent. The attacher is passed as null unless it counted at least one attachment.
        const QString id =
            messenger->send(c.value("id").toString(), c.value("text").toString(), *listUtilities::fromStrings(to),
                            nullptr, attacher.getCount() > 0 ? &attacher : nullptr, extras, 2);
        if (id.isEmpty()) return event("error", {{"reason", "nothing sent"}});
        return event("send", {{"id", id}});
    }

    // Goes from the outside in: first the server, so that nothing new comes in, then the send
    // queue, then the host's references to messenger and server, and last the node they were all
    // built on.
    void close() {
        if (server) {
            // Closing the server leaves running receive connections alone;
            // ended here, each deletes the bundle it was writing. They end
            // first, so that none ends late, after the server is gone.
            for (auto& c : server->receiveQ()->connections()) c->abort();
            server->close();
        }
        if (node) node->clearSendQueue(0);
        messenger.reset();
        kavimo = nullptr;
        relay.reset();
        server.reset();
        if (node) node->close();
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Set before the application object is built, as that is when Qt picks its platform plug-in.
    // Offscreen lets the copy run without a display; a value already in the environment is left
    // alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    betaStuff::guardedApplication<QGuiApplication> app(argc, argv);
    QCommandLineParser p;
    // value() returns these defaults even when the option is not given, while isSet() stays false;
    // the code below uses isSet() where leaving an option out must differ from giving its default.
    p.addOptions({{"dir", "storage folder", "dir"},
                  {"name", "user name", "name"},
                  {"pass", "network pass phrase (none: no cipher)", "phrase"},
                  {"port", "node port", "port", "3762"},
                  {"broadcast", "UDP broadcast address", "address"},
                  {"bind", "TCP listen address", "address"},
                  {"udp", "UDP hello and bye"},
                  {"return-after", "seconds before an undelivered message returns", "seconds"},
                  {"retry-wait", "seconds before a refused message is tried again (first wait)", "seconds"},
                  {"expiry-tick", "period of the expiry queue's tick", "milliseconds"},
                  {"log-level", "highest log level printed", "level", "5"},
                  {"no-compression", "send bundles uncompressed"},
                  // Relay: the networking settings "server", "maxHops",
                  // "directToServer" and "serverAutoDelete".
                  {"server", "act as a relay server"},
                  {"max-hops", "hop limit", "count", "5"},
                  {"direct-to-server", "send through a server even to available users"},
                  {"server-auto-delete", "delete relayed copies once handed on", "true|false", "true"},
                  {"control-senders", "the networking setting controlSenders", "names"},
                  {"routing", "the networking setting routing (a server, or dest:server pairs)", "text"},
                  {"stop-after-store", "end the process once a message is stored, before its reply"},
                  {"max-users", "users the list holds at most", "count"},
                  {"seen-transfers", "enciphered transfer ids remembered at most", "count"}});
    p.process(app);
    if (!p.isSet("dir") || !p.isSet("name")) {
        std::fputs("kvnode: --dir and --name are required\n", stderr);
        return 2;
    }

    // Start-up in the application's order: log, networking, node (with its
    // cipher), listening server with discovery, messenger.
    const QDir dir(p.value("dir"));
    platform::makePrivateFolder(dir.path());
    hostLogger log;
    // toInt() gives 0 for a text that is not a number, which leaves just the entries of level 0
    // and below.
    log.level = p.value("log-level").toInt();
    hostReporter reporter;
    reporter.log = &log;
    // The host's services, in force until it ends.
    hostDesktop desktop;
    // Starts from the real services and swaps the desktop and the network log. The replacements
    // are made before servicesScope puts them in force, and the objects they point to are declared
    // earlier, so they outlive it.
    platform::Services services = platform::Services::real();
    services.desktop = &desktop;
    services.networkLog = RLstuff::networkLogTo(&log);
    betaStuff::reportTo(services, reporter);
    betaStuff::reportLoopFailures(services);
    platform::ServicesScope servicesScope(services);
    RLstuff::RLNinitializeNetworking();

    hostNodeClient nodeClient;
    nodeClient.passPhrase = p.value("pass");
    // The files named below lie under --dir, so copies with different folders do not share their
    // state.
    RLnodeParameters params(p.value("name"), "5.0");
    params.port = p.value("port").toInt();
    params.useCompression = !p.isSet("no-compression");
    params.batchSyncs = true;
    params.destListFile = dir.filePath("destlist");
    params.deletedNameFile = dir.filePath("deleted names");
    params.privateNotesFile = dir.filePath("notes");
    // The Data folder has to exist before the node is made, because the record of seen transfers
    // is kept there.
    platform::makePrivateFolder(dir.filePath("Data"));
    params.seenTransfersFile = dir.filePath("Data/transfers seen");
    if (p.isSet("seen-transfers")) params.seenTransfersLimit = p.value("seen-transfers").toInt();
    params.attachmentsFolder = dir.filePath("Attachments");
    platform::makePrivateFolder(params.attachmentsFolder);

    host h;
    // The client goes in with make() and gets its node pointer right after. The cipher, if there
    // is a phrase, and the status client are in place before the server is built, so no connection
    // finds the node without them.
    h.node = RLnode::make(params, &nodeClient);
    nodeClient.node = h.node.get();
    if (!nodeClient.passPhrase.isEmpty())
        h.node->setCrypter(std::make_shared<RLencryptionStandard>(nodeClient.passPhrase));
    h.node->destinationList->registerDestinationStatusClient(&nodeClient);
    if (p.isSet("max-users")) h.node->destinationList->setMaxUsers(p.value("max-users").toInt());

    h.discovery = std::make_unique<nodeDiscovery>(*h.node, p.value("broadcast"));
    serverOptions serverParts;
    // Copies on one machine can use the same port when each listens on a loopback address of its
    // own.
    if (p.isSet("bind")) serverParts.bindAddress = QHostAddress(p.value("bind"));
    h.server = std::make_unique<RLserver>(params.port, *h.node, p.isSet("udp"), false, h.discovery.get(),
                                          std::move(serverParts));

    platform::makePrivateFolder(dir.filePath("Data"));
    h.settings.open(dir.path(), dir.filePath("Data"));
    if (p.isSet("control-senders") || p.isSet("routing")) {
        // Set and saved before the messenger is made, so it starts with them; without the options
        // the stored values stay as they are. If the save fails the program ends with 1 rather
        // than run on other settings than those asked for.
        if (p.isSet("control-senders")) h.settings.networking->set("controlSenders", Value(p.value("control-senders")));
        if (p.isSet("routing")) h.settings.networking->set("routing", Value(p.value("routing")));
        if (!h.settings.networking->save()) {
            std::fprintf(stderr, "kvnode: the networking settings could not be saved\n");
            return 1;
        }
    }
    // random and view are declared before relay because the messenger is handed both; locals are
    // destroyed in reverse order, so they are still there while relay goes.
    randomGetter random;
    hostView view;
    auto relay = RLmessenger::make<RLmessengerServer>(dir.filePath("Data"), h.node.get(), &h.messengerClient, false,
                                                      dir.filePath("Data"), random);
    relayApplyOptions(*h.node, *relay, p);
    h.kavimo = &KavimoMessenger::addTo(*relay);
    h.settings.attach(*relay, *h.kavimo);
    relay->authorizeNodeDeletes();
    // The routing text saved above goes to the settings store; the table the relay works with is
    // made here from the same text.
    if (p.isSet("routing")) relay->setRoutingTable(std::make_shared<RLroutingTable>(p.value("routing")));
    relay->setView(&view);
    h.messenger = relay;
    h.relay = relay;
    stopAfterStore stopper;
    if (p.isSet("stop-after-store")) {
        // The messenger exists by now, so the stopper can pass messages on to it, and the server
        // is not listening yet, so even the first message meets the stopper.
        stopper.inner = h.messenger.get();
        h.node->registerReceiverClient(&stopper, "msg");
    }
    // The units differ: the first two options are in seconds, and the first of them may have a
    // fraction, while the tick is in milliseconds. A text that is not a number becomes 0.
    if (p.isSet("return-after")) h.messenger->setReturnAfterDelta(p.value("return-after").toDouble());
    if (p.isSet("retry-wait")) h.messenger->setRetryFirstWait(p.value("retry-wait").toLongLong());
    if (p.isSet("expiry-tick")) h.messenger->expirationQueue()->setTickMs(p.value("expiry-tick").toLongLong());
    // Comes last in the start-up, so that the first connection finds the messenger, its settings
    // and its receivers ready.
    h.server->startListening();

    // Holds the start of a line whose end has not been read yet.
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[65536];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        // End of input and a read error both end the program. The notifier is switched off first,
        // since a descriptor at its end stays readable and would fire again and again until the
        // loop stops.
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buf, n);
        // One read can bring several lines or part of one. From {"cmd":"hello"} and a newline
        // followed by {"cm the loop runs hello and keeps {"cm for the next read. The line is taken
        // out of pending before its command runs.
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line.isEmpty()) continue;
            QJsonParseError err;
            const QJsonDocument d = QJsonDocument::fromJson(line, &err);
            // A valid JSON array is refused like a broken line; the loop goes on with the next
            // line in both cases.
            if (!d.isObject()) {
                emitLine(event("error", {{"reason", "not a JSON object: " + err.errorString()}}));
                continue;
            }
            emitLine(betaStuff::guard("kvnode.command", [&] { return h.run(d.object()); }));
        }
    });
    // Sent after startListening(), so a test that has read it can connect and give commands.
    emitLine(event("ready", {{"name", params.myname}, {"port", params.port}, {"bind", p.value("bind")}}));
    const int rc = app.exec();
    // Unregistered before the close, so that the node going down prints no status lines through
    // it.
    h.node->destinationList->unregisterDestinationStatusClient(&nodeClient);
    h.close();
    emitLine(event("closed"));
    return rc;
}
