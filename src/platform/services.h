// The services the program takes from its surroundings, gathered in one
// object: the clock, the desktop, the machine's local network, file icons,
// the network log, the application's log and quitting state for the reporter
// of unexpected errors, where failures escaping the loop's entry points go,
// the save and print dialogs, and who hears of the stores' writes. The
// application (a test host, a test) builds one and makes it the current one
// for as long as it runs with a ServicesScope; nothing else installs a
// service. A scope made inside another replaces what it names and restores
// the outer one when it ends, so tests fake one service at a time.
#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

class QPrinter;

namespace platform {

class Clock;
class Desktop;
class LocalNetwork;
class FileIconProvider;
class StoreWrites;

// The page-setup and print dialogs. Each returns true when the user
// confirmed; the print dialog also chooses where the printer's output goes.
class PrintDialogs {
public:
    virtual ~PrintDialogs() = default;
    virtual bool pageSetup(QPrinter& printer) = 0;
    virtual bool print(QPrinter& printer) = 0;
};

using LogLine = std::function<void(int32_t level, const QString& source, const QString& text)>;

struct Services {
    // Every service is present: the real ones unless the builder chose others.
    Clock* clock = nullptr;
    Desktop* desktop = nullptr;
    const LocalNetwork* localNetwork = nullptr;
    FileIconProvider* icons = nullptr;
    // Where network log lines go (level, source, text); none drops them.
    LogLine networkLog;
    // The application's log, where the reporter of unexpected errors and the
    // file and printing chores write; none drops the lines.
    LogLine appLog;
    // Whether the application is quitting (the reporter then shows no box);
    // none: it is not.
    std::function<bool()> quitting;
    // Where a failure goes when it escapes code that the event loop called (a
    // timer's handler, a posted call, a cooperative task); none throws it on.
    std::function<void(std::exception_ptr, const std::string& where)> loopError;
    // The save dialog: given the default name and the registered file type
    // name, the chosen path, or "" when the user cancelled; none cancels
    // every save.
    std::function<QString(const QString& defaultName, const QString& fileType)> saveDialog;
    // The page-setup and print dialogs; none cancels both.
    PrintDialogs* printDialogs = nullptr;
    // Who hears of each store write's result (platform/storewrites.h); none
    // drops them (the stores log a failure all the same).
    StoreWrites* storeWrites = nullptr;

    // The real services: the system clock, the headless desktop, the
    // system's interfaces, the theme's icons, no network log.
    static Services real();
};

// The services in force: the innermost scope's, or the real ones.
const Services& services();

// The services in force with some of them changed by f: what a scope that
// fakes or adds one service is made with.
template <class F>
Services servicesWith(F&& f) {
    Services s = services();
    f(s);
    return s;
}

// Makes the given services current until it ends (then the outer ones again).
class ServicesScope {
public:
    explicit ServicesScope(Services s);
    ~ServicesScope();
    ServicesScope(const ServicesScope&) = delete;
    ServicesScope& operator=(const ServicesScope&) = delete;

private:
    Services mine_;
};

}  // namespace platform
