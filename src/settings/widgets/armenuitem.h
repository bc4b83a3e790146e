// The AutoReplies menu as a QMenu: ARMenuItem is one auto-reply item, and
// qtAutoRepliesMenu lets RLautoReplies fill, enable and tick the menu.
#pragma once

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <functional>

#include "settings/settingsinterfaces.h"

// One auto reply in the menu: a checkable item whose choice makes its text
// the active auto reply.
class ARMenuItem : public QAction {
    Q_OBJECT
public:
    using chooser = std::function<void(const QString&)>;
    explicit ARMenuItem(QObject* parent = nullptr);
    // What choosing the item does with its name (the application's setAutoReplyActive).
    void setChooser(chooser c) { chooser_ = std::move(c); }
    // The auto reply's name; shown as it is (an "&" is not taken for a shortcut mark).
    void setName(const QString& name);
    const QString& name() const { return name_; }

private:
    chooser chooser_;
    QString name_;
};

// The menu bar's AutoReplies menu, which holds a separator and the edit item
// as its last two items.
class qtAutoRepliesMenu : public autoRepliesMenu {
public:
    qtAutoRepliesMenu(QMenu* menu, ARMenuItem::chooser setAutoReplyActive);

    int count() override;
    QString itemText(int index) override;
    void removeItem(int index) override;
    void insertItem(int index, const QString& text) override;
    void setItemEnabled(int index, bool enabled) override;
    void setItemChecked(int index, bool checked) override;
    void setEditEnabled(bool enabled) override;

private:
    QAction* at(int index);
    QPointer<QMenu> menu_;
    ARMenuItem::chooser chooser_;
};
