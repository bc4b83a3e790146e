// A messenger client that hears every callback and does nothing; a test
// overrides what it watches.
#pragma once

#include "engine/rlmessengerclient.h"

namespace testutil {

struct quietMessengerClient : RLmessengerClient {};

}  // namespace testutil
