/*
 * Saves two start-up choices as serialized values and turns the launch choice into a desktop entry
 * in the autostart folder. startupItemsUtilsSetStartupState removes the entry when launch is off;
 * otherwise it gets the text from autostartEntryText, makes the folder if needed and writes the
 * file. An empty text means the program path was refused. Failures are logged and not returned to
 * the caller.
 */
#include "settings/startupitems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "foundation/logger.h"
#include "foundation/myfactory.h"
#include "platform/files.h"

QByteArray startupItemsState::serialize() {
    return SerializableStuff::serializeToString(Value(launch)) +
           SerializableStuff::serializeToString(Value(inBackground));
}

bool startupItemsState::unserialize(const QByteArray& text) {
    QByteArray rest = text;
    Value v;
    // Reads in the order serialize writes. A value that is absent or nil leaves its field as it
    // was.
    if (SerializableStuff::unserializeFromString(rest, v, true) > 0 && !v.isNil()) launch = v.toBool();
    // Cleared so that the value of launch cannot pass for that of inBackground if the second read
    // sets nothing.
    v = Value();
    if (SerializableStuff::unserializeFromString(rest, v, true) > 0 && !v.isNil()) inBackground = v.toBool();
    return true;
}

void startupItemsState::registerMaker(myFactory& factory) {
    factory.setMaker(QString::fromLatin1(typeTag), [] { return std::make_shared<startupItemsState>(); });
}

namespace startupItemsUtils {

namespace {
const QString kTag = QStringLiteral("startupItems");

// One argument of an Exec line, always quoted: inside the quotes a double
// quote, backquote, dollar sign and backslash take a backslash, and a
// percent sign is doubled (it would start a field code).
QString quotedExecArgument(const QString& arg) {
    QString out = QStringLiteral("\"");
    for (const QChar c : arg) {
        // The path /opt/a$b/50% becomes "/opt/a\$b/50%%", the outer quotes included.
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + '"';
}

// A desktop entry's string value: a backslash is written as two.
QString escapedValue(const QString& value) {
    // For Exec this comes after the quoting, because a reader undoes the two layers in reverse.
    // One backslash in the path is two after quoting and four in the file.
    QString out = value;
    return out.replace('\\', QStringLiteral("\\\\"));
}
}  // namespace

QString autostartEntryFile(const QString& configFolder) {
    return QDir(configFolder).filePath(QStringLiteral("autostart/") + QString::fromLatin1(autostartEntryName));
}

QByteArray autostartEntryText(const QString& applicationFile) {
    // A relative path would depend on the folder the desktop session happens to start programs
    // from.
    if (applicationFile.isEmpty() || QDir::isRelativePath(applicationFile)) return {};
    // A line break in the path would end its line in the entry, and the rest would be read as a
    // line of its own.
    for (const QChar c : applicationFile)
        if (c.category() == QChar::Other_Control) return {};
    // TryExec: once the program is gone (the package removed, the build
    // tree deleted) the desktop skips the entry instead of failing at each
    // login.
    const QString exec = quotedExecArgument(applicationFile) + ' ' + QString::fromLatin1(autostartSwitch);
    // TryExec takes the bare path with value escaping only, while Exec is a command line and needs
    // the quoted form with the switch.
    const QString text = QStringLiteral(
                             "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Kavimo\n"
                             "Comment=Kavimo at login\n"
                             "Icon=kavimo\n"
                             "TryExec=") +
                         escapedValue(applicationFile) + QStringLiteral("\nExec=") + escapedValue(exec) +
                         QStringLiteral(
                             "\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

void startupItemsUtilsSetStartupState(const QString& applicationFile, const startupItemsState& state,
                                      const QString& configFolder) {
    if (configFolder.isEmpty()) {
        appLog(3, kTag, QStringLiteral("no settings folder for the autostart entry"));
        return;
    }
    const QString entry = autostartEntryFile(configFolder);
    if (!state.launch) {
        // exists() is false for a link whose target is gone, hence the link test; remove deletes
        // the link, not its target. No entry at all counts as done.
        if ((QFileInfo::exists(entry) || QFileInfo(entry).isSymLink()) && !QFile::remove(entry))
            appLog(3, kTag, "cannot remove " + entry);
        return;
    }
    // Built before the folder is touched, so a refused path changes nothing on disk and an entry
    // written earlier stays.
    const QByteArray text = autostartEntryText(applicationFile);
    if (text.isEmpty()) {
        appLog(3, kTag, "no autostart entry for the program path " + applicationFile);
        return;
    }
    const QString folder = QFileInfo(entry).absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        appLog(3, kTag, "cannot create folder " + folder);
        return;
    }
    QString error;
    if (!platform::writeFileAtomic(entry, text, &error)) appLog(3, kTag, "cannot write " + entry + ": " + error);
}

void setWin32Shortcut(const QString&, const QString&, bool) {}

}  // namespace startupItemsUtils
