// The template and group editors: one of each at most, brought forward when
// asked for again. The list editors install the makers; until they do, the
// commands do nothing.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class appEditors {
public:
    // Each maker answers a new editor window (deleted when it closes).
    std::function<QWidget*()> templatesEditorMaker;
    std::function<QWidget*()> groupsEditorMaker;

    void doEditTemplates();
    void doEditGroups();

    // The open editors; empty once they have closed.
    QPointer<QWidget> editTemplatesWin;
    QPointer<QWidget> theWindowGroups;

private:
    static void bringOrMake(QPointer<QWidget>& slot, const std::function<QWidget*()>& maker);
};
