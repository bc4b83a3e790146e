/*
 * Checks the typed password against the stored digest on a worker thread and enables the prompt's
 * OK only for a text that fits. Each text change raises typed_, disables OK and calls startCheck,
 * which gives the worker its own copies of the digest and the text; the answer comes back to
 * checked on the window's thread. One check is under way at a time, and an answer for an older
 * text starts the check of the newest. The counter and the flags are touched only on the window's
 * thread, so they need no lock.
 */
#include "lockwindows/windowenterpassword.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <sodium.h>

#include "foundation/betastuff.h"
#include "platform/widgets/controlnames.h"
#include "settings/useridentity.h"

namespace lock {

bool passwordFits(const QString& passwordHash, const QString& text) {
    // sodium_init gives 0 the first time, 1 when it ran before and -1 on failure; after a failure
    // no password fits.
    static const bool ready = sodium_init() >= 0;
    if (!ready || passwordHash.isEmpty()) return false;
    const QByteArray stored = passwordHash.toUtf8();
    QByteArray given = text.toUtf8();
    bool fits = false;
    if (userIdentity::isPasswordDigest(stored)) {
        // Verifying reads stored as a null-terminated string, so its length must leave room for
        // the terminator within crypto_pwhash_STRBYTES.
        fits = stored.size() < crypto_pwhash_STRBYTES &&
               crypto_pwhash_str_verify(stored.constData(), given.constData(), size_t(given.size())) == 0;
    } else {
        // sodium_memcmp reads the same number of bytes from both, so the sizes must be found equal
        // first.
        fits = stored.size() == given.size() &&
               sodium_memcmp(stored.constData(), given.constData(), size_t(given.size())) == 0;
    }
    sodium_memzero(given.data(), size_t(given.size()));
    return fits;
}

}  // namespace lock

WindowEnterPassword::WindowEnterPassword(services s, QWidget* parent) : QDialog(parent), s_(std::move(s)) {
    setWindowTitle(QStringLiteral("Kavimo"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setModal(true);

    Canvas1 = new QLabel(this);
    Canvas1->setFixedSize(64, 64);
    Canvas1->setPixmap(s_.logo.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    Canvas1->setFocusPolicy(Qt::NoFocus);
    password_lbl = new QLabel(QStringLiteral("Password:"), this);
    password_lbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    password_txt = new editFieldUndoableKeyChecker(s_.desktop, s_.clock, this);
    password_txt->setPasswordMode(true);
    password_txt->init(true, QString());
    password_txt->setMinimumWidth(100);
    cancel_but = new QPushButton(QStringLiteral("Cancel"), this);
    ok_but = new QPushButton(QStringLiteral("OK"), this);
    ok_but->setDefault(true);
    ok_but->setAutoDefault(false);
    cancel_but->setAutoDefault(false);
    ok_but->setEnabled(false);
    platform::nameControls(
        {{password_txt, "password_txt", QStringLiteral("Password")}, {cancel_but, "cancel_but"}, {ok_but, "ok_but"}});
    for (QWidget* w : {static_cast<QWidget*>(password_lbl), static_cast<QWidget*>(password_txt),
                       static_cast<QWidget*>(cancel_but), static_cast<QWidget*>(ok_but)}) {
        QFont f = w->font();
        f.setPointSize(12);
        w->setFont(f);
    }

    auto* field = new QHBoxLayout;
    field->addWidget(password_lbl);
    field->addWidget(password_txt, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(Canvas1, 0, Qt::AlignTop);
    top->addSpacing(6);
    top->addLayout(field, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_but);
    buttons->addSpacing(8);
    buttons->addWidget(ok_but);
    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(20, 11, 20, 14);
    all->addLayout(top);
    all->addLayout(buttons);
    resize(sizeHint().expandedTo(QSize(299, 123)));
    setTabOrder(ok_but, cancel_but);
    setTabOrder(cancel_but, password_txt);

    connect(password_txt, &QLineEdit::textChanged, this,
            betaStuff::guarded("WindowEnterPassword.password_txt", [this] { textChanged(); }));
    connect(ok_but, &QPushButton::clicked, this,
            betaStuff::guarded("WindowEnterPassword.ok_but", [this] { okAction(); }));
    connect(cancel_but, &QPushButton::clicked, this,
            betaStuff::guarded("WindowEnterPassword.cancel_but", [this] { hide(); }));
    password_txt->installEventFilter(this);
    // An answer can arrive just before its worker has returned; with one thread the next check
    // still waits for it.
    checks_.setMaxThreadCount(1);
}

WindowEnterPassword::~WindowEnterPassword() {
    // The field, deleted after this part of the window, must not start a check.
    password_txt->disconnect(this);
    // A running check still uses this window to deliver its answer, so it must end first.
    checks_.waitForDone();
}

bool WindowEnterPassword::checkPassword(const QString& passwordHash) {
    thePassword = passwordHash;
    ok = false;
    okWanted_ = false;
    // An already empty field sends no textChanged, hence the direct call below; the raised typed_
    // also outdates a check still running from the previous prompt.
    password_txt->QLineEdit::setText(QString());
    textChanged();  // the digest may be new
    password_txt->setFocus();
    exec();
    password_txt->QLineEdit::setText(QString());
    ok_but->setEnabled(false);
    return ok;
}

void WindowEnterPassword::textChanged() {
    ++typed_;
    ok_but->setEnabled(false);
    startCheck();
}

void WindowEnterPassword::startCheck() {
    if (running_) return;  // its answer starts the newest text's check
    running_ = true;
    // Typing that takes typed_ from 5 to 7 during check 5 starts nothing; checked then finds 5
    // outdated and checks the newest text, so text 6 is never checked.
    const quint64 generation = typed_;
    checks_.start([this, generation, digest = thePassword, text = password_txt->QLineEdit::text()] {
        const bool fits = lock::passwordFits(digest, text);
        QMetaObject::invokeMethod(
            this,
            betaStuff::guarded("WindowEnterPassword.checked", [this, generation, fits] { checked(generation, fits); }),
            Qt::QueuedConnection);
    });
}

void WindowEnterPassword::checked(quint64 generation, bool fits) {
    // Cleared first, or startCheck below would return at once.
    running_ = false;
    if (generation != typed_) {
        startCheck();
        return;
    }
    ok_but->setEnabled(fits);
    // A waiting Return is used up by one current answer; outdated answers leave it waiting. The
    // prompt may have been cancelled meanwhile, so a hidden one is not accepted.
    const bool wanted = okWanted_;
    okWanted_ = false;
    if (wanted && fits && isVisible()) okAction();
}

void WindowEnterPassword::okAction() {
    if (!ok_but->isEnabled()) return;
    // A failed save is only logged; the password was right, so the prompt is still accepted.
    if (!s_.identity.setSave(QStringLiteral("onLaunchOnce"), Value(false)) && s_.log)
        s_.log(QStringLiteral("The identity could not be saved (onLaunchOnce)."));
    ok = true;
    hide();
}

// Except while quitting, the close box works like Cancel: the window hides, which ends exec, and
// ok stays false.
void WindowEnterPassword::closeEvent(QCloseEvent* e) {
    if (s_.quitting && s_.quitting()) {
        QDialog::closeEvent(e);
        return;
    }
    // The same window serves the next prompt.
    e->ignore();
    hide();
}

bool WindowEnterPassword::eventFilter(QObject* watched, QEvent* e) {
    // With the Control key held no key goes anywhere, except Select All,
    // which selects the typed text and changes nothing.
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->modifiers() & Qt::ControlModifier) {
            // ShortcutOverride comes before the KeyPress of the same key, so acting on KeyPress
            // alone selects once. Accepting the override keeps the key from triggering a shortcut
            // elsewhere in the program.
            if (e->type() == QEvent::KeyPress && watched == password_txt && k->matches(QKeySequence::SelectAll))
                password_txt->doSelectAll();
            e->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void WindowEnterPassword::keyPressEvent(QKeyEvent* e) {
    if (e->modifiers() & Qt::ControlModifier) {
        e->accept();
        return;
    }
    // Return before the typed text's check answered: OK once it fits.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && running_) {
        // OK is disabled while the check runs, so QDialog would drop the key; checked acts on the
        // wish instead.
        okWanted_ = true;
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}
