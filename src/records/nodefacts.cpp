#include "records/nodefacts.h"

#include "foundation/logger.h"

namespace {
RLnodeFacts* theAppNode = nullptr;
logger* theNetLog = nullptr;
}  // namespace

RLnodeFacts* RLnodeFacts::appNode() { return theAppNode; }
void RLnodeFacts::setAppNode(RLnodeFacts* node) { theAppNode = node; }

namespace RLstuff {

const QString RLNplatform = QStringLiteral("mac-carb102");

void RLNlog(int32_t level, const QString& source, const QString& text) {
    if (theNetLog) theNetLog->log(level, source, text);
}

void RLNsetLogger(logger* log) { theNetLog = log; }

}  // namespace RLstuff
