// A minimal copy for the two-process discovery tests: a node, its listening
// server and discovery, driven by lines on standard input ("hello",
// "browse", "bye", "quit") and reporting on standard output ("ready",
// "bonjour on|off", "status <name> <1|2> <address>", "closed").
//
// kv_discovery_peer --name N --dir D [--port P] [--bind A] [--broadcast B]
//                   [--udp] [--bonjour]
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QSocketNotifier>
#include <cstdio>

#include "foundation/logger.h"
#include "node/rlbonjourhandler.h"
#include "node/rlnode.h"
#include "node/rlstuff.h"
#include "platform/localnetwork.h"
#include "transport/rlserver.h"

namespace {

// Flushes after each line: stdout into a pipe is block-buffered, so a process waiting for "ready"
// or a status would otherwise see nothing until the buffer filled.
void say(const QString& line) {
    std::fputs(qPrintable(line + "\n"), stdout);
    std::fflush(stdout);
}

struct printLogger : logger {
    void log(int32_t level, const QString& tag, const QString& text) override {
        // Tag and text go into one arg call, so a "%2" or "%3" inside the tag is not taken for a
        // placeholder.
        say(QString("log %1 %2: %3").arg(level).arg(tag, text));
    }
};

// Turns status callbacks into output lines. Both kinds of callback end in report, which reads the
// current state from the node's list, so the same status may be printed more than once.
struct peerClient : RLnodeClient, RLdestinationStatusClient {
    RLnode* node = nullptr;
    RLencryptionPtr RLnodeClientMakeCrypter(const QString&, QString& error) override {
        error = "unknown encryption type";
        return nullptr;
    }
    void RLnodeClientOwnNameChanged(const QString&) override {}
    void report(const QString& name) {
        // node stays null until main has the finished node, so a callback before that prints
        // nothing, and neither does an empty name.
        if (name.isEmpty() || !node || !node->destinationList) return;
        auto d = node->destinationList->dest(name);
        if (d) say(QString("status %1 %2 %3").arg(name, d->isAvailable() ? "1" : "2", d->TCPIPdest.ipAddr));
    }
    void destinationStatusChanged(const QString& name, const QString&) override { report(name); }
    void destinationStatusRefresh(RLdestinationList&, const QString& name) override { report(name); }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addOptions({{"name", "user name", "name"},
                  {"dir", "folder for the node's files", "dir"},
                  {"port", "node port", "port", "3762"},
                  {"bind", "TCP listen address", "address"},
                  {"broadcast", "UDP broadcast address", "address"},
                  {"udp", "UDP hello and bye"},
                  {"bonjour", "DNS-SD"}});
    p.process(app);

    printLogger log;
    RLstuff::ScopedNetworkLog netLog(&log);
    RLstuff::RLNinitializeNetworking();
    peerClient client;
    const QDir dir(p.value("dir"));
    RLnodeParameters params(p.value("name"), "5.0");
    params.port = p.value("port").toInt();
    params.destListFile = dir.filePath("users");
    params.deletedNameFile = dir.filePath("deleted names");
    params.privateNotesFile = dir.filePath("notes");
    params.attachmentsFolder = dir.filePath("attachments");
    auto node = RLnode::make(params, &client);
    client.node = node.get();
    node->destinationList->registerDestinationStatusClient(&client);

    // Declared before the server, which is given its address: locals are destroyed in reverse
    // order, so discovery outlives the server.
    nodeDiscovery discovery(*node, p.value("broadcast"));
    serverOptions options;
    if (p.isSet("bind")) options.bindAddress = QHostAddress(p.value("bind"));
    RLserver server(params.port, *node, p.isSet("udp"), p.isSet("bonjour"), &discovery, std::move(options));
    server.startListening();
    if (p.isSet("bonjour")) {
        server.startBonjour(true);
        // Asked again after the start, since startBonjour gives Bonjour up when no browser could
        // be made.
        say(server.useBonjour() ? "bonjour on" : "bonjour off");
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        // Zero is the end of input and a negative count an error. Both quit, so the peer ends when
        // its parent closes the pipe.
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        // One read may bring several commands: "browse\nbrowse\nhello\n" runs three, in order.
        for (const QString& cmd : QString::fromUtf8(buf, int(n)).split('\n', Qt::SkipEmptyParts)) {
            if (cmd == "hello" && server.notifier()) server.notifier()->sendHello();
            else if (cmd == "browse" && server.bonjourHandler()) server.bonjourHandler()->startBrowse();
            else if (cmd == "bye") {
                // Closed before the report, so "closed" means that close has returned. The process
                // keeps running until "quit" or the end of input.
                server.close();
                say("closed");
            } else if (cmd == "net") {
                const auto& net = platform::localNetwork();
                say("net " + net.defaultAddress() + " " + net.subnetMask() + " " + net.broadcastAddress());
            } else if (cmd == "quit") QCoreApplication::quit();
        }
    });
    // Comes after the listening and Bonjour steps, so whoever has read "ready" already has the
    // "bonjour on" or "bonjour off" line. Commands sent earlier wait in the pipe until exec runs
    // the notifier.
    say("ready");
    const int rc = app.exec();
    // After a "bye" this is the second close, so close has to stand being called twice.
    server.close();
    node->destinationList->unregisterDestinationStatusClient(&client);
    node->close();
    return rc;
}
