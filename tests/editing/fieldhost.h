// A window holding one field on the offscreen platform, with a counting
// desktop, virtual time and a recording pop-up menu.
#pragma once

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "editing/editfieldundoable.h"
#include "menus/menu.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "recordingmenupresenter.h"

template <class F>
struct FieldHost {
    platform::FakeDesktop desktop;
    platform::FakeClock clock;
    RecordingMenuPresenter menu;
    QWidget window;
    F* field;

    FieldHost() {
        field = new F(desktop, clock, &window, &menu);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        window.resize(320, 160);
        window.show();
        QApplication::setActiveWindow(&window);
        field->setFocus();
    }

    // The widget that receives the field's mouse, drop and context events.
    QWidget* surface() {
        if (auto* te = qobject_cast<QTextEdit*>(static_cast<QWidget*>(field))) return te->viewport();
        return field;
    }
    // A point of the surface at the boundary before character pos.
    QPoint pointAt(int pos) {
        if (auto* te = qobject_cast<QTextEdit*>(static_cast<QWidget*>(field))) {
            QTextCursor c(te->document());
            c.setPosition(pos);
            return te->cursorRect(c).center();
        }
        // The middle of the span of points that the line edit maps to pos.
        auto* le = static_cast<QLineEdit*>(static_cast<QWidget*>(field));
        int y = le->height() / 2, first = -1, last = -1;
        for (int x = 0; x < le->width(); ++x) {
            if (le->cursorPositionAt(QPoint(x, y)) == pos) {
                if (first < 0) first = x;
                last = x;
            }
        }
        return QPoint((first + last) / 2, y);
    }
    void contextClick(int pos) {
        QPoint p = pointAt(pos);
        QContextMenuEvent e(QContextMenuEvent::Mouse, p, surface()->mapToGlobal(p));
        QApplication::sendEvent(surface(), &e);
    }
    void drop(const QString& text, int pos) {
        auto* md = new QMimeData;
        md->setText(text);
        // A drop reaches the widget that accepted the drag's entry.
        QPoint p = pointAt(pos);
        QDragEnterEvent enter(p, Qt::CopyAction | Qt::MoveAction, md, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(surface(), &enter);
        QDropEvent e(QPointF(p), Qt::CopyAction | Qt::MoveAction, md, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(surface(), &e);
        delete md;
    }
    void commit(const QString& text) {
        QInputMethodEvent e;
        e.setCommitString(text);
        QApplication::sendEvent(static_cast<QWidget*>(field), &e);
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(field, k, m); }
    void type(const QString& s) { QTest::keyClicks(field, s); }
    int undoDepth() { return field->myUndoer ? field->myUndoer->undoQueue.len() : 0; }
};

inline void setClipboardText(const QString& t) { QApplication::clipboard()->setText(t); }
inline void clearClipboard() { QApplication::clipboard()->setMimeData(new QMimeData); }

// Whether the target turns the bar's entry on in its enabling step (a
// refresh of the bar starts with every entry off).
inline bool enables(menus::CommandTarget& target, platform::Desktop& desktop, const QString& name) {
    auto bar = Menu::create(desktop);
    for (QAction* a : bar->allEntries()) a->setEnabled(false);
    target.enable(*bar);
    return bar->item(name) && bar->item(name)->isEnabled();
}
