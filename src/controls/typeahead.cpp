#include "controls/typeahead.h"

#include <QPainter>

namespace controls {

typeAhead::typeAhead(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);  // each redraw erases the background first
}

void typeAhead::clear() {
    knownText.clear();
    guessText.clear();
    update();
}

void typeAhead::paintEvent(QPaintEvent*) {
    if (knownText.isEmpty()) return;
    QPainter g(this);
    QFont f = font();
    f.setPointSize(10);
    // The hint is a single short line: a font too tall for it is made
    // smaller until the letters and their descenders fit.
    for (int px = QFontMetrics(f).height(); QFontMetrics(f).height() > height() && px > 6; --px) f.setPixelSize(px - 1);
    g.setFont(f);
    const QFontMetrics fm(f);
    const int baseline = fm.ascent();
    g.setPen(palette().color(QPalette::WindowText));
    g.drawText(0, baseline, knownText);
    if (!guessText.isEmpty()) {
        g.setPen(QColor(0x77, 0x77, 0x77));
        g.drawText(fm.horizontalAdvance(knownText), baseline, guessText);
    }
}

}  // namespace controls
