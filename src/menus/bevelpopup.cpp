/*
 * Turns a push button into a pop-up menu's title: a left press raises MouseDown, darkens and sinks
 * the button, opens Menu and waits, then raises Change and restores the normal face. Both faces
 * are painted ahead into images, and shown_ points at the one paintEvent copies out. With an icon
 * set, a change of count or size leads through setIcon to makePictures. The caption is fitted
 * apart in setCaption and shortened once more at paint time when a count needs the room.
 */
#include "menus/bevelpopup.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace {

// Pure white becomes transparent.
void whiteToTransparent(QImage& img) {
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] & 0x00FFFFFFu) == 0x00FFFFFFu) line[x] = qRgba(255, 255, 255, 0);
    }
}

}  // namespace

bevelPopUp::bevelPopUp(QWidget* parent) : QToolButton(parent) {
    // A toggling button: its value shows it pressed or released.
    setCheckable(true);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Like the desktop's bevel buttons it takes no keyboard focus: a key
    // would only toggle it without opening the menu.
    setFocusPolicy(Qt::NoFocus);
}

void bevelPopUp::showEvent(QShowEvent* e) {
    QToolButton::showEvent(e);
    // Open goes out at the first show alone; hiding and showing the button again stays silent.
    if (!opened_) {
        opened_ = true;
        emit Open();
    }
}

void bevelPopUp::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QToolButton::mousePressEvent(e);
        return;
    }
    e->accept();
    const QPoint p = e->position().toPoint();
    // The button may be gone when this call returns, so nothing after it may touch a member.
    Event_MouseDown(p.x(), p.y());
}

bool bevelPopUp::Event_MouseDown(int x, int y) {
    // The owner may close the window or replace the menu while the menu is up.
    QPointer<bevelPopUp> self(this);
    emit MouseDown(x, y);
    if (!self) return true;
    shown_ = &myIconDimmed;
    setChecked(true);
    // repaint rather than update: opening the menu waits for the user, so the pressed face has to
    // be on screen before that.
    repaint();
    HCMenu* chosen = nullptr;
    // The local copy keeps the menu tree alive until Change has been handled, even if the owner
    // assigns another Menu meanwhile; chosen may point into this tree.
    const std::shared_ptr<HCMenu> menu = Menu;
    if (menu) {
        // 1 pixel right of the left edge, 4 pixels under the bottom edge.
        const QPoint at = mapToGlobal(QPoint(1, height() + 4));
        chosen = menu->Open(at.x(), at.y(), window());
        if (!self) return true;
    }
    emit Change(chosen);
    if (!self) return true;
    shown_ = &myIcon;
    setChecked(false);
    repaint();
    return true;
}

void bevelPopUp::setIcon(const QImage& picture) {
    theIcon = picture;
    makePictures();
    shown_ = &myIcon;
    update();
}

void bevelPopUp::refreshIcon() {
    if (!theIcon.isNull()) setIcon(theIcon);
}

void bevelPopUp::setSmallNum(int32_t n) {
    smallNum = n;
    refreshIcon();
    update();
}

namespace {
QFont smallNumFont(QFont f) {
    f.setPointSize(9);
    return f;
}
}  // namespace

QString bevelPopUp::paintedCaption() const {
    if (smallNum <= 0) return text();
    // A count wider than the triangle takes room from the caption rather
    // than covering it.
    const int room = smallNumLeft() - 1 - captionOffset_;
    // On a button 60 pixels wide with a count 12 pixels wide, smallNumLeft gives 2 + 50 - 6 = 46,
    // so a caption starting at 3 has 42 pixels.
    if (room <= 0) return {};
    // The padding goes first, then the caption's end: its first letter stays,
    // so that " To", " cc" and "bcc" stay apart beside the count.
    const QFontMetrics fm(font());
    if (fm.horizontalAdvance(text()) <= room) return text();
    const QString trimmed = text().trimmed();
    if (fm.horizontalAdvance(trimmed) <= room) return trimmed;
    const QString cut = fm.elidedText(trimmed, Qt::ElideRight, room);
    // A single character is the bare ellipsis, which tells nothing about the caption, so the first
    // letter is tried instead.
    if (cut.size() > 1) return cut;
    const QString first = trimmed.left(1);
    return fm.horizontalAdvance(first) <= room ? first : QString();
}

int bevelPopUp::smallNumLeft() const {
    if (smallNum <= 0 || width() <= 0) return width();
    const int tw = QFontMetrics(smallNumFont(font())).horizontalAdvance(QString::number(smallNum));
    // Centred over the triangle of the face, which is drawn 2 pixels in.
    const int cx = std::max(1, width() - 4) - 6;
    return 2 + int(cx - tw / 2.0);
}

void bevelPopUp::resized() {
    refreshIcon();
    // Fitted again from the uncut captionReal, so a button that grows gets back the letters a
    // narrower width had cost.
    setCaption(getCaption());
}

void bevelPopUp::makePictures() {
    if (width() <= 0) return;
    const int pw = std::max(1, width() - 4);
    const int ph = std::max(1, height() - 4);
    QImage face(pw, ph, QImage::Format_ARGB32);
    face.fill(Qt::white);
    {
        QPainter p(&face);
        if (!theIcon.isNull()) p.drawImage(2, int(ph / 2.0 - theIcon.height() / 2.0), theIcon);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::black);
        const int cx = pw - 6;
        // Rows of 1, 3, 5, 7 and 9 pixels from the bottom up put the tip below; the count's
        // baseline at ph - 9 clears the top row at ph - 6.
        for (int i = 0; i <= 4; ++i) p.drawLine(cx - i, ph - 2 - i, cx + i, ph - 2 - i);
        if (smallNum > 0) {
            const QFont f = smallNumFont(font());
            p.setFont(f);
            const QString text = QString::number(smallNum);
            const int tw = QFontMetrics(f).horizontalAdvance(text);
            p.drawText(int(cx - tw / 2.0), ph - 9, text);
        }
    }
    whiteToTransparent(face);
    myIcon = face;

    QImage dim(pw, ph, QImage::Format_ARGB32);
    dim.fill(Qt::white);
    for (int x = 0; x < pw; ++x)
        for (int y = 0; y < ph; ++y) {
            const QRgb px = myIcon.pixel(x, y);
            // The background stays white for the second whiteToTransparent to clear; darkened, it
            // would show as a grey box.
            if (qRed(px) == 255 && qGreen(px) == 255 && qBlue(px) == 255) continue;
            float h, s, v;
            QColor(px).getHsvF(&h, &s, &v);
            dim.setPixelColor(x, y, QColor::fromHsvF(h, s, v / 1.8f));
        }
    whiteToTransparent(dim);
    myIconDimmed = dim;
}

// A button 100 pixels wide with a 16 pixel icon leaves 100 - 15 - 19 = 66 pixels and starts the
// text at 22. If not even the ellipsis fits, the text stays whole.
void bevelPopUp::setCaption(const QString& text) {
    int room = width() - 15;
    captionOffset_ = 3;
    if (!theIcon.isNull()) {
        room -= theIcon.width() + 3;
        captionOffset_ += theIcon.width() + 3;
    }
    captionReal = text;
    const QFontMetrics fm(font());
    const QString ellipsis = QString(QChar(0x2026));
    QString shown = text;
    if (room < fm.horizontalAdvance(text) && fm.horizontalAdvance(ellipsis) < room) {
        shown = text + ellipsis;
        while (room < fm.horizontalAdvance(shown)) {
            // Takes off the ellipsis and one letter, then puts the ellipsis back: "Inbox…" becomes
            // "Inbo…". Once no letter is left, the first two letters stand without an ellipsis.
            shown = shown.left(shown.size() - 2) + ellipsis;
            if (shown.size() == 1) {
                shown = text.left(2);
                break;
            }
        }
    }
    setText(shown);
    repaint();
}

void bevelPopUp::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    opt.text.clear();
    opt.icon = QIcon();
    if (isChecked()) opt.state |= QStyle::State_Sunken | QStyle::State_On;
    p.drawComplexControl(QStyle::CC_ToolButton, opt);
    if (!shown_->isNull()) p.drawImage(2, 2, *shown_);
    const QString caption = paintedCaption();
    if (!caption.isEmpty()) {
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        p.drawText(QRect(captionOffset_, 0, width() - captionOffset_, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   caption);
    }
}
