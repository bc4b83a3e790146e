/*
 * Builds one text line per entry and sends it to up to three places: standard error, the on-screen
 * field and the log file. log drives this: formatLine makes the line, and writeFile stores it when
 * a path is set. A flag on the logger makes nested calls return at once. appLog forwards to the
 * function held by the platform services, if there is one, and logSafe turns control characters
 * into visible escapes.
 */
#include "foundation/logger.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <cstdio>

#include "foundation/betastuff.h"
#include "platform/clock.h"

QString logger::formatLine(const QString& tag, const QString& text) {
    const QDateTime now = platform::theClock().now();
    QLocale loc;
    QString line =
        loc.toString(now.date(), QLocale::ShortFormat) + '\t' + loc.toString(now.time(), QLocale::LongFormat) + '\t';
    if (!tag.isEmpty()) line += tag + '\t';
    return line + text;
}

void logger::log(int32_t level, const QString& tag, const QString& text) {
    if (inLog_) return;  // a failure while logging must not log again
    inLog_ = true;
    // Declared outside the try, so the flag is still set while the catch reports, and an entry
    // logged to this logger from that report is dropped.
    struct Reset {
        bool& f;
        ~Reset() { f = false; }
    } reset{inLog_};
    try {
        const QString line = formatLine(tag, text);
        // Comes before the level check, so level 8 reaches standard error whatever logLevel is.
        if (level == 8) std::fprintf(stderr, "%s\n", line.toUtf8().constData());
        if (level > logLevel || !myEditField) return;
        const qsizetype len = myEditField->textLength();
        // A field of 32500 characters loses 1500 and keeps 31000; the gap between the two limits
        // spares a cut at every line.
        if (len > fieldLimit) myEditField->removeLeading(len - fieldKeep);
        myEditField->appendText(line + '\r');
        if (!file.isEmpty()) writeFile(line);
    } catch (...) {
        betaStuff::betaException(std::current_exception(), QStringLiteral("logger.log"));
    }
}

// Appends the line; only when the file has grown past its limit is it cut to
// its last part and replaced in one step. The file is read by people with
// this system's tools: each entry ends with a line feed.
void logger::writeFile(const QString& line) {
    const QByteArray lineBytes = (line + '\n').toUtf8();
    QFile f(file);
    if (f.size() > fileLimit) {
        if (f.open(QIODevice::ReadOnly)) {
            QString old = QString::fromUtf8(f.readAll());
            f.close();
            // The check above counts bytes, this one characters: 30000 two-byte characters make
            // 60000 bytes yet stay under the limit, so the line is simply appended.
            if (old.size() > fileLimit) {
                old = old.right(fileKeep);
                QSaveFile out(file);
                if (out.open(QIODevice::WriteOnly)) {
                    out.write(old.toUtf8());
                    out.write(lineBytes);
                    out.commit();
                }
                return;
            }
        }
    }
    if (f.open(QIODevice::WriteOnly | QIODevice::Append)) f.write(lineBytes);
}

void appLog(int32_t level, const QString& tag, const QString& text) {
    if (const auto& log = platform::services().appLog) log(level, tag, text);
}

QString logSafe(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (u == '\\') out += QStringLiteral("\\\\");
        else if (u == '\r') out += QStringLiteral("\\r");
        else if (u == '\n') out += QStringLiteral("\\n");
        else if (u == '\t') out += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7f) out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else out += c;
    }
    return out;
}
