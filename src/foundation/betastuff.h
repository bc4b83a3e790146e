// The exception reporter and the guard used wherever the event loop calls
// into the program's code.
#pragma once

#include <QString>

class QEvent;
class QObject;
#include <exception>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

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

// Reports an unexpected error caught at `where`: it is logged at level 1,
// shown unless the application is quitting, and ends the program.
void betaException(std::exception_ptr e, const QString& where);
template <class E, class = std::enable_if_t<std::is_base_of_v<std::exception, E>>>
void betaException(const E& e, const QString& where) {
    betaException(std::make_exception_ptr(e), where);
}

// betaException for a failure that reached an entry point of the loop.
void reportAtEntry(std::exception_ptr e, const QString& where);

// The one guard of the events the loop delivers, for the application's
// notify override: deliver (the base class's notify) runs, and a failure that
// escapes it goes to the reporter under "app.notify". Every slot a signal
// calls from an event (a click, a socket's data, a Qt timer, a queued
// connection, a posted call of Qt's) runs inside that delivery, so a plain
// connection needs no guard of its own. take, when given, may take the
// failure first (the controller's own internal-error window) by answering
// true.
template <class Deliver, class Take>
bool deliverGuarded(Deliver&& deliver, Take&& take) {
    try {
        return deliver();
    } catch (...) {
        const std::exception_ptr e = std::current_exception();
        if (!take(e)) reportAtEntry(e, QStringLiteral("app.notify"));
        return true;
    }
}
template <class Deliver>
bool deliverGuarded(Deliver&& deliver) {
    return deliverGuarded(std::forward<Deliver>(deliver), [](std::exception_ptr) { return false; });
}

// An application class (QCoreApplication, QGuiApplication, QApplication)
// whose notify is guarded by deliverGuarded: the application object of the
// test host and of the test binaries.
template <class App>
class guardedApplication : public App {
public:
    using App::App;
    bool notify(QObject* receiver, QEvent* event) override {
        return deliverGuarded([&] { return App::notify(receiver, event); });
    }
};

// The guard of an entry point of the event loop (a socket's or a library's
// callback, a widget's event, a test host's command): runs f; an exception
// from it goes to betaException under the tag. Returns f's result, or a
// default value when it failed. Ordinary methods never carry one: a failure
// travels up to the entry point that called them.
template <class F>
auto guard(const QString& where, F&& f) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    try {
        return f();
    } catch (...) {
        reportAtEntry(std::current_exception(), where);
        if constexpr (!std::is_void_v<R>) return R{};
    }
}

// The one way the program connects a signal, a timer or a posted call to its
// own code: the slot that runs f under guard with the tag. The signal's
// arguments reach f when it takes them. The tag is a text, or a function
// giving the text when a failure is reported (for a tag that is only known
// later, such as the message a window shows).
namespace detail {
template <class F, class Args, class Seq>
struct takesLeading;
template <class F, class Args, std::size_t... I>
struct takesLeading<F, Args, std::index_sequence<I...>>
    : std::is_invocable<const F&, std::tuple_element_t<I, Args>&...> {};

// Calls f with as many of the leading arguments as it takes, as a slot
// taking fewer arguments than its signal is called.
template <std::size_t N, class F, class Args>
void callLeading(const F& f, Args& args) {
    if constexpr (takesLeading<F, Args, std::make_index_sequence<N>>::value)
        [&]<std::size_t... I>(std::index_sequence<I...>) { f(std::get<I>(args)...); }
    (std::make_index_sequence<N>{});
    else {
        static_assert(N > 0, "the slot takes none of the signal's arguments");
        if constexpr (N > 0) callLeading<N - 1>(f, args);
    }
}
}  // namespace detail

template <class Tag, class F>
auto guarded(Tag tag, F f) {
    return [tag = std::move(tag), f = std::move(f)](auto&&... args) {
        try {
            auto all = std::forward_as_tuple(args...);
            detail::callLeading<sizeof...(args)>(f, all);
        } catch (...) {
            if constexpr (std::is_invocable_v<const Tag&>) reportAtEntry(std::current_exception(), tag());
            else if constexpr (std::is_convertible_v<const Tag&, const char*>)
                reportAtEntry(std::current_exception(), QString::fromUtf8(tag));
            else reportAtEntry(std::current_exception(), tag);
        }
    };
}

// The reporter as the loop error handler of a services object (see
// platform/looperror.h): the failures that escape the loop's entry points in
// cooperative tasks, timer handlers and posted calls reach it.
void reportLoopFailures(platform::Services& services);

}  // namespace betaStuff
