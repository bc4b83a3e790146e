// Assertion hooks placed in the code with a condition and a message. They do
// nothing: the code goes on after them whatever the outcome.
#pragma once

#include <QString>

#include "foundation/value.h"

namespace assertionStuff {
inline void assert_(bool, const QString&) {}
inline void assertNotNil(const Value&, const QString&) {}
}  // namespace assertionStuff
