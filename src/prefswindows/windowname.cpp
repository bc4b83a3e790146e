/*
 * Asks for a user name in a modal dialog and reports whether a new one was accepted. Typing runs
 * buttonEnabled, which keeps OK in step with the field, and OK runs okPressed, which compares the
 * text with origName and then asks the validator. Only a validated name sets ok, and init returns
 * that flag once exec is over. askName wraps one such dialog per prompt.
 */
#include "prefswindows/windowname.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPixmap>
#include <QVBoxLayout>

#include "editing/editfieldundoablekeychecker.h"
#include "foundation/betastuff.h"
#include "platform/widgets/controlnames.h"

WindowName::WindowName(platform::Desktop& desktop, platform::Clock& clock, nameValidator& validator,
                       std::function<QString()> currentName, const QImage& logo, QWidget* parent)
    : QDialog(parent), validator_(validator), currentName_(std::move(currentName)) {
    setWindowTitle(tr("Welcome"));
    setWindowModality(Qt::ApplicationModal);
    name = new editFieldUndoableKeyChecker(desktop, clock, this);
    name->init(true, QStringLiteral(";|"));
    StaticText1 = new QLabel(tr("Welcome to Kavimo!"), this);
    StaticText2 = new QLabel(tr("User Name:"), this);
    StaticText2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ok_but = new QPushButton(tr("OK"), this);
    cancel_but = new QPushButton(tr("Cancel"), this);
    platform::nameControls({{name, "name", tr("User Name")}, {ok_but, "ok_but"}, {cancel_but, "cancel_but"}});
    for (auto* b : {ok_but, cancel_but}) {
        b->setMinimumWidth(69);
        // Otherwise Cancel would become the default button while it has the focus, and Return
        // would press it.
        b->setAutoDefault(false);
    }
    ok_but->setDefault(true);
    Canvas1 = new QLabel(this);
    Canvas1->setFixedSize(64, 64);
    Canvas1->setPixmap(QPixmap::fromImage(logo));
    Canvas1->setAttribute(Qt::WA_TransparentForMouseEvents);
    name->setMinimumWidth(190);

    auto* top = new QHBoxLayout;
    top->addWidget(Canvas1);
    top->addSpacing(16);
    top->addWidget(StaticText1, 1);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->addWidget(StaticText2);
    fieldRow->addWidget(name, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_but);
    buttons->addSpacing(8);
    buttons->addWidget(ok_but);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 6, 19, 18);
    v->addLayout(top);
    v->addLayout(fieldRow);
    v->addSpacing(8);
    v->addLayout(buttons);
    setFixedWidth(std::max(299, sizeHint().width()));
    setTabOrder(name, ok_but);
    setTabOrder(ok_but, cancel_but);

    connect(name, &QLineEdit::textChanged, this, betaStuff::guarded("WindowName.name", [this] { buttonEnabled(); }));
    connect(ok_but, &QPushButton::clicked, this, betaStuff::guarded("WindowName.ok_but", [this] { okPressed(); }));
    connect(cancel_but, &QPushButton::clicked, this, &QDialog::reject);
    // The signal fires only on changes, so the state for the untouched field is set once by hand.
    buttonEnabled();
}

void WindowName::buttonEnabled() { ok_but->setEnabled(!name->text().trimmed().isEmpty()); }

void WindowName::okPressed() {
    if (!ok_but->isEnabled()) return;
    // Blanks around the name are never part of it.
    const QString text = name->text().trimmed();
    // Keeping the current name closes the dialog without a check and leaves ok false: with "Ann"
    // as the current name, " Ann " counts as unchanged.
    if (text == origName) {
        accept();
        return;
    }
    // A refused name leaves the dialog open for another try; the true asks the validator to show
    // its own alert.
    if (validator_.validateName(text, true)) {
        ok = true;
        accept();
    }
}

bool WindowName::init(QString& proposed, const QString& title) {
    if (currentName_) origName = currentName_();
    if (!title.isEmpty()) {
        Canvas1->hide();
        StaticText1->hide();
        setWindowTitle(title);
    }
    name->setText(proposed);
    name->selectAll();
    name->setFocus();
    // setText emits nothing when the text stays the same, as with an empty proposal, so the button
    // is refreshed here.
    buttonEnabled();
    // Hiding the logo and the greeting changes the height needed, so the layout is recomputed
    // before its minimum is fixed.
    layout()->activate();
    setFixedHeight(layout()->minimumSize().height());
    exec();
    if (ok) proposed = name->text().trimmed();
    return ok;
}

bool windowNamePrompt::askName(QString& name, const QString& title) {
    // A new dialog each time starts with ok false, which init itself doesn't reset.
    WindowName dialog(desktop_, clock_, validator_, currentName_, logo_);
    return dialog.init(name, title);
}
