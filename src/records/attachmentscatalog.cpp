#include "records/attachmentscatalog.h"

#include <QDir>
#include <QFileInfo>

#include "platform/task.h"

QByteArray attachmentsCatalog::serialize() {
    QByteArray out;
    bool first = true;
    for (const auto& e : catalog) {
        if (!first) out += ':';
        first = false;
        out += e.key.toUtf8();
        out += '.';
        out += e.value.textBytes();
    }
    return out;
}

bool attachmentsCatalog::unserialize(const QByteArray& text) {
    catalog.clear();
    if (text.isEmpty()) return true;
    const QList<QByteArray> pieces = text.split(':');
    for (const QByteArray& piece : pieces) {
        const qsizetype dot = piece.indexOf('.');
        if (dot < 0) continue;
        catalog.set(QString::fromUtf8(piece.left(dot)), Value::fromBytes(piece.mid(dot + 1)));
        platform::syncYield();
    }
    return true;
}

namespace attachmentsStuff {

QString getAttachmentFolderFromBundle(const QString& bundlePath) {
    const QFileInfo info(bundlePath);
    return info.dir().filePath(info.fileName() + QStringLiteral("f"));
}

}  // namespace attachmentsStuff
