// Where a failure goes when it escapes code that the event loop called (a
// timer's handler, a posted call, a cooperative task). The foundation installs
// the program's exception reporter here; without one the failure is thrown on.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace platform {

using LoopErrorHandler = std::function<void(std::exception_ptr, const std::string& where)>;
void setLoopErrorHandler(LoopErrorHandler h);
void reportLoopError(std::exception_ptr e, const std::string& where);

// Runs f as an entry point of the event loop: a failure goes to reportLoopError.
template <class F>
void runFromLoop(const char* where, F&& f) {
    try {
        f();
    } catch (...) {
        reportLoopError(std::current_exception(), where);
    }
}

}  // namespace platform
