// The folder name dialog: asks for the name of a new folder or the new name
// of a folder, refusing the built-in names and the names of other folders.
#pragma once

#include <QDialog>

class KVfolders;
class QLabel;
class QPushButton;
class editFieldUndoableKeyChecker;
namespace platform {
class Clock;
class Desktop;
}  // namespace platform

namespace mainwindow {

class WindowFolderName : public QDialog {
    Q_OBJECT
public:
    WindowFolderName(platform::Desktop& desktop, platform::Clock& clock, KVfolders& folders, QWidget* parent = nullptr);

    // Shows the dialog modally with the name (empty for a new folder); true
    // with the accepted name in name after OK, false and name unchanged after Cancel.
    bool init(QString& name);
    // The steps of init before and after the modal showing, for callers
    // that run the dialog themselves.
    void prepare(const QString& name);

    // True once OK accepted the name shown (prepare makes it false again).
    bool accepted() const { return ok; }

    void buttonsEnabled();
    void OK_but_Action();
    void Cancel_but_Action();

private:
    bool ok = false;
    QString orig_name;
    // The controls carry these names as their object names.
    QLabel* StaticText1 = nullptr;
    editFieldUndoableKeyChecker* name = nullptr;
    QPushButton* Cancel_but = nullptr;
    QPushButton* OK_but = nullptr;
    platform::Desktop& desktop_;
    KVfolders& folders_;
};

}  // namespace mainwindow
