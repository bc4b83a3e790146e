// The completion hint painted into an image, and the splitter's moves.
#include <QMouseEvent>
#include <QPainter>
#include <gtest/gtest.h>

#include "controls/divider.h"
#include "controls/typeahead.h"
#include "controlstest.h"

using controls::divider;
using controls::typeAhead;

namespace {

// The minimums start at INT_MAX and the maximums at -1, so the first pixel found replaces them and
// a -1 left over means that no such pixel was drawn.
struct Painted {
    int knownMinX = INT_MAX, knownMaxX = -1, knownMaxY = -1;
    int guessMinX = INT_MAX, guessMaxY = -1;
    int other = 0;  // pixels that are neither background nor either text
    bool blank() const { return knownMaxX < 0 && guessMaxY < 0 && other == 0; }
};

// Known text is drawn blue on white here, so its pixels (r == g < b) tell
// apart from the grey guess (r == g == b < 255).
Painted paint(typeAhead& w) {
    // RGB32 has no alpha, so a pixel is judged by its colour alone. An edge pixel that blends blue
    // or grey with white still passes the tests below as blue or grey.
    const QImage img = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    Painted p;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c == Qt::white) continue;
            if (c.red() == c.green() && c.green() == c.blue()) {
                p.guessMinX = std::min(p.guessMinX, x);
                p.guessMaxY = std::max(p.guessMaxY, y);
            } else if (c.red() == c.green() && c.blue() > c.red()) {
                p.knownMinX = std::min(p.knownMinX, x);
                p.knownMaxX = std::max(p.knownMaxX, x);
                p.knownMaxY = std::max(p.knownMaxY, y);
            } else {
                ++p.other;
            }
        }
    return p;
}

struct Hint {
    Hint() {
        QPalette pal = w.palette();
        pal.setColor(QPalette::Window, Qt::white);
        pal.setColor(QPalette::WindowText, Qt::blue);
        w.setPalette(pal);
        w.resize(220, 20);
        // fm measures a copy of the widget's font at 10 points; the widget itself keeps its font,
        // and the tests below check that the drawn text fits these measures.
        QFont f = w.font();
        f.setPointSize(10);
        fm = std::make_unique<QFontMetrics>(f);
    }
    typeAhead w;
    std::unique_ptr<QFontMetrics> fm;
};

}  // namespace

TEST(TypeAhead, AHintAsLowAsTheMainWindowsShowsItsDescenders) {
    // The main window's hint is 11 pixels high.
    for (int height : {11, 14, 20}) {
        SCOPED_TRACE(height);
        Hint h;
        h.w.resize(153, height);
        h.w.knownText = QStringLiteral("Ma");
        h.w.guessText = QStringLiteral("ggy");
        const Painted p = paint(h.w);
        // M and a have no tails, so knownMaxY is the last row above the baseline; two more rows
        // must hold the tails of g and y even in a hint 11 pixels high.
        ASSERT_GE(p.knownMaxY, 0);
        // The tails of g and y reach below the baseline inside the hint.
        EXPECT_GE(p.guessMaxY - p.knownMaxY, 2);
    }
}

TEST(TypeAhead, GuessStartsWhereTheKnownTextEndsOnTheSameBaseline) {
    Hint h;
    h.w.knownText = QStringLiteral("Ma");
    h.w.guessText = QStringLiteral("rkus Hall");
    const Painted p = paint(h.w);
    const int advance = h.fm->horizontalAdvance(QStringLiteral("Ma"));
    ASSERT_GE(p.knownMaxX, 0);
    ASSERT_GE(p.guessMaxY, 0);
    EXPECT_LE(p.knownMinX, 1);  // at the left edge
    // A pixel or two of slack is left for smoothed edges and for the blank at a glyph's side.
    EXPECT_LT(p.knownMaxX, advance + 1);
    EXPECT_GE(p.guessMinX, advance);
    EXPECT_LE(p.guessMinX, advance + 2);
    EXPECT_EQ(p.knownMaxY, p.guessMaxY);  // no descenders: the same baseline
    // Rows count from 0, so for text set at the very top the lowest row without tails is the
    // ascent less 1.
    EXPECT_EQ(p.knownMaxY, h.fm->ascent() - 1);
    controlstest::saveShot(&h.w, "typeAhead");
    // The grey is #777777 where the glyph covers a whole pixel.
    const QImage img = h.w.grab().toImage();
    // One fully covered pixel is enough, as glyph edges are blends with white. The search starts
    // at advance to leave out the known text.
    bool fullGrey = false;
    for (int y = 0; y < img.height() && !fullGrey; ++y)
        for (int x = advance; x < img.width() && !fullGrey; ++x)
            fullGrey = img.pixelColor(x, y) == QColor(0x77, 0x77, 0x77);
    EXPECT_TRUE(fullGrey);
}

TEST(TypeAhead, EmptyKnownTextDrawsNothingAndClearLeavesTheBackground) {
    Hint h;
    // A guess without known text has nothing to be joined to and must not be drawn.
    h.w.guessText = QStringLiteral("rkus");
    EXPECT_TRUE(paint(h.w).blank());
    h.w.knownText = QStringLiteral("Ma");
    h.w.guessText.clear();
    Painted p = paint(h.w);
    EXPECT_GE(p.knownMaxX, 0);
    EXPECT_EQ(p.guessMaxY, -1);
    // Filled again so that clear() has both texts to empty.
    h.w.guessText = QStringLiteral("rkus");
    h.w.clear();
    EXPECT_TRUE(h.w.knownText.isEmpty());
    EXPECT_TRUE(h.w.guessText.isEmpty());
    EXPECT_TRUE(paint(h.w).blank());
}

// ---- the splitter ----

namespace {
QPixmap grip(QSize s, QColor c) {
    QPixmap p(s);
    p.fill(c);
    return p;
}

// Each call paints new pixmaps, so the tests compare the images by their pixels, not the pixmaps
// themselves.
controls::dividerPictures pictures() {
    return {grip({4, 20}, Qt::red), grip({20, 4}, Qt::green), QCursor(Qt::SizeHorCursor), QCursor(Qt::SizeVerCursor)};
}

// A vertical splitter at x = 300 between smallC at x = 100 and bigC from x = 310, 300 wide.
struct Split {
    // window is declared before div, so it exists when div is built, and div is destroyed first
    // and leaves its parent; the window would otherwise delete a member. small and big are the
    // window's to delete.
    Split() : div(pictures(), &window) {
        window.resize(1000, 400);
        small = new QWidget(&window);
        big = new QWidget(&window);
        small->setGeometry(100, 0, 190, 400);
        div.setGeometry(300, 0, 8, 400);
        big->setGeometry(310, 0, 300, 400);
        // Connected before open(), since opened is where the splitter gets its neighbours and
        // minimums.
        QObject::connect(&div, &divider::opened, [this] {
            div.smallC = small;
            div.bigC = big;
            div.smallMin = 150;
            div.bigMin = 100;
        });
        QObject::connect(&div, &divider::doMove, [this](int d) { moves << d; });
        QObject::connect(&div, &divider::dragFinished, [this] { ++drags; });
        div.open();
    }
    QWidget window;
    QWidget* small;
    QWidget* big;
    divider div;
    QList<int> moves;
    int drags = 0;
};
}  // namespace

TEST(Divider, MoveDividerTable) {
    // smallMin is measured from smallC's left edge to the splitter's x, bigMin from x to bigC's
    // right edge. That allows an x from 250 (250 - 100 = 150) to 510 (610 - 510 = 100). When bigC
    // is 50 wide its right edge is 360, so even a delta of 0 pulls the splitter back to 260.
    struct Case {
        const char* what;
        int bigWidth;  // bigC's width before the move
        int startX;
        int delta;
        // Force skips both minimums: 300 - 500 = -200.
        bool force;
        int endX;
        // doMove reports the distance really moved, not the one asked for. A request of 0 still
        // reports 0, but one cut down to nothing reports nothing.
        QList<int> moves;
    } cases[] = {
        {"-60 stops at smallMin", 300, 300, -60, false, 250, {-50}},
        {"-10 at smallMin moves nothing", 300, 250, -10, false, 250, {}},
        {"+250 stops at bigMin", 300, 300, 250, false, 510, {210}},
        {"0 with both minimums met", 300, 300, 0, false, 300, {0}},
        {"0 after bigC shrank 40 too narrow", 50, 300, 0, false, 260, {-40}},
        {"forced past every minimum", 300, 300, -500, true, -200, {-500}},
        {"within the minimums", 300, 300, 25, false, 325, {25}},
    };
    for (const auto& c : cases) {
        Split s;
        s.big->resize(c.bigWidth, 400);
        s.div.move(c.startX, 0);
        s.div.moveDivider(c.delta, true, c.force);
        EXPECT_EQ(s.div.x(), c.endX) << c.what;
        EXPECT_EQ(s.div.y(), 0) << c.what;
        EXPECT_EQ(s.moves, c.moves) << c.what;
    }
    // With the second argument false the splitter moves without telling its owner.
    Split quiet;
    quiet.div.moveDivider(25, false, false);
    EXPECT_EQ(quiet.div.x(), 325);
    EXPECT_TRUE(quiet.moves.isEmpty());
}

TEST(Divider, WithoutItsControlsItIgnoresEveryMove) {
    divider d(pictures());
    d.setGeometry(300, 0, 8, 400);
    d.open();
    int moves = 0;
    QObject::connect(&d, &divider::doMove, [&] { ++moves; });
    // Nobody sets smallC and bigC here, and even a forced move then does nothing.
    d.moveDivider(-500, true, true);
    d.moveDivider(20, true, false);
    EXPECT_EQ(d.x(), 300);
    EXPECT_EQ(moves, 0);
}

TEST(Divider, OrientationGripAndCursorFollowItsShape) {
    Split v;
    EXPECT_TRUE(v.div.vertical);
    EXPECT_EQ(v.div.pic.toImage(), pictures().divV.toImage());
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(302, 2));
    QApplication::sendEvent(&v.div, &enter);
    EXPECT_EQ(v.div.cursor().shape(), Qt::SizeHorCursor);
    EXPECT_EQ(v.window.cursor().shape(), Qt::ArrowCursor);  // set on the splitter only
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&v.div, &leave);
    EXPECT_EQ(v.div.cursor().shape(), Qt::ArrowCursor);
    // The grip is drawn centred: 4x20 red in an 8x400 splitter.
    const QImage img = v.div.grab().toImage();
    // The grip starts at (8 - 4) / 2 = 2 and (400 - 20) / 2 = 190 and ends at 5 and 209, so 1 and
    // 210 lie just outside.
    EXPECT_EQ(img.pixelColor(2, 190), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(5, 209), QColor(Qt::red));
    EXPECT_NE(img.pixelColor(1, 190), QColor(Qt::red));
    EXPECT_NE(img.pixelColor(2, 210), QColor(Qt::red));

    QWidget window;
    window.resize(600, 600);
    QWidget above(&window), below(&window);
    above.setGeometry(0, 0, 600, 200);
    below.setGeometry(0, 208, 600, 392);
    divider h(pictures(), &window);
    h.setGeometry(0, 200, 600, 8);
    h.open();
    EXPECT_FALSE(h.vertical);
    EXPECT_EQ(h.pic.toImage(), pictures().divH.toImage());
    QApplication::sendEvent(&h, &enter);
    EXPECT_EQ(h.cursor().shape(), Qt::SizeVerCursor);
    h.smallC = &above;
    h.bigC = &below;
    h.smallMin = 50;
    h.bigMin = 50;
    // A wide, low splitter moves along y: 200 + 30 = 230, and x keeps its 0.
    h.moveDivider(30, false, false);
    EXPECT_EQ(h.y(), 230);
    EXPECT_EQ(h.x(), 0);
}

TEST(Divider, MouseDragKeepsThePressPointUnderTheMouse) {
    Split s;
    ASSERT_TRUE(controlstest::showActive(&s.window));
    // Events in the splitter's own coordinates, which shift as it moves.
    auto send = [&](QEvent::Type type, int windowX, Qt::MouseButtons buttons) {
        // div.x() is read anew for each event, as a real mouse event gives the position within the
        // splitter where it stands at that moment.
        const QPointF local(windowX - s.div.x(), 100);
        QMouseEvent e(type, local, s.div.mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&s.div, &e);
    };
    send(QEvent::MouseButtonPress, 303, Qt::LeftButton);
    // 303 - 300 = 3 is where the splitter was gripped. It holds for the whole drag, so the mouse
    // at 283 puts the splitter at 280.
    EXPECT_EQ(s.div.initialOffset, 3);
    send(QEvent::MouseMove, 283, Qt::LeftButton);
    EXPECT_EQ(s.div.x(), 280);
    send(QEvent::MouseMove, 203, Qt::LeftButton);  // past smallMin: stops at 250
    EXPECT_EQ(s.div.x(), 250);
    // The splitter follows the mouse and not the sum of the moves: after stopping at 250 it goes
    // to 313 - 3 = 310, a move of 60.
    send(QEvent::MouseMove, 313, Qt::LeftButton);
    EXPECT_EQ(s.div.x(), 310);
    EXPECT_EQ(s.moves, (QList<int>{-20, -30, 60}));
    EXPECT_EQ(s.div.cursor().shape(), Qt::SizeHorCursor);
    EXPECT_EQ(s.drags, 0);
    send(QEvent::MouseButtonRelease, 313, Qt::NoButton);
    EXPECT_EQ(s.drags, 1);
    // A move without a press drags nothing.
    send(QEvent::MouseMove, 400, Qt::NoButton);
    EXPECT_EQ(s.div.x(), 310);
}

TEST(Divider, Screenshot) {
    QWidget window;
    window.resize(300, 120);
    window.setAutoFillBackground(true);
    auto* left = new QWidget(&window);
    auto* right = new QWidget(&window);
    for (QWidget* w : {left, right}) {
        w->setAutoFillBackground(true);
        QPalette p = w->palette();
        p.setColor(QPalette::Window, Qt::white);
        w->setPalette(p);
    }
    left->setGeometry(0, 0, 146, 120);
    right->setGeometry(154, 0, 146, 120);
    // A hand-drawn grip: three short dark lines.
    QPixmap gripV(4, 16);
    gripV.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is copied and rotated below.
        QPainter g(&gripV);
        g.setPen(QColor(0x55, 0x55, 0x55));
        for (int y = 2; y < 16; y += 5) g.drawLine(0, y, 3, y);
    }
    divider d({gripV, gripV.transformed(QTransform().rotate(90)), QCursor(Qt::SplitHCursor), QCursor(Qt::SplitVCursor)},
              &window);
    d.setGeometry(146, 0, 8, 120);
    d.open();
    ASSERT_TRUE(controlstest::showActive(&window));
    controlstest::saveShot(&window, "divider");
}
