#include "transport/netconstants.h"

#include "foundation/logger.h"
#include "foundation/stringutilities.h"

namespace RLstuff {

logger* theLogger = nullptr;
int32_t RLNbufferSendSize = 64000;
QString RLNplatform;

namespace {
randomGetter* installedRandom = nullptr;
}

void RLNlog(int32_t level, const QString& source, const QString& text) {
    if (!theLogger) return;
    theLogger->log(level, logSafe(source), logSafe(text));
}

randomGetter& labelRandom() {
    static randomGetter builtIn;
    return installedRandom ? *installedRandom : builtIn;
}

void setLabelRandom(randomGetter* r) { installedRandom = r; }

}  // namespace RLstuff
