#include "records/nodefacts.h"

#include "foundation/logger.h"

namespace {
RLnodeFacts* theAppNode = nullptr;
}  // namespace

RLnodeFacts* RLnodeFacts::appNode() { return theAppNode; }
void RLnodeFacts::setAppNode(RLnodeFacts* node) { theAppNode = node; }

namespace RLstuff {

QString RLNplatform;
logger* theLogger = nullptr;

void RLNlog(int32_t level, const QString& source, const QString& text) {
    if (!theLogger) return;
    theLogger->log(level, logSafe(source), logSafe(text));
}

void RLNsetLogger(logger* log) { theLogger = log; }

}  // namespace RLstuff
