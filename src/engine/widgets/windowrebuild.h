// The small window shown while the message store is rebuilt at start-up:
// the logo, "Rebuilding your / Kavimo messages...." and a spinning wheel.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QWidget>

#include "engine/rlmessagestore.h"

class windowRebuild : public QWidget {
public:
    static inline const QString title = QStringLiteral("Rebuilding Messages");
    windowRebuild();

    QLabel* Canvas1;
    QLabel* StaticText1;
    // An indeterminate bar: the progress wheel.
    QProgressBar* ProgressWheel1;
};

namespace engineWidgets {
// The maker of the store rebuild's window the program hands its messenger.
class rebuildWindows : public RLrebuildWindowClient {
public:
    std::unique_ptr<RLrebuildWindow> RLrebuildWindowClientMake() override;
};
}  // namespace engineWidgets
