#include "engine/widgets/windowrebuild.h"

#include <QGuiApplication>
#include <QIcon>

windowRebuild::windowRebuild() : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                                     Qt::WindowMinimizeButtonHint) {
    setWindowTitle(title);
    setFixedSize(300, 129);
    Canvas1 = new QLabel(this);
    Canvas1->setGeometry(20, 14, 79, 73);
    // The application's logo, when it has one.
    const QIcon logo = QGuiApplication::windowIcon();
    if (!logo.isNull()) Canvas1->setPixmap(logo.pixmap(79, 73));
    StaticText1 = new QLabel(QStringLiteral("Rebuilding your \nKavimo messages...."), this);
    StaticText1->setGeometry(111, 14, 268, 47);
    StaticText1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    StaticText1->setWordWrap(false);
    ProgressWheel1 = new QProgressBar(this);
    ProgressWheel1->setGeometry(155, 73, 16, 16);
    ProgressWheel1->setRange(0, 0);
    ProgressWheel1->setTextVisible(false);
}

namespace {

class rebuildWindow : public RLrebuildWindow {
public:
    void show() override {
        w_.show();
        w_.repaint();
    }
    void redraw() override { w_.ProgressWheel1->repaint(); }
    void close() override { w_.close(); }

private:
    windowRebuild w_;
};

}  // namespace

void engineWidgets::installRebuildWindow() {
    RLmessenger::setRebuildWindowMaker([] { return std::make_unique<rebuildWindow>(); });
}
