// Little up/down arrows beside a field. upDownArrows is the bare control (the
// main window's arrows too): it never takes the keyboard focus, so clicking
// it leaves the focus where it was, and it tells which half was pressed.
// dateTimeArrows drives the field it is attached to.
#pragma once

#include <QWidget>

namespace controls {

class increaseDecreasable;

class upDownArrows : public QWidget {
    Q_OBJECT
public:
    explicit upDownArrows(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {15, 22}; }
    QSize minimumSizeHint() const override { return {13, 18}; }

signals:
    void up();
    void down();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int pressed_ = 0;  // +1 up half, -1 down half held
};

class dateTimeArrows : public upDownArrows {
    Q_OBJECT
public:
    explicit dateTimeArrows(QWidget* parent = nullptr);
    // The field the arrows step; until then pressing them does nothing.
    void attachTo(increaseDecreasable* thing) { myDateTimeThing = thing; }
    increaseDecreasable* myDateTimeThing = nullptr;

private:
    void upPressed();
    void downPressed();
};

}  // namespace controls
