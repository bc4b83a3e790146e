// Two copies in two processes find each other: by UDP hello between two
// network namespaces joined by a veth pair, and by DNS-SD through an Avahi
// daemon of the test's own, in a namespace of its own whose loopback carries
// multicast. A "bye" marks the first copy off line at the second. Needs root
// (namespaces); skipped otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "common/testutil.h"

namespace {

int counter = 0;

// A name unique to this process for namespaces.
QString uniqueName(const QString& what) { return QString("kvtest-%1-%2-%3").arg(::getpid()).arg(what).arg(++counter); }

bool ip(const QStringList& args) { return QProcess::execute("ip", args) == 0; }

QString skipReason() {
    if (::geteuid() != 0) return "needs root to make network namespaces";
    if (QStandardPaths::findExecutable("ip").isEmpty()) return "needs iproute2 (ip)";
    // Root in a container may still lack the network privileges.
    const QString probe = uniqueName("probe");
    QProcess add;
    add.start("ip", {"netns", "add", probe});
    add.waitForFinished();
    if (add.exitStatus() != QProcess::NormalExit || add.exitCode() != 0)
        return "root lacks network privileges (ip netns add: " +
               QString::fromLocal8Bit(add.readAllStandardError()).trimmed() + ")";
    ip({"netns", "del", probe});
    return {};
}

// Network namespaces, deleted (with their interfaces) when this goes.
struct Namespaces {
    QStringList names;
    bool add(const QString& n) {
        if (!ip({"netns", "add", n})) return false;
        names << n;
        return ip({"netns", "exec", n, "ip", "link", "set", "lo", "up"});
    }
    ~Namespaces() {
        for (const QString& n : names) ip({"netns", "del", n});
    }
};

// A process started inside a namespace; its output is gathered line by line.
// It is asked to quit, and killed when it does not, when this goes.
struct Proc {
    QProcess p;
    QStringList lines;
    QString partial;
    void start(const QString& ns, const QString& program, const QStringList& args,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&p, &QProcess::readyRead, [this] {
            partial += QString::fromUtf8(p.readAll());
            const qsizetype end = partial.lastIndexOf('\n');
            if (end < 0) return;
            lines << partial.left(end).split('\n', Qt::SkipEmptyParts);
            partial = partial.mid(end + 1);
        });
        p.start("ip", QStringList{"netns", "exec", ns, program} + args);
    }
    bool has(const QString& part) const {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(part); });
    }
    bool waitFor(const QString& part, int ms) {
        return testutil::waitFor([&] { return has(part); }, ms);
    }
    void send(const QString& line) { p.write((line + "\n").toUtf8()); }
    QString output() const { return lines.join("\n"); }
    ~Proc() {
        if (p.state() == QProcess::NotRunning) return;
        p.closeWriteChannel();  // the peer quits at the end of its input
        p.terminate();
        if (!p.waitForFinished(3000)) {
            p.kill();
            p.waitForFinished(3000);
        }
    }
};

QStringList peerArgs(const QString& name, const QTemporaryDir& dir) {
    const QString d = QDir(dir.path()).filePath(name);
    QDir().mkpath(d);
    return {"--name", name, "--dir", d};
}

}  // namespace

TEST(DiscoveryPeers, UDPHelloAndByeBetweenTwoNamespaces) {
    if (const QString why = skipReason(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    Namespaces ns;
    const QString a = uniqueName("a"), b = uniqueName("b");
    ASSERT_TRUE(ns.add(a) && ns.add(b));
    // A veth pair made inside the namespaces: nothing touches the machine's own links.
    ASSERT_TRUE(ip({"-n", a, "link", "add", "kv0", "type", "veth", "peer", "name", "kv1", "netns", b}));
    ASSERT_TRUE(ip({"-n", a, "addr", "add", "10.231.7.1/24", "broadcast", "10.231.7.255", "dev", "kv0"}));
    ASSERT_TRUE(ip({"-n", b, "addr", "add", "10.231.7.2/24", "broadcast", "10.231.7.255", "dev", "kv1"}));
    ASSERT_TRUE(ip({"-n", a, "link", "set", "kv0", "up"}));
    ASSERT_TRUE(ip({"-n", b, "link", "set", "kv1", "up"}));

    QTemporaryDir dir;
    Proc ann, bob;
    const QStringList udp = {"--udp", "--broadcast", "10.231.7.255"};
    ann.start(a, KV_DISCOVERY_PEER, peerArgs("Ann", dir) + udp);
    bob.start(b, KV_DISCOVERY_PEER, peerArgs("Bob", dir) + udp);
    ASSERT_TRUE(ann.waitFor("ready", 10000)) << ann.output().toStdString();
    ASSERT_TRUE(bob.waitFor("ready", 10000)) << bob.output().toStdString();

    // The links are up once each copy sees its address on them.
    for (Proc* p : {&ann, &bob}) {
        EXPECT_TRUE(testutil::waitFor(
            [&] {
                p->send("net");
                return p->waitFor("net 10.231.7.", 200);
            },
            10000))
            << p->output().toStdString();
    }
    // Ann's hello: Bob pings her; her answer records her, and his ping tells her of him.
    ann.send("hello");
    EXPECT_TRUE(bob.waitFor("status Ann 1 10.231.7.1", 10000)) << bob.output().toStdString() << "\n--- Ann:\n"
                                                               << ann.output().toStdString();
    EXPECT_TRUE(ann.waitFor("status Bob 1 10.231.7.2", 10000)) << ann.output().toStdString();
    EXPECT_TRUE(ann.has("sending hello to  10.231.7.255"));

    // Ann closes: her bye marks her off line at Bob.
    ann.send("bye");
    EXPECT_TRUE(bob.waitFor("status Ann 2", 10000)) << bob.output().toStdString();
}

namespace {

// A system bus and an Avahi daemon of the test's own inside a namespace:
// the bus socket and configuration in a temporary folder, the daemon's
// runtime folder on a private /run, mDNS on the namespace's loopback only.
struct AvahiDaemon {
    QTemporaryDir dir;
    Proc dbus, avahi;
    QString bus;
    QString why;  // why it did not start

    bool start(const QString& ns) {
        if (QStandardPaths::findExecutable("avahi-daemon", {"/usr/sbin", "/sbin", "/usr/bin"}).isEmpty() ||
            QStandardPaths::findExecutable("dbus-daemon").isEmpty()) {
            why = "needs avahi-daemon and dbus-daemon";
            return false;
        }
        if (!ip({"netns", "exec", ns, "ip", "link", "set", "lo", "multicast", "on"})) {
            why = "could not switch multicast on for the namespace's loopback";
            return false;
        }
        const QString socket = QDir(dir.path()).filePath("bus");
        bus = "unix:path=" + socket;
        QFile busConf(QDir(dir.path()).filePath("bus.conf"));
        busConf.open(QIODevice::WriteOnly);
        busConf.write(QString(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow own="*"/><allow send_destination="*"/>
<allow receive_sender="*"/></policy></busconfig>
)")
                          .arg(socket)
                          .toUtf8());
        busConf.close();
        QFile avahiConf(QDir(dir.path()).filePath("avahi.conf"));
        avahiConf.open(QIODevice::WriteOnly);
        avahiConf.write(
            "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\nratelimit-burst=1000\n"
            "[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\npublish-workstation=no\n");
        avahiConf.close();

        dbus.start(ns, "dbus-daemon", {"--config-file=" + busConf.fileName(), "--nofork", "--nopidfile"});
        if (!testutil::waitFor([&] { return QFile::exists(socket); }, 10000)) {
            why = "the test's dbus-daemon did not start: " + dbus.output();
            return false;
        }
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", bus);
        avahi.start(ns, "unshare",
                    {"-m", "sh", "-c",
                     "mount -t tmpfs kvtest /run && exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f " +
                         avahiConf.fileName()},
                    env);
        if (!avahi.waitFor("Server startup complete", 15000)) {
            why = "the test's avahi-daemon did not start: " + avahi.output();
            return false;
        }
        return true;
    }
    QProcessEnvironment clientEnvironment() const {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", bus);
        env.insert("AVAHI_COMPAT_NOWARN", "1");
        return env;
    }
};

}  // namespace

TEST(DiscoveryPeers, DNSSDThroughTheTestsOwnAvahiDaemon) {
    if (const QString why = skipReason(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    Namespaces ns;
    const QString n = uniqueName("mdns");
    ASSERT_TRUE(ns.add(n));
    QTemporaryDir dir;
    {
        AvahiDaemon daemon;  // stopped before the namespace goes
        if (!daemon.start(n)) GTEST_SKIP() << daemon.why.toStdString();

        // Both copies listen on the node port, each on an address of its own.
        Proc ann, bob;
        ann.start(n, KV_DISCOVERY_PEER, peerArgs("Ann", dir) + QStringList{"--bonjour", "--bind", "127.0.0.2"},
                  daemon.clientEnvironment());
        bob.start(n, KV_DISCOVERY_PEER, peerArgs("Bob", dir) + QStringList{"--bonjour", "--bind", "127.0.0.3"},
                  daemon.clientEnvironment());
        ASSERT_TRUE(ann.waitFor("ready", 10000)) << ann.output().toStdString();
        ASSERT_TRUE(bob.waitFor("ready", 10000)) << bob.output().toStdString();
        EXPECT_TRUE(ann.has("bonjour on")) << ann.output().toStdString();
        EXPECT_TRUE(bob.has("bonjour on")) << bob.output().toStdString();

        // Each registration is browsed, resolved and checked by the other.
        EXPECT_TRUE(ann.waitFor("status Bob 1 127.0.0.1", 20000)) << ann.output().toStdString();
        EXPECT_TRUE(bob.waitFor("status Ann 1 127.0.0.1", 20000)) << bob.output().toStdString();

        // Ann withdraws her registration: she goes off line at Bob.
        ann.send("bye");
        EXPECT_TRUE(bob.waitFor("status Ann 2", 20000)) << bob.output().toStdString();
    }
}

TEST(DiscoveryPeers, WithoutTheAvahiDaemonDiscoveryGoesOnByBroadcastAndSaysSoOnce) {
    if (const QString why = skipReason(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    Namespaces ns;
    const QString n = uniqueName("nomdns");
    ASSERT_TRUE(ns.add(n));
    QTemporaryDir dir;
    // A system bus that isn't there: no daemon answers.
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QDir(dir.path()).filePath("no-bus"));
    Proc ann;
    ann.start(n, KV_DISCOVERY_PEER,
              peerArgs("Ann", dir) +
                  QStringList{"--bonjour", "--udp", "--bind", "127.0.0.1", "--broadcast", "127.255.255.255"},
              env);
    ASSERT_TRUE(ann.waitFor("ready", 10000)) << ann.output().toStdString();
    // The registration and the browse tried, and two more browses: a hello
    // still goes out by broadcast.
    ann.send("browse");
    ann.send("browse");
    ann.send("hello");
    ASSERT_TRUE(ann.waitFor("sending hello to  127.255.255.255", 10000)) << ann.output().toStdString();
    const QString said = "kavimo: Discovery by DNS-SD (Bonjour) is off: the Avahi daemon (avahi-daemon) is not running";
    const auto told =
        std::count_if(ann.lines.begin(), ann.lines.end(), [&](const QString& l) { return l.startsWith(said); });
    EXPECT_EQ(told, 1) << ann.output().toStdString();
    EXPECT_TRUE(ann.has("Kavimo goes on finding the other copies on this network by broadcast."));
}
