// The program's run-time error kinds, the ones the program throws: each is
// named after the report name that the exception reporter gives it. A
// failed cast is C++'s own std::bad_cast, reported as "IllegalCastException".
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
KAVIMO_ERROR_KIND(RegExException)
KAVIMO_ERROR_KIND(OutOfBoundsException)
KAVIMO_ERROR_KIND(KeyNotFoundException)
#undef KAVIMO_ERROR_KIND
