// The "Users" window: every user this copy knows, with status, version and
// server; a tick per user chooses whether the user is shown in the user
// lists, and users that are off can be deleted everywhere. Changes wait for
// OK; Cancel drops them.
#pragma once

#include <QDialog>
#include <QStringList>

#include "foundation/preferences.h"
#include "node/rldestinationlist.h"

class QPushButton;
class QStandardItemModel;

namespace platform {
class Desktop;
}
namespace controls {
class ListBoxSelectAllable;
}

namespace tools {

class toolsMessenger;

class WindowUsers : public QDialog {
    Q_OBJECT
public:
    struct services {
        RLdestinationListPtr destinations;
        QString myName;
        hashPtr prefs;  // "sortlast"
        toolsMessenger& messenger;
        platform::Desktop& desktop;
    };

    static constexpr int nameRole = Qt::UserRole + 1;  // the bare user name

    explicit WindowUsers(const services& s, QWidget* parent = nullptr);

    // The Users command's showing: taller by 16 pixels per known user less
    // the list's height (at most the main window's height less 30), then
    // window-modal on the main window.
    void showOn(QWidget* mainWindow);

    void users_Open();
    static QString statusText(RLdestination& d);
    void enableButtons();
    void delete_but_Action();
    void ok_but_Action();

    // The bare names of the rows, top down, and whether each is ticked.
    QStringList rowNames() const;
    bool rowTicked(int row) const;
    void setRowTicked(int row, bool ticked);
    void selectRows(const QList<int>& rows);

    QStringList deleteNames;
    QString myName;
    controls::ListBoxSelectAllable* users;
    QStandardItemModel* model;
    QPushButton* delete_but;
    QPushButton* cancel_but;
    QPushButton* ok_but;

private:
    QList<int> selectedRows() const;
    services s_;
};

}  // namespace tools
