// The strip of template icons: a row of 20-pixel cells, one selected, that
// scrolls when the row is wider than the control. A press selects the cell
// under it and starts a 20 ms poll of the pointer that follows it over the
// cells (or scrolls past the ends) while the button is held; the release
// raises changed when the selection moved, or when Option (Alt) is held.
#pragma once

#include <QImage>
#include <QList>
#include <QWidget>
#include <memory>

namespace platform {
class Clock;
class Desktop;
class Timer;
}  // namespace platform

namespace editors {

class iconList;

class iconListTimer {
public:
    static constexpr int64_t periodMs = 20;
    iconListTimer(platform::Clock& clock, iconList& myIconList);
    ~iconListTimer();
    void start();
    void stop();
    bool isRunning() const;

private:
    iconList& myIconList_;
    std::unique_ptr<platform::Timer> timer_;
};

class iconList : public QWidget {
    Q_OBJECT
public:
    iconList(platform::Desktop& desktop, platform::Clock& clock, QWidget* parent = nullptr);
    ~iconList() override;

    void setup(const QList<QImage>& icons);
    void setSelected(int index, bool force);
    void setSelected_(int index);
    void setScroll(int offset);
    // The selected icon; a null picture when the strip is empty.
    QImage getSelectedIcon() const;
    int visibleUbound() const;
    int maxScroll() const;
    void doMouseDownCheck();
    // The layout step of a paint: leftOffset and trueWidth for the control's width.
    void layoutCells();

    QList<QImage> icons;
    int selected = 0;
    int scrollOffset = 0;
    int cellWidth = 20;
    int leftOffset = 0;
    int trueWidth = 0;
    int oldSelected = 0;
    std::unique_ptr<iconListTimer> myTimer;

signals:
    void changed();
    // The strip's own double click, at its position within the strip, for the owner.
    void doubleClick(int x, int y);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void paintSelected(QPainter& g);
    // Selects the cell at a point of the strip; false when no cell is there.
    bool selectCellAt(const QPoint& p);
    // The end of a press: the poll stops, changed is raised as it moved.
    void finishPress();
    platform::Desktop& desktop_;
};

}  // namespace editors
