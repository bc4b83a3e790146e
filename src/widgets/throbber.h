// The pulsing frame of the attachment well: a timer that swings a level
// between two bounds, and its subclass that draws the well's frame in a colour
// taken from that level. Qt draws only in paint events, so the frame is
// painted by a transparent overlay over the well that each firing updates.
#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "platform/clock.h"

class ThrobTimer {
public:
    explicit ThrobTimer(platform::Clock& clock);
    virtual ~ThrobTimer();
    ThrobTimer(const ThrobTimer&) = delete;
    ThrobTimer& operator=(const ThrobTimer&) = delete;

    // Repeating mode; a running timer keeps its rhythm.
    virtual void start();
    virtual void stop();
    bool isActive() const { return timer_->isActive(); }
    int64_t period() const { return period_; }
    // One firing: moves the level a step, turns at the bounds, then draws.
    void action();
    // Draws nothing; subclasses draw.
    virtual void draw() {}

    int pulseLevel = 0;
    int sign = 0;
    int min = 0;
    int max = 0;
    int pulseStep = 0;

protected:
    int64_t period_ = 0;

private:
    std::unique_ptr<platform::Timer> timer_;
};

class AttachmentThrobber;

// Paints the throbber's frame over the well; takes no mouse events.
class throbberOverlay : public QWidget {
public:
    throbberOverlay(AttachmentThrobber& throbber, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AttachmentThrobber& throbber_;
};

class AttachmentThrobber : public ThrobTimer {
public:
    // Off, 25 ms, step 25, hue 0 (red), between 1 and 255, rising.
    AttachmentThrobber(platform::Clock& clock, QWidget* control);
    ~AttachmentThrobber() override;
    // Pulses from the start for settleFirings firings (four swings, about
    // two seconds), then stops with the frame at its reddest: a well that
    // stays on screen costs nothing. Stopping takes the frame away.
    static constexpr int settleFirings = 22 * 4;
    void start() override;
    void stop() override;
    bool settled() const { return settled_; }
    // Draws the frame when there is a well.
    void draw() override;
    // The colour of the frame at the current level: almost white at 1, pure
    // red at 255 (for hue 0).
    QColor frameColour() const;
    // Whether the overlay should show a frame now.
    bool showsFrame() const;

    double colorValue = 0.0;
    QPointer<QWidget> well;

private:
    QPointer<throbberOverlay> overlay_;
    int firings_ = 0;
    bool settled_ = false;
};
