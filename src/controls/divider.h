// The splitter between two controls. Taller than wide it is vertical and
// moves left and right between smallC (left) and bigC (right); otherwise it
// is horizontal and moves up and down between smallC (above) and bigC
// (below). It keeps smallMin pixels from smallC's near edge and bigMin pixels
// from bigC's far edge, moves itself, and tells its owner how far it moved
// (doMove) so the owner moves and resizes the controls on both sides.
#pragma once

#include <QCursor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace controls {

// The grips and cursors the splitter shows; the application hands in its own.
struct dividerPictures {
    QPixmap divV;  // grip of a vertical splitter
    QPixmap divH;  // grip of a horizontal splitter
    QCursor cursorHorizontalAdjust{Qt::SplitHCursor};
    QCursor cursorVerticalAdjust{Qt::SplitVCursor};
};

class divider : public QWidget {
    Q_OBJECT
public:
    explicit divider(dividerPictures pictures, QWidget* parent = nullptr);

    bool vertical = false;
    QPixmap pic;
    QPointer<QWidget> smallC;
    QPointer<QWidget> bigC;
    int smallMin = 0;
    int bigMin = 0;
    int initialOffset = 0;

    // Decides the orientation from the present shape, then raises opened (the
    // owner names the controls and minimums there). The owner calls it once,
    // after giving the splitter its geometry.
    void open();
    void moveDivider(int delta, bool raiseEvent, bool force);

signals:
    void opened();
    void doMove(int delta);
    void dragFinished();

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void setAdjustCursor();
    int position() const { return vertical ? x() : y(); }
    int along(const QPoint& p) const { return vertical ? p.x() : p.y(); }

    dividerPictures pictures_;
    bool pressed_ = false;
};

}  // namespace controls
