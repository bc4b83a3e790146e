/*
 * Places controls from stored form rectangles, worked out afresh on each setGeometry, so repeated
 * resizing adds up no error. The window's growth over formSize_ moves or stretches a control
 * according to its locks, then the growing row and its follower are adjusted. A splitter's move
 * changes the stored rectangles themselves and lays out again at once if there is a parent.
 */
#include "mainwindow/locklayout.h"

#include <QAbstractButton>
#include <QWidget>

#include "menus/bevelpopup.h"
#include <QWidgetItem>
#include <algorithm>

namespace mainwindow {

LockLayout::LockLayout(QSize formSize, QWidget* parent) : QLayout(parent), formSize_(formSize) {
    setContentsMargins(0, 0, 0, 0);
    // Qt then holds the parent widget's minimum size at minimumSize(), which is the form's size.
    setSizeConstraint(QLayout::SetMinimumSize);
}

LockLayout::~LockLayout() {
    // QLayout leaves its items to the subclass to delete. A QWidgetItem doesn't own its widget, so
    // the controls themselves are untouched.
    for (entry& e : entries_) delete e.item;
}

void LockLayout::addControl(QWidget* w, QRect form, int locks) {
    addChildWidget(w);
    entries_.push_back({new QWidgetItem(w), form, locks});
    invalidate();
}

void LockLayout::addItem(QLayoutItem* item) { entries_.push_back({item, item->geometry(), lockLeft | lockTop}); }

QLayoutItem* LockLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? entries_[size_t(index)].item : nullptr;
}

// The caller takes over the item, as Qt's layouts require; its form rectangle and locks go with
// the entry.
QLayoutItem* LockLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = entries_[size_t(index)].item;
    entries_.erase(entries_.begin() + index);
    return item;
}

LockLayout::entry* LockLayout::find(QWidget* w) {
    for (entry& e : entries_)
        if (e.item->widget() == w) return &e;
    return nullptr;
}

const LockLayout::entry* LockLayout::find(QWidget* w) const {
    for (const entry& e : entries_)
        if (e.item->widget() == w) return &e;
    return nullptr;
}

QRect LockLayout::formRect(QWidget* w) const {
    const entry* e = find(w);
    return e ? e->form : QRect();
}

void LockLayout::moveControl(QWidget* w, int dx, int dy, int dw, int dh) {
    entry* e = find(w);
    if (!e) return;
    e->form.translate(dx, dy);
    e->form.setWidth(std::max(0, e->form.width() + dw));
    e->form.setHeight(std::max(0, e->form.height() + dh));
    if (parentWidget()) setGeometry(parentWidget()->rect());
}

void LockLayout::setFormRects(const std::vector<std::pair<QWidget*, QRect>>& rects) {
    for (const auto& [w, r] : rects)
        if (entry* e = find(w)) e->form = r;
    if (parentWidget()) setGeometry(parentWidget()->rect());
}

// A result of 0 for a pop-up without a caption leaves its form width in force, since setGeometry
// takes the larger of the two.
int LockLayout::fitWidth(QWidget* w) {
    // The caption's width with a small bevel's margins (and a pop-up's offset and triangle).
    if (auto* p = qobject_cast<bevelPopUp*>(w))
        return p->getCaption().isEmpty()
                   ? 0
                   : w->fontMetrics().horizontalAdvance(p->getCaption()) + p->captionOffset() + 14;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return w->fontMetrics().horizontalAdvance(b->text()) + 12;
    return w->sizeHint().width();
}

void LockLayout::setGeometry(const QRect& r) {
    QLayout::setGeometry(r);
    const int dx = r.width() - formSize_.width();
    const int dy = r.height() - formSize_.height();
    // Growth of the row's controls to fit their captions.
    int shift = 0;
    std::vector<std::pair<QWidget*, std::pair<int, int>>> rowPlaces;  // widget -> (extra x, width)
    for (QWidget* w : row_) {
        const entry* e = find(w);
        if (!e) continue;
        // Form widths 60 and 50 with captions needing 75 and 40 give widths 75 and 50, and the
        // second control moves right by 15.
        const int width = std::max(e->form.width(), fitWidth(w));
        rowPlaces.push_back({w, {shift, width}});
        shift += width - e->form.width();
    }
    for (entry& e : entries_) {
        QRect g = e.form;
        const bool l = e.locks & lockLeft, rr = e.locks & lockRight, t = e.locks & lockTop, b = e.locks & lockBottom;
        // In a window 100 wider than the form, left and right locks turn a width of 200 into 300,
        // while a right lock alone moves the control by 100.
        if (l && rr) g.setWidth(std::max(0, g.width() + dx));
        else if (rr) g.translate(dx, 0);
        if (t && b) g.setHeight(std::max(0, g.height() + dy));
        else if (b) g.translate(0, dy);
        if (follower_ && follower_ == e.item->widget() && shift > 0) {
            const int right = g.left() + g.width();
            // QRect::setLeft keeps the right edge, so the follower narrows; the cap at right stops
            // it at width 0 instead of a negative one.
            g.setLeft(std::min(right, g.left() + shift));
        }
        for (const auto& [w, place] : rowPlaces)
            if (w == e.item->widget()) {
                g.translate(place.first, 0);
                // The row's width replaces one the locks may have stretched.
                g.setWidth(place.second);
            }
        if (QWidget* w = e.item->widget()) w->setGeometry(g.translated(r.topLeft()));
        else e.item->setGeometry(g.translated(r.topLeft()));
    }
}

}  // namespace mainwindow
