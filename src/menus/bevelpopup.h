// A bevel button that opens its pop-up menu right under itself and reports
// the choice through Change. It draws its own face: the owner's icon, a small
// downward triangle at the lower right and optionally a small number above
// it; while the menu is open it shows a darker copy of the face and stands
// pressed. Its caption is cut with "…" to fit beside the icon.
#pragma once

#include <QImage>
#include <QString>
#include <QToolButton>
#include <cstdint>
#include <memory>

#include "menus/hcmenu.h"

class bevelPopUp : public QToolButton {
    Q_OBJECT
public:
    explicit bevelPopUp(QWidget* parent = nullptr);

    QImage myIcon;
    QImage myIconDimmed;
    // The menu to open; the owner sets it before the user can press the button.
    std::shared_ptr<HCMenu> Menu;
    QString captionReal;
    int32_t smallNum = 0;
    QImage theIcon;

    // The press: opens the menu, raises Change with the result (also none).
    virtual bool Event_MouseDown(int x, int y);
    virtual void setIcon(const QImage& picture);
    virtual void setCaption(const QString& text);
    virtual QString getCaption() const { return captionReal; }
    virtual QImage getIcon() const { return theIcon; }
    virtual void refreshIcon();
    virtual void setSmallNum(int32_t n);
    virtual void makePictures();
    // The owner calls this after changing the button's size.
    virtual void resized();

    // Pixels between the caption and the button's left edge.
    int captionOffset() const { return captionOffset_; }
    // Where the small number begins, from the button's left edge (its width
    // when no number is shown), and the caption as drawn: cut to end before it.
    int smallNumLeft() const;
    QString paintedCaption() const;
    // The face shown now.
    const QImage& shownFace() const { return *shown_; }

signals:
    void Open();
    void MouseDown(int x, int y);
    void Change(HCMenu* menu);

protected:
    // For a subclass that raises Open itself from its own open(): the first
    // show then raises nothing more.
    void markOpenRaised() { opened_ = true; }
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    int captionOffset_ = 3;
    const QImage* shown_ = &myIcon;
    bool opened_ = false;
};
