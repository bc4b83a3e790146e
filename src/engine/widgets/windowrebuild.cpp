#include "engine/widgets/windowrebuild.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QVBoxLayout>

windowRebuild::windowRebuild()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowMinimizeButtonHint) {
    setWindowTitle(title);
    // The logo at the left; the text above the wheel at its right. Laid out
    // by Qt, starting at 300 x 129 and never smaller; not resizable.
    Canvas1 = new QLabel(this);
    Canvas1->setFixedSize(79, 73);
    // The application's logo, when it has one.
    const QIcon logo = QGuiApplication::windowIcon();
    if (!logo.isNull()) Canvas1->setPixmap(logo.pixmap(79, 73));
    StaticText1 = new QLabel(QStringLiteral("Rebuilding your \nKavimo messages...."), this);
    StaticText1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    StaticText1->setWordWrap(false);
    ProgressWheel1 = new QProgressBar(this);
    ProgressWheel1->setFixedSize(16, 16);
    ProgressWheel1->setRange(0, 0);
    ProgressWheel1->setTextVisible(false);

    auto* right = new QVBoxLayout;
    right->setSpacing(12);
    right->addWidget(StaticText1);
    right->addWidget(ProgressWheel1, 0, Qt::AlignLeft);
    right->addStretch(1);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 14, 20, 14);
    row->setSpacing(12);
    row->addWidget(Canvas1, 0, Qt::AlignTop);
    row->addLayout(right, 1);
    setFixedSize(sizeHint().expandedTo(QSize(300, 129)));
}

namespace {

class rebuildWindow : public RLrebuildWindow {
public:
    // The rebuild runs in slices, so the loop paints the window and turns
    // the busy bar between them; nothing is painted by hand.
    void show() override { w_.show(); }
    void redraw() override { w_.ProgressWheel1->update(); }
    void close() override { w_.close(); }

private:
    windowRebuild w_;
};

}  // namespace

std::unique_ptr<RLrebuildWindow> engineWidgets::rebuildWindows::RLrebuildWindowClientMake() {
    return std::make_unique<rebuildWindow>();
}
