// Files an office installs once for every account of a machine: looked up
// in the system-wide XDG configuration folders ($XDG_CONFIG_DIRS, by
// default /etc/xdg), never in the user's own configuration folder.
#pragma once

#include <QString>

namespace platform {

// The first existing file relative/path under the system-wide folders, in
// their order of importance; empty when none holds it.
QString officeConfigFile(const QString& relativePath);

}  // namespace platform
