// The transfer progress of the main window's form: its bar and its caption
// (two controls of the form) as the display an RLtransferProgress drives,
// polling the progress every 250 ms on the window's clock while it runs.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <memory>

#include "platform/clock.h"
#include "transport/rltransferprogress.h"

namespace mainwindow {

class formProgress : public progress, public captionField {
public:
    static constexpr int64_t pollMs = 250;

    formProgress(platform::Clock& clock, QProgressBar* bar, QLabel* caption);

    // progress: the bar counts in whole percent of the maximum.
    void setMaximum(double x) override;
    void setValue(double x) override;
    void start() override;
    void stop() override;
    // Shows or hides the bar with its caption.
    void setVisible(bool shown) override;
    bool getVisible() const override { return shown_; }
    // captionField
    void setText(const QString& text) override;
    QString text() const override;

    bool polling() const { return timer_->isActive(); }

private:
    QPointer<QProgressBar> bar_;
    QPointer<QLabel> caption_;
    std::unique_ptr<platform::Timer> timer_;
    double maximum_ = 0;
    bool shown_ = false;
};

}  // namespace mainwindow
