// The about box: a white box without a title bar with the product picture,
// the logo, the version and a strip for the credits line. With Option held as
// it opens, the credits scroll through the strip and the logo bounces under a
// pull downwards, one step every 20 ms of the clock. A click closes it.
#pragma once

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <memory>

namespace platform {
class Clock;
class Desktop;
class Timer;
}  // namespace platform

class windowAbout;

// The credits strip: draws the credits line at the box's x.
class aboutCreditsStrip : public QWidget {
public:
    explicit aboutCreditsStrip(windowAbout& box, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    windowAbout& box_;
};

class windowAbout : public QDialog {
    Q_OBJECT
public:
    windowAbout(platform::Desktop& desktop, platform::Clock& clock, const QImage& picture, const QImage& logo,
                QWidget* parent = nullptr);
    ~windowAbout() override;

    // Sets the version ("v" and the short version) and shows the box modally.
    void init(const QString& shortVersion);
    // One tick of the animation.
    void step();
    bool animating() const;

    QString theString;
    int theStringLength = 0;
    int x = 0;
    double dx = 1, dy = 1, dr = 0.5;

    QLabel *Canvas1, *version, *logo;
    aboutCreditsStrip* Canvas2;

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    std::unique_ptr<platform::Timer> timer_;
};
