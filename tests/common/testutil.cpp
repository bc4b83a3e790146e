#include "common/testutil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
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

namespace testutil {

void pumpEvents(int rounds) {
    for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool waitFor(const std::function<bool()>& cond, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

double growth(const std::function<void(int)>& work, int small, int large, int runs) {
    auto best = [&](int n) {
        qint64 least = -1;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            work(n);
            const qint64 took = t.nsecsElapsed();
            if (least < 0 || took < least) least = took;
        }
        return double(std::max<qint64>(least, 1));
    };
    const double a = best(small);
    return best(large) / a;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

int freeTcpPort() {
    QTcpServer probe;
    probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return probe.serverPort();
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
            if (w->objectName().isEmpty() || name.trimmed().isEmpty())
                out << QStringLiteral("%1 '%2' '%3'")
                           .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), name);
        }
        if (tabs) {
            auto* t = static_cast<QTabWidget*>(w);
            for (int i = 0; i < t->count(); ++i) walkControls(t->widget(i), out);
        } else if (!control) {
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
