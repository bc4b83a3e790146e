// The groups editor: the group names on the left, every known user with a
// check box on the right showing the selected group's members. All edits go
// to a working copy; OK replaces the stored groups with it, Cancel drops it.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <functional>
#include <memory>

#include "editors/editorservices.h"
#include "foundation/hash.h"
#include "foundation/widgets/winstatewindow.h"
#include "menus/menu.h"

class editFieldUndoableKeyChecker;

namespace editors {

class WindowGroupName;

class WindowGroups : public winStateWindow, public menus::CommandTarget {
public:
    static WindowGroups* make(editorServices& services, QPointer<WindowGroups>* slot);
    WindowGroups(editorServices& services, QPointer<WindowGroups>* slot);
    ~WindowGroups() override;

    void groups_Change();
    void selectDests(const QString& name);
    void setGroupDests(const QString& name);
    void buttonEnabled();
    void setDestsHeader(const QString& name);
    void clearDestsHeader();
    void newGroup();
    void deleteGroup();
    void renameCurGroup();
    void renameGroup(const QString& oldName, const QString& newName);
    void selectAll();
    void ok();
    void cancel();
    // The name dialog open for New or Rename, if any.
    WindowGroupName* nameDialog() const { return nameDialog_; }

    // menus::CommandTarget: Select All checks every user.
    bool handle(const QString& name) override;
    void enable(Menu& bar) override;

    aHash g;
    QString curGroupName;
    QString lastGroupName;

    QPushButton* new_but;
    QPushButton* rename_but;
    QPushButton* delete_but;
    QLabel* dests_txt;
    QListWidget* groups;
    controls::destsListBox* dests;
    QPushButton* cancel_but;
    QPushButton* ok_but;
    std::unique_ptr<destsChooser> destsHandler;

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    int selectedGroupRow() const;
    editorServices& services_;
    QPointer<WindowGroups>* slot_;
    QPointer<WindowGroupName> nameDialog_;
    bool closing_ = false;
};

// Asks for a group's name, modal without a nested event loop: init shows it;
// at its end done is called with true and the accepted name, or false.
class WindowGroupName : public QDialog {
public:
    using doneFn = std::function<void(bool ok, const QString& name)>;
    static inline const QString takenText =
        QStringLiteral("That group name is already taken, please use a different name.");

    WindowGroupName(editorServices& services, QWidget* parent = nullptr);
    void init(const QString& name, aHash* groups, doneFn done);
    void buttonEnabled();
    void okPressed();

    bool ok = false;
    aHash* groups = nullptr;
    QString origName;
    bool initializing = false;

    editFieldUndoableKeyChecker* groupName;
    QPushButton* cancel_but;
    QPushButton* ok_but;

protected:
    void done(int r) override;

private:
    editorServices& services_;
    doneFn done_;
    bool ended_ = false;
};

}  // namespace editors
