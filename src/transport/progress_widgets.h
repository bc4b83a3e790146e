// The transfer bar under the compose area: a progress bar with its caption,
// polled every 250 ms while it is running. It is the `progress` and the
// caption field an RLtransferProgress drives. The bar has at most one step
// per pixel of its width (`valueDivisor` value units a step), and its value
// is written only when the shown step changes.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QWidget>
#include <memory>

#include "platform/clock.h"
#include "transport/rltransferprogress.h"

class sendProgress : public QWidget, public progress, public captionField {
public:
    static constexpr int64_t kPollMs = 250;

    explicit sendProgress(QWidget* parent = nullptr);
    ~sendProgress() override;

    // progress
    void setMaximum(double x) override;
    void setValue(double x) override;
    void start() override;
    void stop() override;
    // Shows or hides the bar together with its caption (both the widget's
    // and the progress's visibility: the two bases share the name).
    void setVisible(bool shown) override;
    bool getVisible() const override { return shown_; }

    // captionField
    void setText(const QString& text) override { caption_->setText(text); }
    QString text() const override { return caption_->text(); }

    QProgressBar* bar() const { return bar_; }
    QLabel* captionLabel() const { return caption_; }
    bool polling() const { return timer_->isActive(); }

    // Value units per bar step; 0 until setMaximum (then taken as 1).
    double valueDivisor = 0;
    // How many times the bar's value was written (a redraw each).
    int valueWrites() const { return writes_; }

private:
    void poll();
    void show(double value);
    int writes_ = 0;

    QProgressBar* bar_;
    QLabel* caption_;
    std::unique_ptr<platform::Timer> timer_;
    double maximum_ = 0;
    bool shown_ = false;
};
