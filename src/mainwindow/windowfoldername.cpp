/*
 * Asks for a folder name in a modal dialog that stays open until a usable name is confirmed or the
 * dialog is dismissed. prepare fills the field and clears ok, the OK handler checks the typed name
 * and sets ok before accepting, and init copies the name out when ok is set. Changes to the text
 * switch the OK button on or off as they happen.
 */
#include "mainwindow/windowfoldername.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "editing/editfieldundoablekeychecker.h"
#include "foundation/betastuff.h"
#include "platform/alerts.h"
#include "settings/kvfolders.h"

namespace mainwindow {

WindowFolderName::WindowFolderName(platform::Desktop& desktop, platform::Clock& clock, KVfolders& folders,
                                   QWidget* parent)
    : QDialog(parent), desktop_(desktop), folders_(folders) {
    setWindowTitle(QStringLiteral("Folder Name"));
    setModal(true);
    setMinimumSize(64, 64);
    resize(352, 91);
    QFont f = font();
    f.setPointSize(12);
    setFont(f);

    StaticText1 = new QLabel(QStringLiteral("Folder Name:"), this);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    StaticText1->setMinimumWidth(82);
    name = new editFieldUndoableKeyChecker(desktop, clock, this);
    name->setObjectName(QStringLiteral("name"));
    name->setMinimumWidth(120);
    // A folder's name holds neither ";" nor "|".
    name->init(true, QStringLiteral(";|"));
    Cancel_but = new QPushButton(QStringLiteral("Cancel"), this);
    OK_but = new QPushButton(QStringLiteral("OK"), this);
    Cancel_but->setObjectName(QStringLiteral("Cancel_but"));
    OK_but->setObjectName(QStringLiteral("OK_but"));
    OK_but->setDefault(true);
    Cancel_but->setAutoDefault(false);
    Cancel_but->setMinimumWidth(69);
    OK_but->setMinimumWidth(69);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(7, 14, 20, 14);
    grid->setHorizontalSpacing(5);
    grid->setVerticalSpacing(15);
    grid->addWidget(StaticText1, 0, 0);
    grid->addWidget(name, 0, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Cancel_but);
    buttons->addSpacing(12);
    buttons->addWidget(OK_but);
    grid->addLayout(buttons, 1, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    connect(name, &QLineEdit::textChanged, this,
            betaStuff::guarded("WindowFolderName.name", [this] { buttonsEnabled(); }));
    connect(OK_but, &QPushButton::clicked, this,
            betaStuff::guarded("WindowFolderName.OK_but", [this] { OK_but_Action(); }));
    connect(Cancel_but, &QPushButton::clicked, this,
            betaStuff::guarded("WindowFolderName.Cancel_but", [this] { Cancel_but_Action(); }));
    setTabOrder(name, Cancel_but);
    setTabOrder(Cancel_but, OK_but);
}

void WindowFolderName::prepare(const QString& text) {
    ok = false;
    orig_name = text;
    if (!text.isEmpty()) {
        name->setText(text);
        // The old name is selected as a whole, so typing replaces it.
        name->selectAll();
    }
    // Called directly because textChanged is not sent when the text stays the same, as with an
    // empty name in a fresh dialog.
    buttonsEnabled();
}

bool WindowFolderName::init(QString& text) {
    prepare(text);
    exec();
    if (ok) text = name->text();
    close();
    return ok;
}

void WindowFolderName::buttonsEnabled() { OK_but->setEnabled(!name->text().isEmpty()); }

void WindowFolderName::OK_but_Action() {
    const QString text = name->text();
    bool refused = false;
    // These names are refused in any letter case, and orig_name makes no exception for them.
    for (const char* builtIn : {"All", "In", "Sent", "Trash"})
        if (text.compare(QLatin1String(builtIn), Qt::CaseInsensitive) == 0) refused = true;
    // A defined name passes if it differs from the original in letter case at most, so "work" can
    // become "Work" and an unchanged name can be confirmed.
    if (folders_.defined(text) && text.compare(orig_name, Qt::CaseInsensitive) != 0) refused = true;
    if (refused) {
        desktop_.systemAlert(0, QStringLiteral("That folder name is already in use."), QString());
        // Returning without accept keeps the dialog open with the typed text still in the field.
        return;
    }
    // Set before accept, because init looks at ok as soon as exec returns.
    ok = true;
    accept();
}

void WindowFolderName::Cancel_but_Action() { reject(); }

}  // namespace mainwindow
