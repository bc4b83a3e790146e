/*
 * Shows the user name and the lock options for editing and hands the accepted edits to the
 * identity in one batch. init fills the controls and runs the dialog; toggles and typing then go
 * through setState, which settles what is enabled, and buttonEnable, which settles whether OK is.
 * okAction checks a changed name, lets completeBatch add the password settings to changes, and
 * applies them through identity_, which is set only while the dialog runs. The initializing flag
 * keeps the fill itself from counting as an edit or moving the focus.
 */
#include "lockwindows/windoweditnamepassword.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "foundation/betastuff.h"
#include "foundation/storewritenotice.h"
#include "platform/widgets/controlnames.h"
#include "settings/useridentity.h"

// completeBatch knows an untouched password by this exact text, so it must stay made of characters
// listed in refusedCharacters.
const QString WindowEditNamePassword::placeholder = QStringLiteral("|;|;|;|;");
const QString WindowEditNamePassword::refusedCharacters = QStringLiteral(";|");
const QString WindowEditNamePassword::digits = QStringLiteral("0123456789");

namespace {
QString withName(QString caption, const QString& name) { return caption.replace(QLatin1Char('$'), name); }
void setPointSize12(QWidget* w) {
    QFont f = w->font();
    f.setPointSize(12);
    w->setFont(f);
}
}  // namespace

WindowEditNamePassword::WindowEditNamePassword(services s, QWidget* parent) : QDialog(parent), s_(std::move(s)) {
    setWindowTitle(QStringLiteral("Edit Name and Password"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setModal(true);

    userName_lbl = new QLabel(QStringLiteral("User Name:"), this);
    userName_lbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    userName_txt = new editFieldUndoableKeyChecker(s_.desktop, s_.clock, this);
    userName_txt->init(true, refusedCharacters);
    userName_txt->setMinimumWidth(190);
    dontUse_rdb = new QRadioButton(QStringLiteral("Don't use password"), this);
    use_rdb =
        new QRadioButton(withName(QStringLiteral("Use password (enables $)"), QStringLiteral("Hide and Lock")), this);
    onLaunch_chk = new QCheckBox(withName(QStringLiteral("when $ is launched"), QStringLiteral("Kavimo")), this);
    onHiding_chk = new QCheckBox(withName(QStringLiteral("when $ is hidden"), QStringLiteral("Kavimo")), this);
    onInactive_chk = new QCheckBox(withName(QStringLiteral("after $ is inactive for"), QStringLiteral("Kavimo")), this);
    min_box = new editFieldUndoableKeyChecker(s_.desktop, s_.clock, this);
    min_box->setObjectName(QStringLiteral("min_box"));
    min_box->init(false, digits);
    min_box->setMaxLength(3);
    min_box->QLineEdit::setText(QStringLiteral("10"));
    min_box->setFixedWidth(min_box->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 12);
    min_lbl = new QLabel(QStringLiteral("min."), this);
    password1_lbl = new QLabel(QStringLiteral("Enter password:"), this);
    password1_lbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    password1_txt = new editFieldUndoableKeyChecker(s_.desktop, s_.clock, this);
    password1_txt->setObjectName(QStringLiteral("password1_txt"));
    password1_txt->setPasswordMode(true);
    password1_txt->init(true, refusedCharacters);
    password1_txt->setMinimumWidth(100);
    password2_lbl = new QLabel(QStringLiteral("Re-enter:"), this);
    password2_lbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    password2_txt = new editFieldUndoableKeyChecker(s_.desktop, s_.clock, this);
    password2_txt->setObjectName(QStringLiteral("password2_txt"));
    password2_txt->setPasswordMode(true);
    password2_txt->init(true, refusedCharacters);
    password2_txt->setMinimumWidth(100);
    cancel_but = new QPushButton(QStringLiteral("Cancel"), this);
    OK_but = new QPushButton(QStringLiteral("OK"), this);
    OK_but->setDefault(true);
    OK_but->setAutoDefault(false);
    cancel_but->setAutoDefault(false);
    OK_but->setEnabled(false);
    platform::nameControls({{userName_txt, "userName_txt", QStringLiteral("User Name")},
                            {dontUse_rdb, "dontUse_rdb"},
                            {use_rdb, "use_rdb"},
                            {onLaunch_chk, "onLaunch_chk"},
                            {onHiding_chk, "onHiding_chk"},
                            {onInactive_chk, "onInactive_chk"},
                            {min_box, "min_box", QStringLiteral("Minutes without use")},
                            {password1_txt, "password1_txt", QStringLiteral("Password")},
                            {password2_txt, "password2_txt", QStringLiteral("Password again")},
                            {cancel_but, "cancel_but"},
                            {OK_but, "OK_but"}});
    for (QWidget* w : std::initializer_list<QWidget*>{userName_lbl, userName_txt, dontUse_rdb, use_rdb, password1_lbl,
                                                      password1_txt, password2_lbl, password2_txt})
        setPointSize12(w);
    group_.addButton(dontUse_rdb);
    group_.addButton(use_rdb);

    auto* name = new QHBoxLayout;
    name->addWidget(userName_lbl);
    name->addWidget(userName_txt, 1);
    auto* minutes = new QHBoxLayout;
    minutes->addWidget(onInactive_chk);
    minutes->addWidget(min_box);
    minutes->addWidget(min_lbl);
    minutes->addStretch(1);
    auto* options = new QVBoxLayout;
    options->setContentsMargins(22, 0, 0, 0);
    options->addWidget(onLaunch_chk);
    options->addWidget(onHiding_chk);
    options->addLayout(minutes);
    auto* radios = new QVBoxLayout;
    radios->setContentsMargins(25, 0, 0, 0);
    radios->addWidget(dontUse_rdb);
    radios->addWidget(use_rdb);
    radios->addLayout(options);
    auto* passwords = new QGridLayout;
    passwords->addWidget(password1_lbl, 0, 0);
    passwords->addWidget(password1_txt, 0, 1);
    passwords->addWidget(password2_lbl, 1, 0);
    passwords->addWidget(password2_txt, 1, 1);
    passwords->setColumnStretch(2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_but);
    buttons->addSpacing(12);
    buttons->addWidget(OK_but);
    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(12, 20, 20, 14);
    all->addLayout(name);
    all->addLayout(radios);
    all->addSpacing(8);
    all->addLayout(passwords);
    all->addSpacing(8);
    all->addLayout(buttons);
    resize(sizeHint().expandedTo(QSize(331, 294)));

    setTabOrder(userName_txt, dontUse_rdb);
    setTabOrder(dontUse_rdb, use_rdb);
    setTabOrder(use_rdb, onLaunch_chk);
    setTabOrder(onLaunch_chk, onInactive_chk);
    setTabOrder(onInactive_chk, min_box);
    setTabOrder(min_box, password1_txt);
    setTabOrder(password1_txt, password2_txt);
    setTabOrder(password2_txt, onHiding_chk);
    setTabOrder(onHiding_chk, OK_but);
    setTabOrder(OK_but, cancel_but);

    connect(userName_txt, &QLineEdit::textChanged, this,
            betaStuff::guarded("WindowEditNamePassword.userName_txt", [this](const QString& text) {
                // Only a user's edit goes into the batch here; a name typed and then restored
                // stays in it with the old value.
                if (!initializing) changes.set(QStringLiteral("name"), Value(text));
                buttonEnable();
            }));
    connect(dontUse_rdb, &QRadioButton::toggled, this,
            betaStuff::guarded("WindowEditNamePassword.dontUse_rdb", [this](bool on) {
                // Checking one radio button unchecks the other, so both send toggled; only the one
                // switched on acts.
                if (!on) return;
                setState();
                buttonEnable();
            }));
    connect(use_rdb, &QRadioButton::toggled, this,
            betaStuff::guarded("WindowEditNamePassword.use_rdb", [this](bool on) {
                if (!on) return;
                setState();
                buttonEnable();
                // Comes after setState, since a disabled field cannot take the focus. Taking it
                // makes eventFilter select the field's whole text.
                if (!initializing) password1_txt->setFocus();
            }));
    connect(onLaunch_chk, &QCheckBox::toggled, this, betaStuff::guarded("WindowEditNamePassword.onLaunch_chk", [this] {
                setState();
                buttonEnable();
            }));
    connect(onInactive_chk, &QCheckBox::toggled, this,
            betaStuff::guarded("WindowEditNamePassword.onInactive_chk", [this](bool on) {
                setState();
                buttonEnable();
                if (on && !initializing) min_box->setFocus();
            }));
    connect(min_box, &QLineEdit::textChanged, this,
            betaStuff::guarded("WindowEditNamePassword.min_box", [this] { buttonEnable(); }));
    connect(password1_txt, &QLineEdit::textChanged, this,
            betaStuff::guarded("WindowEditNamePassword.password1_txt", [this] { buttonEnable(); }));
    connect(password2_txt, &QLineEdit::textChanged, this,
            betaStuff::guarded("WindowEditNamePassword.password2_txt", [this] { buttonEnable(); }));
    password1_txt->installEventFilter(this);
    password2_txt->installEventFilter(this);
    connect(OK_but, &QPushButton::clicked, this,
            betaStuff::guarded("WindowEditNamePassword.OK_but", [this] { okAction(); }));
    connect(cancel_but, &QPushButton::clicked, this, &QDialog::reject);
}

// QLineEdit's setText is not virtual, so calling it through the base pointer bypasses any setText
// of the field's own class. It still sends textChanged, so the handlers run.
void WindowEditNamePassword::setFieldText(QLineEdit* field, const QString& text) { field->setText(text); }

// Selects the whole text when a password field gets the focus, so that typing replaces the
// placeholder outright instead of mixing with it. The event itself goes on to the base class.
bool WindowEditNamePassword::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::FocusIn && (watched == password1_txt || watched == password2_txt)) {
        auto* f = static_cast<QLineEdit*>(watched);
        // After the focus has settled, or the click that gave it would undo the selection.
        QMetaObject::invokeMethod(
            f, betaStuff::guarded("WindowEditNamePassword.select", [f] { f->setSelection(0, f->text().size()); }),
            Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, e);
}

// Runs one editing session. It checks option boxes but does not uncheck them, and it leaves the
// password fields alone when no password is in use, so it counts on a freshly made dialog, as
// doEditNamePassword gives it.
bool WindowEditNamePassword::init(preferences& identity) {
    initializing = true;
    ok = false;
    changes.clear();
    oldUserName = identity.get(QStringLiteral("name")).toString();
    setFieldText(userName_txt, oldUserName);
    userName_txt->QLineEdit::setSelection(0, oldUserName.size());
    if (identity.get(QStringLiteral("usePassword")).toBool()) {
        use_rdb->setChecked(true);
        setFieldText(password1_txt, placeholder);
        setFieldText(password2_txt, placeholder);
        if (identity.get(QStringLiteral("onLaunch")).toBool()) onLaunch_chk->setChecked(true);
        if (identity.get(QStringLiteral("onHiding")).toBool()) onHiding_chk->setChecked(true);
        if (identity.get(QStringLiteral("onInactive")).toBool()) {
            onInactive_chk->setChecked(true);
            setFieldText(min_box, QString::number(identity.get(userIdentity::passTimeKey).toInt()));
        }
    } else {
        dontUse_rdb->setChecked(true);
    }
    // The controls send their signals only when something really changes, so the state is settled
    // once more for whatever the fill left as it was.
    setState();
    buttonEnable();
    changes.clear();
    initializing = false;
    // okAction saves through this pointer while exec blocks; it is cleared afterwards so that it
    // does not outlast the caller's reference.
    identity_ = &identity;
    exec();
    identity_ = nullptr;
    close();
    // Only okAction sets ok to true, so Cancel and Escape return false.
    return ok;
}

// Enables the controls that the chosen radio button and the inactivity box allow. Without a
// password in use the option boxes keep their check marks while disabled, so switching back
// restores the earlier choice; completeBatch ignores the marks in that case.
void WindowEditNamePassword::setState() {
    const bool use = !dontUse_rdb->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{password1_txt, password2_txt, password1_lbl, password2_lbl,
                                                      onLaunch_chk, onHiding_chk, onInactive_chk})
        w->setEnabled(use);
    if (!use) {
        min_box->setEnabled(false);
        min_lbl->setEnabled(false);
        return;
    }
    if (onInactive_chk->isChecked()) {
        min_box->setEnabled(true);
        min_lbl->setEnabled(true);
        // Only an empty box gets the 10; a typed 0 stays, and buttonEnable then keeps OK disabled.
        if (min_box->text().isEmpty()) setFieldText(min_box, QStringLiteral("10"));
    } else {
        min_box->setEnabled(false);
        min_lbl->setEnabled(false);
        min_box->setSelection(min_box->cursorPosition(), 0);
    }
}

// Works out OK from the current state of the controls. With a password in use both entries must be
// equal and not empty, and an inactivity lock needs at least one minute; two untouched
// placeholders pass, so other options can change without retyping the password. Whether a new name
// may be used is left to okAction.
void WindowEditNamePassword::buttonEnable() {
    bool enable = true;
    // toInt gives 0 for an empty box, "0" and "000" alike, so each of them keeps OK disabled while
    // the inactivity box is checked; "010" counts as 10.
    if (use_rdb->isChecked()) {
        if (password1_txt->text() != password2_txt->text()) enable = false;
        else if (password1_txt->text().isEmpty()) enable = false;
        else if (onInactive_chk->isChecked() && min_box->text().toInt() == 0) enable = false;
    }
    if (enable && userName_txt->text().isEmpty()) enable = false;
    OK_but->setEnabled(enable);
}

// Accepts the dialog if the name may be used and the identity was saved. An unchanged name skips
// validateName; a changed one is refused when no validator is set.
void WindowEditNamePassword::okAction() {
    const QString name = userName_txt->text();
    if (name == oldUserName || (s_.validateName && s_.validateName(name, true))) {
        ok = true;
        // Before the dialog hides: a password field empties itself when it hides.
        completeBatch();
        // Applied while the dialog is up: one that could not be saved stays, and says so.
        if (identity_ && !identity_->applyChanges(changes)) {
            // Taken back because the dialog stays open: otherwise a later Cancel would make init
            // return true.
            ok = false;
            tellNotSaved(s_.desktop, tr("The name and password"));
            return;
        }
        accept();
        return;
    }
    // The name was refused; the next change that runs buttonEnable can enable OK again.
    OK_but->setEnabled(false);
}

// Adds the password settings as they stand in the controls; an edited name is already in changes.
// The flag, the three options and the minutes are written each time, even when unchanged.
void WindowEditNamePassword::completeBatch() {
    const bool use = use_rdb->isChecked();
    changes.set(QStringLiteral("usePassword"), Value(use));
    if (use) {
        // A placeholder still in the field means the password was left alone, so the stored digest
        // is not touched. A new password goes in only as its digest.
        if (password1_txt->text() != placeholder && s_.digest)
            changes.set(QStringLiteral("password"), Value(s_.digest(password1_txt->text())));
        changes.set(QStringLiteral("onLaunch"), Value(onLaunch_chk->isChecked()));
        changes.set(QStringLiteral("onInactive"), Value(onInactive_chk->isChecked()));
        changes.set(QStringLiteral("onHiding"), Value(onHiding_chk->isChecked()));
        // The minutes go in as a number, "45" as 45.0; with the inactivity lock off a 0 replaces
        // them, whatever the box shows.
        if (onInactive_chk->isChecked()) changes.set(userIdentity::passTimeKey, Value(double(min_box->text().toInt())));
        else changes.set(userIdentity::passTimeKey, Value(int32_t(0)));
    } else {
        // Turning the password off clears the options but not "password", so an earlier digest
        // stays in the identity. The next init then leaves the password fields empty, and
        // buttonEnable asks for a new password before use can be accepted again.
        changes.set(QStringLiteral("onLaunch"), Value(false));
        changes.set(QStringLiteral("onInactive"), Value(false));
        changes.set(QStringLiteral("onHiding"), Value(false));
        changes.set(userIdentity::passTimeKey, Value(int32_t(0)));
    }
}
