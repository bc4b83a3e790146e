// The "Find" dialog: the text to look for and the two find options, which it
// stores in the general settings (only when changed, with one save).
#pragma once

#include <QDialog>

#include "foundation/preferences.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace tools {

class WindowFind : public QDialog {
    Q_OBJECT
public:
    WindowFind(preferencesPtr prefs, QWidget* parent = nullptr);

    // Runs the dialog modally with the text selected; true after OK, with
    // the text replaced and changed options stored.
    bool init(QString& searchText);
    void fill(const QString& searchText);
    // The OK steps after the modal run: the options, then the text.
    void storeOptions();
    void buttonEnabled();

    bool ok = false;
    QLineEdit* find_txt;
    QCheckBox* match_case_chk;
    QCheckBox* subjects_only_chk;
    QPushButton* ok_but;
    QPushButton* cancel_but;

private:
    preferencesPtr prefs_;
};

}  // namespace tools
