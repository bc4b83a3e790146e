// Shared fixtures of the record tests: a node that answers the facts new
// messages need, and a log that keeps what the network layer writes.
#pragma once

#include <QStringList>
#include <QTemporaryDir>

#include "foundation/logger.h"
#include "records/nodefacts.h"
#include "records/rlmessage.h"

namespace recordstest {

struct FakeNode : RLnodeFacts {
    QString name = QStringLiteral("ann");
    QString vers = QStringLiteral("5.0");
    QString flags;
    QString folder;
    QString myname() const override { return name; }
    QString version() const override { return vers; }
    QString myFlags() const override { return flags; }
    QString attachmentsFolder() const override { return folder; }
    bool useCompression() const override { return false; }
};

struct CaptureLog : logger {
    QStringList lines;
    void log(int32_t level, const QString& tag, const QString& text) override {
        lines << QString::number(level) + "|" + tag + "|" + text;
    }
};

// A node with a fresh attachments folder, the factory of its records, and a
// capturing network log in force while it lives.
struct NodeScope {
    QTemporaryDir dir;
    FakeNode node;
    CaptureLog log;
    RLstuff::ScopedNetworkLog netLog{&log};
    RLserializableFactory records{{}, &node};
    NodeScope() { node.folder = dir.filePath("attachments"); }
};

}  // namespace recordstest
