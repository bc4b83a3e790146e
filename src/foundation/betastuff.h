// The exception reporter and the guard used wherever the event loop calls
// into the program's code.
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <type_traits>

#include "foundation/errors.h"
#include "platform/services.h"

class logger;

namespace betaStuff {

// What the reporter needs of the application: its log (none: no lines) and
// whether it is quitting. The host reaches the reporter through the services
// in force: reportTo fills them in for a services object being built, and a
// ScopedReporterHost puts a host in force for its lifetime.
class ReporterHost {
public:
    virtual ~ReporterHost() = default;
    virtual logger* theLog() = 0;
    virtual bool quitting() = 0;
};
// Points the services' application log and quitting state at the host, which
// must outlive them.
void reportTo(platform::Services& services, ReporterHost& host);
// The services in force with the host's log and quitting state, for the
// lifetime of this object.
class ScopedReporterHost {
public:
    explicit ScopedReporterHost(ReporterHost& host);

private:
    platform::ServicesScope scope_;
};

// The exit status of a program ended by an unexpected error.
constexpr int fatalExitStatus = 70;

// The report name of an error ("NilObjectException" and the rest).
QString exceptionName(std::exception_ptr e);

// Reports an unexpected error caught at `where`: a user cancel is thrown on,
// the end signals are ignored, anything else is logged at level 1, shown
// unless the application is quitting, and ends the program.
void betaException(std::exception_ptr e, const QString& where);
template <class E, class = std::enable_if_t<std::is_base_of_v<std::exception, E>>>
void betaException(const E& e, const QString& where) {
    betaException(std::make_exception_ptr(e), where);
}

// The guard of an entry point of the event loop (a socket's or a library's
// callback, a widget's event, a test host's command): runs f; an exception
// from it goes to betaException under the tag. A user cancel ends the
// operation that f was running and nothing else. Returns f's result, or a
// default value when it failed. Ordinary methods never carry one: a failure
// travels up to the entry point that called them.
template <class F>
auto guard(const QString& where, F&& f) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    try {
        return f();
    } catch (...) {
        try {
            betaException(std::current_exception(), where);
        } catch (const userCancelException&) {
            // the cancelled operation simply ends
        }
        if constexpr (!std::is_void_v<R>) return R{};
    }
}

// The reporter as the loop error handler of a services object (see
// platform/looperror.h): the failures that escape the loop's entry points in
// cooperative tasks, timer handlers and posted calls reach it.
void reportLoopFailures(platform::Services& services);

}  // namespace betaStuff
