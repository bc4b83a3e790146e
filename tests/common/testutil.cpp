/*
 * Helpers for the tests: they run the Qt event loop, time work, read and write files, reserve
 * ports, make control bytes readable and list widgets without names. Port reservation combines a
 * lock file, which keeps cooperating processes apart, with a trial bind, which finds ports taken
 * by others. The widget check walks the child tree recursively, gathers its findings in one string
 * list and joins them at the end.
 */
#include "common/testutil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QUdpSocket>
#include <QAbstractButton>
#include <QAccessible>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStringList>
#include <QTabWidget>
#include <QTextEdit>
#include <QThread>
#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testutil {

void pumpEvents(int rounds) {
    // A fixed number of rounds: what a handler posts during one round can be handled in a later
    // one.
    for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool waitFor(const std::function<bool()>& cond, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of 0.
    while (!cond()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

double growth(const std::function<void(int)>& work, int small, int large, int runs) {
    // The shortest run counts, since other load on the machine only adds time; -1 marks that no
    // run has been measured yet.
    auto best = [&](int n) {
        qint64 least = -1;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            work(n);
            const qint64 took = t.nsecsElapsed();
            if (least < 0 || took < least) least = took;
        }
        // At least one nanosecond, so that the division below cannot be by zero.
        return double(std::max<qint64>(least, 1));
    };
    const double a = best(small);
    // With large twice small, linear work gives about 2 and quadratic work about 4.
    return best(large) / a;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    // A file that cannot be opened gives the same empty result as an empty file.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

namespace {
// The lowest port the system gives out by itself (32768 when unknown).
int lowestEphemeralPort() {
    QFile f(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (!f.open(QIODevice::ReadOnly)) return 32768;
    // The two numbers are parted by white space; "32768 60999" gives 32768 as its first part.
    const QList<QByteArray> parts = f.readAll().simplified().split(' ');
    bool ok = false;
    const int low = parts.isEmpty() ? 0 : parts.first().toInt(&ok);
    return ok && low > 1024 ? low : 32768;
}

bool bindsOnLoopback(int port) {
    QTcpServer tcp;
    if (!tcp.listen(QHostAddress(QStringLiteral("127.0.0.1")), quint16(port))) return false;
    QUdpSocket udp;
    // Both sockets are local and close on return, which leaves the port free for the caller.
    return udp.bind(QHostAddress(QStringLiteral("127.0.0.1")), quint16(port));
}
}  // namespace

int freeTcpPort() {
    // Shared with kvhost.py's free_port, which draws from the same range the same way.
    const QByteArray folder = QByteArray("/tmp/kavimo-test-ports");
    // The umask cuts the mode given to mkdir, so the process that creates the folder sets it
    // again, writable for other users too.
    if (::mkdir(folder.constData(), 0700) == 0) ::chmod(folder.constData(), 01777);
    // From 32768 this gives high 32767, low 20767 and a span of 12001 ports.
    const int high = lowestEphemeralPort() - 1;
    const int low = std::max(1025, high - 12000);
    const int span = high - low + 1;
    if (span <= 0) return 0;
    // Spreads processes over the range: process 100 gives 791900 % 12001 = 11835 and starts at
    // port 32602.
    const int start = int((getpid() * 7919L) % span);
    for (int i = 0; i < span; ++i) {
        const int port = low + (start + i) % span;
        const QByteArray path = folder + "/" + QByteArray::number(port);
        // Each call opens the file anew, so flock refuses a port this process already holds and a
        // second call gets another one. O_CLOEXEC keeps programs started from here from inheriting
        // the lock.
        const int fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        // Held until the process ends: the descriptor is never closed.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && bindsOnLoopback(port)) return port;
        ::close(fd);
    }
    return 0;
}

QString visible(const QByteArray& bytes) {
    QString out;
    for (char c : bytes) {
        switch (c) {
            case '\r': out += "<CR>"; break;
            case '\n': out += "<LF>"; break;
            case '\t': out += "<TAB>"; break;
            default: out += QLatin1Char(c);
        }
    }
    return out;
}

namespace {
bool isLeafControl(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QAbstractSlider*>(w);
}

void walkControls(const QWidget* parent, QStringList& out) {
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow() || w->objectName().startsWith(QLatin1String("qt_"))) continue;
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            // A scroll area is not reported itself; its content is walked instead.
            if (area->widget()) walkControls(area->widget(), out);
            continue;
        }
        const bool tabs = qobject_cast<QTabWidget*>(w) != nullptr;
        const bool control = tabs || isLeafControl(w) || w->focusPolicy() != Qt::NoFocus;
        if (control) {
            // The name a screen reader is told: the accessible name, else
            // what Qt derives (a button's caption, a field's buddy label).
            QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(w);
            const QString name = spoken ? spoken->text(QAccessible::Name) : w->accessibleName();
            // A name made of spaces counts as missing.
            if (w->objectName().isEmpty() || name.trimmed().isEmpty())
                out << QStringLiteral("%1 '%2' '%3'")
                           .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), name);
        }
        if (tabs) {
            auto* t = static_cast<QTabWidget*>(w);
            // Pages are reached through the tab widget's own list, because its inner children
            // named "qt_" are skipped above.
            for (int i = 0; i < t->count(); ++i) walkControls(t->widget(i), out);
        } else if (!control) {
            // Plain containers are entered but not reported; the inside of a control is not
            // entered.
            walkControls(w, out);
        }
    }
}
}  // namespace

std::string unnamedControls(const QWidget* window) {
    QStringList out;
    walkControls(window, out);
    return out.join(QStringLiteral("; ")).toStdString();
}

}  // namespace testutil
