// The program's run-time error kinds. Each is named after the report name that
// the exception reporter gives it.
#pragma once

#include <stdexcept>
#include <string>

class RuntimeException : public std::runtime_error {
public:
    explicit RuntimeException(const std::string& what = "") : std::runtime_error(what) {}
    virtual const char* kindName() const { return "unknownExceptionType"; }
};

#define KAVIMO_ERROR_KIND(Name)                                                 \
    class Name : public RuntimeException {                                      \
    public:                                                                     \
        explicit Name(const std::string& what = "") : RuntimeException(what) {} \
        const char* kindName() const override { return #Name; }                 \
    };

KAVIMO_ERROR_KIND(TypeMismatchException)
KAVIMO_ERROR_KIND(NilObjectException)
KAVIMO_ERROR_KIND(IllegalCastException)
KAVIMO_ERROR_KIND(RegExException)
KAVIMO_ERROR_KIND(OutOfBoundsException)
KAVIMO_ERROR_KIND(KeyNotFoundException)
KAVIMO_ERROR_KIND(StackOverflowException)
#undef KAVIMO_ERROR_KIND

// A cancel by the user: passed on by the reporter, never reported.
class userCancelException : public RuntimeException {
public:
    userCancelException() : RuntimeException("user cancelled") {}
};

// The end-of-program and end-of-thread signals: the reporter ignores them.
class EndException : public RuntimeException {
public:
    EndException() : RuntimeException("end") {}
};
class ThreadEndException : public RuntimeException {
public:
    ThreadEndException() : RuntimeException("thread end") {}
};
