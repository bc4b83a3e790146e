// The transfer bar under the compose area: a progress bar with its caption,
// polled every 250 ms while it is running. It is the `progress` and the
// caption field an RLtransferProgress drives.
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

private:
    // The bar works in 0..kSteps: byte counts can pass what an int holds.
    static constexpr int kSteps = 10000;
    void poll();
    void show(double value);

    QProgressBar* bar_;
    QLabel* caption_;
    std::unique_ptr<platform::Timer> timer_;
    double maximum_ = 0;
    bool shown_ = false;
};
