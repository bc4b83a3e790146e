/*
 * Builds a plain window around one rich-text field in 12 point and accepts each request to close
 * it.
 */
#include "app/window1.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "platform/widgets/controlnames.h"

Window1::Window1(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral(" window1"));
    scrap = new QTextEdit(this);
    platform::nameControls({{scrap, "scrap", QStringLiteral("Print Text")}});
    scrap->setAcceptRichText(true);
    // A scroll bar that is always there keeps the width for wrapping the same, however long the
    // text grows.
    scrap->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrap->setFrameShape(QFrame::StyledPanel);
    QFont f = scrap->font();
    f.setPointSize(12);
    scrap->setFont(f);
    scrap->document()->setDefaultFont(f);
    scrap->setMinimumSize(154, 128);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 36, 30, 61);
    layout->addWidget(scrap);
    resize(204, 225);
}

void Window1::closeEvent(QCloseEvent* event) { event->accept(); }
