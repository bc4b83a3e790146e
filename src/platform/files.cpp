#include "platform/files.h"

#include <QFileInfo>
#include <QSaveFile>

namespace platform {

namespace {
std::function<bool(const QString&)>& hook() {
    static std::function<bool(const QString&)> h;
    return h;
}
}  // namespace

void setAtomicWriteInterruptHook(std::function<bool(const QString& path)> h) { hook() = std::move(h); }

bool writeFileAtomic(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile f(path);
    f.setDirectWriteFallback(false);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    if (f.write(bytes) != bytes.size()) {
        if (error) *error = f.errorString();
        f.cancelWriting();
        return false;
    }
    if (hook() && !hook()(path)) {
        f.cancelWriting();
        if (error) *error = QStringLiteral("write interrupted");
        return false;
    }
    if (!f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

}  // namespace platform
