#include "transport/netconstants.h"

#include "foundation/logger.h"
#include "foundation/stringutilities.h"

namespace RLstuff {

int32_t RLNbufferSendSize = 64000;

namespace {
randomGetter* installedRandom = nullptr;
}

randomGetter& labelRandom() {
    static randomGetter builtIn;
    return installedRandom ? *installedRandom : builtIn;
}

void setLabelRandom(randomGetter* r) { installedRandom = r; }

}  // namespace RLstuff
