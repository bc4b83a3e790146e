// The confirmation dialog with "Don't show again": asks before an action that
// one Boolean key of the general settings governs. OK with the box ticked
// turns the question off for good (the key is set to false and saved before
// the answer returns).
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "foundation/preferences.h"

class WindowPrefConfirm : public QDialog {
    Q_OBJECT
public:
    explicit WindowPrefConfirm(QWidget* parent = nullptr);

    // Shows the question application-modally and returns true when the user
    // pressed OK. The caller checks beforehand that the question is wanted.
    static bool confirm(preferences& prefs, const QString& prefKey, const QString& message, QWidget* parent);

    bool ok = false;
    QLabel* message_txt;
    QCheckBox* dontshow_chk;
    QPushButton *cancel_but, *ok_but;

protected:
    // Escape does not cancel this question.
    void keyPressEvent(QKeyEvent* e) override;
};
