// Helpers the node's source files share.
#pragma once

#include <QString>

#include "node/rlstuff.h"

namespace nodeText {

// Names and tokens from peers compare without regard to letter case.
inline bool sameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
inline void nodeLog(int level, const QString& text) { RLstuff::RLNlog(level, QStringLiteral("RLnode"), text); }

}  // namespace nodeText
