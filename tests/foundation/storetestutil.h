// Helpers of the store tests: a captured application log, a count of file
// writes, and a small record type for object values.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <ostream>
#include <memory>
#include <optional>

#include "foundation/betastuff.h"
#include "foundation/logger.h"
#include "foundation/serializable.h"
#include "platform/files.h"
#include "platform/task.h"

// Readable QString in test failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace storetest {

// A reporter host in force for its lifetime, whose log keeps every line it
// is given.
class LogCapture : public betaStuff::ReporterHost, public logField {
public:
    LogCapture() {
        log.logLevel = 9;
        log.myEditField = this;
        scope_.emplace(*this);
    }
    logger* theLog() override { return &log; }
    bool quitting() override { return false; }
    qsizetype textLength() const override { return text.size(); }
    void removeLeading(qsizetype n) override { text.remove(0, n); }
    void appendText(const QString& s) override { text += s; }
    bool has(const QString& part) const { return text.contains(part); }

    logger log;
    QString text;

private:
    std::optional<betaStuff::ScopedReporterHost> scope_;
};

// Counts the completed atomic writes per file name; a write can be made to
// fail as a crash between writing and renaming would.
class WriteCounter {
public:
    int count(const QString& path) const { return writes.value(path); }
    QMap<QString, int> writes;
    bool failNext = false;

private:
    platform::ScopedAtomicWriteHook hook_{[this](const QString& path) {
        if (failNext) {
            failNext = false;
            return false;
        }
        writes[path]++;
        return true;
    }};
};

// Runs the action on the first few yields of plain loops (the save's walk).
class YieldInjector {
public:
    explicit YieldInjector(std::function<void(int)> onYield) : f_(std::move(onYield)) {}

private:
    std::function<void(int)> f_;
    int n_ = 0;
    bool busy_ = false;
    platform::ScopedYieldHook hook_{[this] {
        if (busy_) return;
        busy_ = true;
        f_(n_++);
        busy_ = false;
    }};
};

// A record of a type tag of our choosing, holding one text.
class TagRecord : public Serializable {
public:
    explicit TagRecord(QString tag = QStringLiteral("tagRecord")) : tag_(std::move(tag)) {}
    QByteArray serialize() override { return SerializableStuff::serializeToString(Value(body)); }
    bool unserialize(const QByteArray& text) override {
        QByteArray t = text;
        Value v;
        SerializableStuff::unserializeFromString(t, v, true);
        body = v.toString();
        return true;
    }
    QString type() const override { return tag_; }
    QString body;

private:
    QString tag_;
};

class TagFactory : public serializableFactory {
public:
    SerializablePtr serializableFactoryNew(const QString& tag) override { return std::make_shared<TagRecord>(tag); }
    static void registerTags(const QStringList& tags) {
        auto f = std::make_shared<TagFactory>();
        for (const auto& t : tags) SerializableStuff::RegisterSerializableFactory(t, f);
    }
};

// Runs fn as an unprivileged user when the tests run as root (who may write
// into any folder), so that folder permissions hold. Returns fn's answer.
inline bool runUnprivileged(const std::function<bool()>& fn) {
    if (geteuid() != 0) return fn();
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        _exit(fn() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 3) << "could not drop privileges";
    return WEXITSTATUS(status) == 1;
}

}  // namespace storetest
