// Places a window's controls by their form rectangles and edge locks: a
// control locked left and right keeps both margins (its width follows the
// window), one locked right alone keeps its width and right margin, and the
// same for top and bottom. Form rectangles are for the form's size; the
// window's splitters move them (moveControl). Controls in a row may grow to
// fit their captions; the controls after them in the row move by as much.
#pragma once

#include <QLayout>
#include <QRect>
#include <vector>

namespace mainwindow {

enum lockFlag { lockLeft = 1, lockTop = 2, lockRight = 4, lockBottom = 8 };

class LockLayout : public QLayout {
    Q_OBJECT
public:
    LockLayout(QSize formSize, QWidget* parent = nullptr);
    ~LockLayout() override;

    // Adds a control at its form rectangle with its locks.
    void addControl(QWidget* w, QRect form, int locks);
    // Makes the controls, in order, one row: each takes at least its size
    // hint's width, and later ones move right by what earlier ones grew.
    void setGrowingRow(std::vector<QWidget*> row) { row_ = std::move(row); }
    // A control after the row that gives up, at its left, what the row grew.
    void setRowFollower(QWidget* w) { follower_ = w; }
    // Moves and resizes a control's form rectangle (a splitter's move).
    void moveControl(QWidget* w, int dx, int dy, int dw, int dh);
    QRect formRect(QWidget* w) const;
    // Gives controls new form rectangles at once, then places everything.
    void setFormRects(const std::vector<std::pair<QWidget*, QRect>>& rects);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(entries_.size()); }
    QSize sizeHint() const override { return formSize_; }
    QSize minimumSize() const override { return formSize_; }
    void setGeometry(const QRect& r) override;

private:
    static int fitWidth(QWidget* w);
    struct entry {
        QLayoutItem* item;
        QRect form;
        int locks;
    };
    entry* find(QWidget* w);
    const entry* find(QWidget* w) const;
    QSize formSize_;
    std::vector<entry> entries_;
    std::vector<QWidget*> row_;
    QWidget* follower_ = nullptr;
};

}  // namespace mainwindow
