/*
 * Turns a menu choice into a call: each item connects its own triggered signal to Action, which
 * goes to the window's folders() or to the compose area, and does nothing once the window is gone.
 */
#include "mainwindow/menuitems.h"

#include "foundation/betastuff.h"
#include "mainwindow/windowmain.h"

namespace mainwindow {

namespace {
// Qt takes a single "&" as a shortcut mark, so "R&D" is passed on as "R&&D".
QString shown(QString text) { return text.replace(QLatin1Char('&'), QLatin1String("&&")); }
}  // namespace

windowMenuItem::windowMenuItem(WindowMain* window, const QString& text, const QString& role, const QString& name,
                               QObject* parent)
    : QAction(shown(text), parent), window_(window) {
    // The name is stored without the doubling, so name() returns it as given.
    setData(QStringList{role, name});
    connect(this, &QAction::triggered, this, betaStuff::guarded("windowMenuItem.triggered", [this] { Action(); }));
}

QString windowMenuItem::role() const { return data().toStringList().value(0); }
QString windowMenuItem::name() const { return data().toStringList().value(1); }

void windowMenuItem::Action() {
    if (window_) window_->folders().menuItemAction(this);
}

templateMenuItem::templateMenuItem(composeArea& area, QWidget* window, const QString& text, int tag, QObject* parent)
    : QAction(shown(text), parent), tag_(tag), area_(area), window_(window) {
    setData(tag);
    connect(this, &QAction::triggered, this, betaStuff::guarded("templateMenuItem.triggered", [this] { Action(); }));
}

void templateMenuItem::Action() {
    if (window_) area_.templateMenuAction(tag_);
}

}  // namespace mainwindow
