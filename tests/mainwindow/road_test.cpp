// The whole road of one message from the main window: the real node, relay
// messenger and app.send in this process, two kvnode hosts (ann, bob) on
// this test's own loopback addresses. Ann is chosen as To and bob as Bcc,
// two lines are typed, a folder with a nested file is dropped and Send is
// pressed: each recipient gets its own copy, bob's Bcc stays hidden from
// ann, the files arrive byte for byte, and the Sent copy keeps both lists.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QDropEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

#include "app/appsend.h"
#include "app/arrivalfakes.h"
#include "desk/messageheader.h"
#include "app/messagingports.h"
#include "builtin/builtinresources.h"
#include "common/quietmessengerclient.h"
#include "common/testutil.h"
#include "editing/speller.h"
#include "editing/spellerstuff.h"
#include "engine/rlmessengerclient.h"
#include "foundation/stringutilities.h"
#include "mainwindow/fakeservices.h"
#include "widgets/kvdestslistboxhandler.h"
#include "mainwindow/windowmain.h"
#include "menus/menubackend.h"
#include "node/rlbonjourhandler.h"
#include "node/rlnode.h"
#include "node/rlstuff.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "records/rlattacher.h"
#include "records/rlmessage.h"
#include "relay/rlmessengerserver.h"
#include "transport/encryption.h"
#include "transport/rlserver.h"

namespace {

// Address n of this process's own part of the loopback network.
QString loopback(int n) {
    // Both middle numbers stay within 1 to 254. Process 4660 gives (18 % 254) + 1 = 19 and (4660 %
    // 254) + 1 = 89, so address 2 is 127.19.89.2. Test processes running side by side thus mostly
    // get different addresses.
    const int pid = int(getpid());
    return QString("127.%1.%2.%3").arg((pid >> 8) % 254 + 1).arg(pid % 254 + 1).arg(n);
}

// One kvnode process, its output read as JSON lines.
class kvnodeHost {
public:
    kvnodeHost(const QString& name, const QString& folder, int port, const QString& bind) : name(name) {
        proc.setProgram(QString::fromUtf8(KVNODE_PATH));
        proc.setArguments({"--dir", folder, "--name", name, "--port", QString::number(port), "--bind", bind});
        // Connected before the process starts, so that its first lines are not missed. The handler
        // keeps a pointer to this object, which therefore has to stay where it is while the
        // process runs.
        QObject::connect(&proc, &QProcess::readyReadStandardOutput, [this] {
            pending += proc.readAllStandardOutput();
            // Output comes in pieces of any size. Complete lines are taken off the front one by
            // one, and an unfinished rest waits in pending for the next piece.
            for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
                const QByteArray line = pending.left(end).trimmed();
                pending.remove(0, end + 1);
                const QJsonDocument d = QJsonDocument::fromJson(line);
                // Lines that are not a JSON object, such as plain log output, are skipped without
                // a word.
                if (d.isObject()) events << d.object();
            }
        });
        proc.start();
    }
    // Asks the host to quit and gives it ten seconds, then kills it. The second wait lets a killed
    // process be collected before its QProcess goes away; after a normal exit it has nothing to
    // wait for.
    ~kvnodeHost() {
        if (proc.state() != QProcess::NotRunning) {
            proc.write("{\"cmd\":\"quit\"}\n");
            if (!proc.waitForFinished(10000)) proc.kill();
            proc.waitForFinished(5000);
        }
    }
    // The first event from index from on that pred accepts.
    QJsonObject waitFor(const std::function<bool(const QJsonObject&)>& pred, int from = 0, int ms = 60000) {
        // Stays empty when time runs out or the host ends without a match, so callers test the
        // result with isEmpty() or look at its event name.
        QJsonObject found;
        // Whether it came is read from found; a host that ended stops the wait too.
        (void)QTest::qWaitFor(
            [&] {
                // Goes through the stored events again at each poll. The wait runs the event loop,
                // in which the output handler appends new ones, and an event that came before the
                // call is found as well.
                for (int i = from; i < events.size(); ++i)
                    if (pred(events[i])) {
                        found = events[i];
                        return true;
                    }
                return proc.state() == QProcess::NotRunning;
            },
            ms);
        return found;
    }
    QJsonObject command(const QJsonObject& c) {
        // Taken before the command is written, so that the answer to an earlier command of the
        // same name is not mistaken for this one.
        const int from = int(events.size());
        proc.write(QJsonDocument(c).toJson(QJsonDocument::Compact) + "\n");
        const QString cmd = c.value("cmd").toString();
        // An error ends the wait too and is returned like an answer, so the caller must check
        // which event it got. Answers are matched by name only, which calls for one command at a
        // time.
        return waitFor([&](const QJsonObject& e) { return e["event"] == cmd || e["event"] == "error"; }, from);
    }

    QString name;
    QProcess proc;
    QByteArray pending;
    // Grows only at its end and is never trimmed, so an index taken earlier keeps pointing at the
    // same event.
    QList<QJsonObject> events;
};

struct roadNodeClient : RLnodeClient {
    // Refuses every encryption type by returning null with an error text, so this node gets no
    // crypter from its client.
    RLencryptionPtr RLnodeClientMakeCrypter(const QString&, QString& error) override {
        error = "unknown encryption type";
        return nullptr;
    }
    void RLnodeClientOwnNameChanged(const QString&) override {}
};

using roadMessengerClient = testutil::quietMessengerClient;

// The application as the window sees it: sending through the real sender,
// which keeps nothing, so the attachers are kept here until the end.
struct roadApp : mainwindowtest::fakeServices {
    // Not owned. The test sets it before the window exists, and the sender is declared ahead of
    // this object, so it outlives it.
    appSender* sender = nullptr;
    std::shared_ptr<RLdestinationList> list;
    std::vector<std::shared_ptr<RLattacher>> kept;
    void send(sendRequest request) override {
        // Stored before the request is passed on, so that the attacher stays alive after send()
        // has returned.
        kept.push_back(request.attacher);
        sender->send(request);
    }
    // The test puts the node's own list here, so hosts the node gets to know appear in the
    // window's recipient list.
    std::shared_ptr<RLdestinationList> destinations() override { return list; }
    QString myName() override { return "me"; }
};

// name -> SHA-256 of every file under root, by relative path.
QMap<QString, QByteArray> digest(const QString& root) {
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        QFile f(p);
        if (f.open(QIODevice::ReadOnly))
            out.insert(QDir(root).relativeFilePath(p),
                       QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256));
    }
    return out;
}

}  // namespace

TEST(WholeRoad, BccStaysBlindAndTheFilesArriveWhole) {
    // Declared before the hosts, so it is destroyed after them: both processes have ended by the
    // time their folders are removed.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // All three nodes use this one port, which works because each binds to a loopback address of
    // its own.
    const int port = testutil::freeTcpPort();
    kvnodeHost ann("ann", tmp.filePath("ann"), port, loopback(2));
    kvnodeHost bob("bob", tmp.filePath("bob"), port, loopback(3));
    // Both hosts must report that they are ready before the pings below are sent to them.
    for (kvnodeHost* h : {&ann, &bob})
        ASSERT_FALSE(h->waitFor([](const QJsonObject& e) { return e["event"] == "ready"; }).isEmpty())
            << h->name.toStdString();

    // This process's copy: node "me", its listening server, the relay messenger and the sender.
    RLstuff::RLNinitializeNetworking();
    const QDir me(tmp.filePath("me"));
    QDir().mkpath(me.filePath("Data"));
    RLnodeParameters params("me", "5.0");
    params.port = port;
    params.destListFile = me.filePath("destlist");
    params.deletedNameFile = me.filePath("deleted names");
    params.privateNotesFile = me.filePath("notes");
    params.attachmentsFolder = me.filePath("Attachments");
    QDir().mkpath(params.attachmentsFolder);
    // The node gets a plain pointer to this client, so the client is declared first and outlives
    // it.
    roadNodeClient nodeClient;
    RLnodePtr node = RLnode::make(params, &nodeClient);
    auto discovery = std::make_unique<nodeDiscovery>(*node, QString());
    auto server = std::make_unique<RLserver>(port, *node, false, false, discovery.get(),
                                             serverOptions{.bindAddress = QHostAddress(loopback(1))});
    roadMessengerClient messengerClient;
    randomGetter random;
    auto messenger = RLmessenger::make<RLmessengerServer>(me.filePath("Data"), node.get(), &messengerClient, false,
                                                          me.filePath("Data"), random);
    server->startListening();
    arrivaltest::settingsAndSounds settings;
    // Keeps the send sound from playing during the test.
    settings.prefs->set("sendSoundActive", Value(false));
    auto networking = preferences::make(settings.dir.path(), std::make_shared<aHash>(), "networking", "prefs", "");
    relayMessengerPort messengerPort(*messenger, *node, nullptr);
    appSender sender(messengerPort, settings.prefs, networking, settings.soundList, platform::theClock());

    // Ann and bob become known here by a ping each.
    for (int n : {2, 3}) {
        QString label;
        node->sendPing(loopback(n), 0, label);
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The lookup gives null until a host has been heard from, so existence is tested
            // before availability.
            auto a = node->destinationList->dest("ann"), b = node->destinationList->dest("bob");
            return a && b && a->isAvailable() && b->isAvailable();
        },
        60000));

    // The window.
    roadApp app;
    app.sender = &sender;
    app.list = node->destinationList;
    platform::FakeDesktop desktop;
    platform::FakeClock windowClock;
    menus::RecordingMenuBackend backend;
    SpellerStuff spelling;
    builtin::builtinResources pictures;
    mainwindow::composeHooks hooks;
    hooks.clip = *pictures.clip();
    hooks.folder = *pictures.folder();
    // The window works with references to these local objects, so they are declared before it, and
    // it is the first thing taken down at the end.
    mainwindow::windowMainServices services{desktop,
                                            windowClock,
                                            app,
                                            backend,
                                            spelling,
                                            {},
                                            controls::reminderPictures{*pictures.clock(), *pictures.clockon()},
                                            [](double&, QWidget*) { return false; }};
    services.hooks = hooks;
    auto w = std::make_unique<mainwindow::WindowMain>(std::move(services));
    w->resize(700, 435);
    w->show();
    QApplication::setActiveWindow(w.get());
    // Keyboard focus is given only inside an active window; without this wait the setFocus calls
    // below might have no effect.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // The recipient list must show both hosts before letters typed into it can find them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->recipients().dests_lb()->model()->rowCount() >= 2; }, 5000));

    // Ann as To, bob as Bcc, by the keyboard.
    w->recipients().dests_lb()->setFocus();
    QTest::keyClicks(w->recipients().dests_lb(), "a");
    QTest::keyClick(w->recipients().dests_lb(), Qt::Key_Return);
    w->compose().outBox()->setFocus();
    // Switches the recipient list to Bcc: ann, picked before it, is a plain To, and bob, picked
    // after it, becomes a Bcc.
    QTest::keyClick(w->compose().outBox(), Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    w->recipients().dests_lb()->setFocus();
    QTest::keyClicks(w->recipients().dests_lb(), "b");
    QTest::keyClick(w->recipients().dests_lb(), Qt::Key_Return);
    QStringList to;
    QString cc, bcc;
    w->recipients().destsHandler()->getLists(to, cc, bcc);
    // The first list holds everyone who gets the message, Bcc recipients included; the bcc string
    // then marks which of them are hidden.
    ASSERT_EQ(to, (QStringList{"ann", "bob"}));
    ASSERT_EQ(bcc, "bob");
    // The state column shows "bcc" whole.
    EXPECT_GE(w->recipients().dests_lb()->columnWidth(1),
              w->recipients().dests_lb()->fontMetrics().horizontalAdvance("bcc"));
    // Two lines, and a folder with a nested file dropped on the field.
    w->compose().outBox()->setFocus();
    // The field already holds "Subject: ", so typing has to start at its end. The first line typed
    // completes the subject, and Return opens the body.
    w->compose().outBox()->moveCursor(QTextCursor::End);
    QTest::keyClicks(w->compose().outBox(), "Plans");
    QTest::keyClick(w->compose().outBox(), Qt::Key_Return);
    QTest::keyClicks(w->compose().outBox(), "See the folder.");
    const QString project = tmp.filePath("src/Project");
    QDir().mkpath(project + "/inner");
    // The second file has 70003 bytes, more than 64 KiB, and ends in 0, 1 and 255. The explicit
    // length of 3 is needed because the leading zero byte would otherwise end the literal.
    for (const auto& [rel, bytes] : {std::pair<QString, QByteArray>{"readme.txt", "Read me\n"},
                                     {"inner/data.bin", QByteArray(70000, '\x5a') + QByteArray("\x00\x01\xff", 3)}}) {
        QFile f(project + "/" + rel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(project)});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->compose().outBox()->viewport(), &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->compose().outBox()->viewport(), &drop);
    ASSERT_NE(w->compose().attachments(), nullptr);
    // The folder counts by its files, readme.txt and inner/data.bin, and not as one item.
    EXPECT_EQ(w->compose().attachments()->getCount(), 2);
    // A click on a disabled button does nothing, and the test would then wait a full minute for a
    // message that was not sent.
    ASSERT_TRUE(w->compose().send_but()->isEnabled());
    // Taken before the click, because sending empties the compose area; it is written to disk at
    // the end.
    const QImage before = w->grab().toImage();
    QTest::mouseClick(w->compose().send_but(), Qt::LeftButton);

    // The compose area is reset at once.
    EXPECT_EQ(w->compose().outBox()->toPlainText(), "Subject: ");
    EXPECT_EQ(w->compose().attachments(), nullptr);
    EXPECT_TRUE(w->recipients().destsHandler()->getCurrentSelections().isEmpty());

    // Each recipient gets its own copy.
    QJsonObject got[2];
    // The order matters: index 0 is ann and index 1 is bob in the checks below.
    kvnodeHost* hosts[2] = {&ann, &bob};
    for (int i = 0; i < 2; ++i) {
        // Searches from the first event, so a copy that reached bob while the test was still
        // waiting for ann is found at once.
        got[i] = hosts[i]->waitFor([](const QJsonObject& e) { return e["event"] == "newMessage"; });
        ASSERT_FALSE(got[i].isEmpty()) << hosts[i]->name.toStdString();
    }
    const QString id = got[0]["id"].toString();
    // Both copies carry one id, so the same id serves to query either host and to find the Sent
    // copy.
    EXPECT_EQ(got[1]["id"].toString(), id);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(hosts[i]->name.toStdString());
        EXPECT_EQ(got[i]["text"].toString(), "Subject: Plans\rSee the folder.");
        EXPECT_EQ(got[i]["from"].toString(), "me");
        const QJsonObject shown = hosts[i]->command({{"cmd", "show"}, {"id", id}});
        ASSERT_EQ(shown["event"].toString(), "show");
        const QJsonObject keys = shown["keys"].toObject();
        if (i == 0) {
            EXPECT_EQ(shown["to"].toString(), "ann");
            // Ann's copy must not have the key at all. An empty value would still tell her that a
            // Bcc list existed.
            EXPECT_FALSE(keys.contains("bccDestNames"));
            EXPECT_EQ(shown["bccDestNames"].toString(), "");
        } else {
            EXPECT_EQ(keys["bccDestNames"].toString(), "bob");
            EXPECT_EQ(shown["bccDestNames"].toString(), "bob");
        }
        EXPECT_EQ(shown["ccDestNames"].toString(), "");
        // Each host detaches into a folder of its own, so files from one cannot stand in for files
        // missing from the other.
        const QString out = tmp.filePath("detached-" + hosts[i]->name);
        const QJsonObject detached = hosts[i]->command({{"cmd", "detach"}, {"id", id}, {"to", out}});
        ASSERT_EQ(detached["event"].toString(), "detach");
        // Exactly one entry is allowed at the top: the dropped folder itself, not its files laid
        // out loose.
        EXPECT_EQ(QDir(out).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"Project"});
        EXPECT_EQ(digest(out + "/Project"), digest(project));
    }

    // The Sent copy keeps both lists; its header names the Bcc recipient.
    std::shared_ptr<RLmessage> sent;
    // The Sent copy may turn up a little after the hosts' copies, so it is polled for; the
    // predicate also stores the record it finds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sent = messenger->getMessage(id)) != nullptr; }, 10000));
    QString sentTo, sentCc, sentBcc;
    sent->fillDestNameStrings(sentTo, sentCc, sentBcc);
    // The sender's copy names both recipients here, while ann's copy names only herself.
    EXPECT_EQ(sent->get("to").toString(), "ann;bob");
    EXPECT_EQ(sent->get("bccDestNames").toString(), "bob");
    // The header draws on the port's envelope lookup and so must be built while the messenger
    // still exists. The C locale keeps its formatting independent of the machine.
    const QString header = messageHeader::makeMessageHeader(
        {[] { return QString("me"); }, [&](const QString& m) { return messengerPort.envelope(m); }, QLocale::c()}, id,
        "mail", "me", sentTo, sentCc, sentBcc, QDateTime(), false, QString());
    EXPECT_TRUE(header.contains("bcc:  bob")) << header.toStdString();

    // Stored beside the test program and not in the temporary folder, which is deleted when the
    // test ends.
    const QString dir = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(dir);
    EXPECT_TRUE(before.save(dir + "/windowmain_road_before_send.png"));

    // The window goes first, while the services it refers to are still whole. After it come the
    // connections, the messenger and the server, and the node they were built on is closed last.
    w.reset();
    for (auto& c : server->receiveQ()->connections()) c->abort();
    server->close();
    node->clearSendQueue(0);
    // The port and the sender still refer to the messenger, so nothing may be sent or looked up
    // through them from here on.
    messenger.reset();
    server.reset();
    node->close();
}
