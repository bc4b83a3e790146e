/*
 * Defines the adjustable send-buffer size and the shared label generator.
 */
#include "transport/netconstants.h"

#include "foundation/logger.h"
#include "foundation/stringutilities.h"

namespace RLstuff {

int32_t RLNbufferSendSize = 64000;

randomGetter& labelRandom() {
    // Constructed on first call, then shared.
    static randomGetter builtIn;
    return builtIn;
}

}  // namespace RLstuff
