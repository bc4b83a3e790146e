// The services the program takes from its surroundings, gathered in one
// object: the clock, the desktop, the machine's local network, file icons and
// the network log. The application (a test host, a test) builds one and makes
// it the current one for as long as it runs with a ServicesScope; nothing else
// installs a service. A scope made inside another replaces what it names and
// restores the outer one when it ends, so tests fake one service at a time.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

namespace platform {

class Clock;
class Desktop;
class LocalNetwork;
class FileIconProvider;

struct Services {
    // Every service is present: the real ones unless the builder chose others.
    Clock* clock;
    Desktop* desktop;
    const LocalNetwork* localNetwork;
    FileIconProvider* icons;
    // Where network log lines go (level, source, text); none drops them.
    std::function<void(int32_t level, const QString& source, const QString& text)> networkLog;

    // The real services: the system clock, the headless desktop, the
    // system's interfaces, the theme's icons, no network log.
    static Services real();
};

// The services in force: the innermost scope's, or the real ones.
const Services& services();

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
