/*
 * Draws a two-part button and turns a left press on its upper or lower half into an up or down
 * signal. The derived class listens to its own signals and passes them to the attached field,
 * focusing it first and then stepping it. That field isn't owned here and must outlive the
 * attachment.
 */
#include "controls/datetimearrows.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

#include "controls/increasedecreasable.h"
#include "foundation/betastuff.h"

namespace controls {

upDownArrows::upDownArrows(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void upDownArrows::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int h = height() / 2;
    // The lower half takes the odd pixel: a height of 23 splits into 11 and 12.
    const QRect halves[2] = {QRect(0, 0, width(), h), QRect(0, h, width(), height() - h)};
    for (int i = 0; i < 2; ++i) {
        QStyleOptionButton b;
        b.initFrom(this);
        b.rect = halves[i];
        b.state |= QStyle::State_Raised;
        if (pressed_ == (i == 0 ? 1 : -1)) b.state = (b.state & ~QStyle::State_Raised) | QStyle::State_Sunken;
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &b, &p, this);
        QStyleOption a;
        a.initFrom(this);
        a.rect = halves[i].adjusted(3, 2, -3, -2);
        style()->drawPrimitive(i == 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown, &a, &p, this);
    }
}

void upDownArrows::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const bool upper = e->position().y() < height() / 2.0;
    // The signal goes out on the press, so holding the button doesn't repeat it.
    pressed_ = upper ? 1 : -1;
    update();
    if (upper) emit up();
    else emit down();
}

void upDownArrows::mouseReleaseEvent(QMouseEvent*) {
    pressed_ = 0;
    update();
}

dateTimeArrows::dateTimeArrows(QWidget* parent) : upDownArrows(parent) {
    connect(this, &upDownArrows::up, this, betaStuff::guarded("dateTimeArrows.up", [this] { upPressed(); }));
    connect(this, &upDownArrows::down, this, betaStuff::guarded("dateTimeArrows.down", [this] { downPressed(); }));
}

void dateTimeArrows::upPressed() {
    if (!myDateTimeThing) return;
    // Focus comes first because a field without it may select its default part on gaining it, and
    // the step acts on the selected part.
    myDateTimeThing->giveMeFocus();
    myDateTimeThing->increaseSelectedField();
}

void dateTimeArrows::downPressed() {
    if (!myDateTimeThing) return;
    myDateTimeThing->giveMeFocus();
    myDateTimeThing->decreaseSelectedField();
}

}  // namespace controls
