// The menu-bar items of the main window's folder, move, status and template
// menus. Each keeps its role and name in its data ("&" in a name shows as
// "&") and, chosen, hands itself to the main window, which carries the
// choice out by role.
#pragma once

#include <QAction>
#include <QPointer>
#include <QWidget>

namespace mainwindow {

class WindowMain;
class composeArea;

class windowMenuItem : public QAction {
public:
    // The data is {role, name}; the text is the shown text.
    windowMenuItem(WindowMain* window, const QString& text, const QString& role, const QString& name, QObject* parent);
    QString role() const;
    QString name() const;
    virtual void Action();

protected:
    QPointer<WindowMain> window_;
};

// Shows its folder, or runs its folder command ("New...", "Rename...", "Delete", "Empty Trash").
class folderMenuItem : public windowMenuItem {
public:
    using windowMenuItem::windowMenuItem;
};

// Moves the selected messages to its folder.
class moveMenuItem : public windowMenuItem {
public:
    using windowMenuItem::windowMenuItem;
};

// Sets its status (its index, "0" to "7") on the selected messages.
class statusMenuItem : public windowMenuItem {
public:
    using windowMenuItem::windowMenuItem;
};

// Makes its template current (Tag its index), or opens the editor (Tag -1).
class templateMenuItem : public QAction {
public:
    // area belongs to window: the item acts only while the window lives.
    templateMenuItem(composeArea& area, QWidget* window, const QString& text, int tag, QObject* parent);
    int tag() const { return tag_; }
    void Action();

private:
    int tag_;
    composeArea& area_;
    QPointer<QWidget> window_;
};

}  // namespace mainwindow
