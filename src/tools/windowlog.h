// The log window: the on-screen end of the application's logger. It loads
// the log file when it is made, shows every line the logger accepts, sets
// the log level, and writes the end of its text back to the file at quit.
// Closing it only hides it while the application runs.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "foundation/logger.h"
#include "foundation/preferences.h"
#include "foundation/widgets/winstatewindow.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace platform {
class Desktop;
}

namespace tools {

class WindowLog : public winStateWindow, public logField {
public:
    static constexpr qsizetype fileKeep = 500000;
    static constexpr const char* stateKey = "log";

    struct services {
        logger& log;
        preferencesPtr prefs;      // "logLevel"
        preferencesPtr winStates;  // the window-states store
        QString dataFolder;        // holds the file "log"
        std::function<bool()> quitting;
        std::function<void()> hideApplication;
    };

    // Builds the window, binds it to its stored state under "log", loads the
    // log file, shows the stored level and links itself to the logger.
    static std::unique_ptr<WindowLog> create(const services& s);
    explicit WindowLog(const services& s);
    ~WindowLog() override;

    void makeNewWindowState() override;
    // Opened the first time, as wide as its widest line (within the screen).
    void firstOpening() override;
    void Event_Open();
    void setup();
    void level_pop_Change();
    void clear_but_Action();
    // The application's start line at the insertion point (after the text
    // read from the file).
    void insertStartLine();
    // At quit: replaces the file "log" by the last 500000 characters of the
    // text, in one step, readable by the user alone; false when the write
    // failed (the old file then stays).
    bool writeLogFile();
    // The real close at quit: the file, the visibility, the logger unlinked.
    void Event_Close();

    QString logFilePath() const;
    const QString& text() const { return text_; }

    // logField
    qsizetype textLength() const override { return text_.size(); }
    void removeLeading(qsizetype n) override;
    void appendText(const QString& s) override;

    bool inSetup = false;
    QString logFileName;
    QPushButton* clear_but;
    QComboBox* level_pop;
    QPlainTextEdit* log_txt;

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void unlink();
    services s_;
    QString text_;  // the authority; the field shows it with line ends for CRs
    bool closed_ = false;
};

}  // namespace tools
