// The program's leveled log: the log window's field, the log file and, for
// level 8, the system's debug log.
#pragma once

#include <QString>
#include <cstdint>

// The on-screen field that shows the log; the log window implements it.
class logField {
public:
    virtual ~logField() = default;
    virtual qsizetype textLength() const = 0;
    // Removes the first n characters.
    virtual void removeLeading(qsizetype n) = 0;
    // Appends at the end of the text.
    virtual void appendText(const QString& s) = 0;
};

class logger {
public:
    virtual ~logger() = default;
    virtual void log(int32_t level, const QString& tag, const QString& text);

    int32_t logLevel = 0;
    logField* myEditField = nullptr;  // owned by the log window
    QString file;                     // the log file's path; empty for none

    // Limits of the field and the file, in characters.
    static constexpr qsizetype fieldLimit = 32000, fieldKeep = 31000;
    static constexpr qsizetype fileLimit = 50000, fileKeep = 45000;

    // The line as it is written: date TAB time TAB [tag TAB] text.
    static QString formatLine(const QString& tag, const QString& text);

private:
    void writeFile(const QString& line);
    bool inLog_ = false;
};

// Writes one entry to the application's log of the services in force (the
// reporter host's logger) when there is one; does nothing before the
// application has made it.
void appLog(int32_t level, const QString& tag, const QString& text);

// Escapes control characters of text that came from outside (a peer, a file)
// so that it can't forge or break log lines.
QString logSafe(const QString& text);
