/*
 * Turns failed store writes into one alert per run of failures. failed posts the alert to the
 * event loop and written ends the run; toldByCaller withdraws an alert still waiting and hands the
 * failure's words to a caller that shows them itself.
 */
#include "foundation/storewritenotice.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include "platform/alerts.h"
#include "platform/task.h"

storeWriteNotice::storeWriteNotice() = default;

storeWriteNotice::~storeWriteNotice() {
    if (pending_) *pending_ = false;
}

bool storeWriteNotice::onLoop() const {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

QString storeWriteNotice::words(const QString& path, const QString& error) {
    const QString name = "\"" + QFileInfo(path).fileName() + "\"";
    return error.isEmpty() ? name : name + " (" + error + ")";
}

void storeWriteNotice::written(const QString&) {
    // Stores are written on the loop; a write made beside it says nothing
    // of the state the loop keeps.
    if (!onLoop()) return;
    told_ = false;
}

void storeWriteNotice::failed(const QString& path, const QString& error) {
    if (!onLoop()) return;
    last_ = words(path, error);
    // last_ has just been renewed, so toldByCaller names the latest failure even when no new alert
    // goes up.
    if (told_) return;
    told_ = true;
    auto pending = std::make_shared<bool>(true);
    pending_ = pending;
    QString text = QString::fromLatin1(explanation);
    text.replace(QStringLiteral("$"), last_);
    // The closure holds the flag and the text but not this, so it can run after the listener is
    // gone; the destructor has then cleared the flag.
    platform::postToLoop([pending, text] {
        if (!*pending) return;
        *pending = false;
        platform::desktop().systemAlert(2, QString::fromLatin1(message), text);
    });
}

QString storeWriteNotice::toldByCaller() {
    if (pending_) *pending_ = false;
    pending_.reset();
    // told_ stays set, so further failures remain silent until a write succeeds.
    return told_ ? last_ : QString();
}

void tellNotSaved(platform::Desktop& desktop, const QString& what) {
    const QString failure = platform::storeFailureToldByCaller();
    QString explanation =
        failure.isEmpty() ? QStringLiteral("The disk could not be written.") : "Writing " + failure + " failed.";
    explanation += QStringLiteral(
        " The changes are in force until Kavimo quits. Free some space on the disk, or make the storage folder "
        "writable, then press OK again to save them.");
    desktop.systemAlert(2, what + " could not be saved.", explanation);
}
