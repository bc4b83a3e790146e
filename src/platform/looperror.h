// Where a failure goes when it escapes code that the event loop called (a
// timer's handler, a posted call, a cooperative task): the loop error handler
// of the services in force (platform/services.h), which the application
// points at the program's exception reporter; without one the failure is
// thrown on.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace platform {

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
