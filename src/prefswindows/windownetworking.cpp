/*
 * Builds the networking dialog in code, fills its controls from a settings hash and turns each
 * user edit into an entry of a change set. Handlers are connected before setup() loads the
 * controls, so the inSetup flag is what keeps loading from being recorded as editing. setup()
 * serves two sources: the networking store when the window opens, and the change set itself after
 * Factory Defaults. okPressed() is the one place where the stores are written, and it closes the
 * window only when both writes succeed.
 */
#include "prefswindows/windownetworking.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <optional>

#include "editing/editfieldundoablekeychecker.h"
#include "foundation/betastuff.h"
#include "foundation/storewritenotice.h"
#include "foundation/stringutilities.h"
#include "platform/alerts.h"
#include "platform/widgets/controlnames.h"
#include "settings/kvnetworking.h"

// Shown when the user ticks saveOnServer_chk. The "one month" in the text matches the 720 that the
// same handler enters for sentMailOptions, so the two have to change together.
const QString windowNetworking::serverMailAdvice = QStringLiteral(
    "Brackwater Software recommends storing fewer than 1000 messages in Kavimo for optimal performance. Your Sent "
    "Mail Options on the Mail tab of the Preferences Window will be set to delete all mail in the Sent folder after "
    "one month.  Please adjust this time to reflect the number of messages you expect to accumulate on the server.");

// The order matters at the end: controls, layout, connections, then the first setup(). The
// services may lack a network or a networking store, and each is tested before use.
windowNetworking::windowNetworking(prefsWindowServices& services) : services_(services) {
    setWindowTitle(tr("Networking"));
    // With CustomizeWindowHint the window gets only the title bar parts listed here, so there is
    // no maximize button, which fits the fixed size set below.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint);
    ignoreSize = true;

    port_stxt = new QLabel(tr("Listen for connections on port:"), this);
    port_stxt->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    listenPort_txt = new editFieldUndoableKeyChecker(services_.desktop, services_.clock, this);
    listenPort_txt->init(false, QStringLiteral("0123456789"));
    listenPort_txt->setFixedWidth(80);
    GroupBox2 = new QGroupBox(tr("Search for users with:"), this);
    useUDPscanning_chk = new QCheckBox(tr("UDP broadcast on the local subnet"), GroupBox2);
    useIPscanning_chk = new QCheckBox(tr("TCP/IP scanning"), GroupBox2);
    editScanList_but = new QPushButton(tr("Edit Scan List..."), GroupBox2);
    Bonjour_chk = new QCheckBox(tr("Bonjour"), GroupBox2);
    server_chk = new QCheckBox(tr("Volunteer this computer as a server"), this);
    directToServer_chk = new QCheckBox(tr("Send all mail directly to server"), this);
    saveOnServer_chk = new QCheckBox(tr("Save mail forwarded by server"), this);
    controlSenders_stxt = new QLabel(tr("Trust control mail from:"), this);
    controlSenders_txt = new QLineEdit(this);
    // While the field is empty the office's names count, or nobody's.
    const QString office = KVnetworking::officeControlSenders();
    // The placeholder is shown only while the field is empty, so it tells what an empty entry
    // means without becoming part of the text that is saved.
    controlSenders_txt->setPlaceholderText(office.isEmpty() ? tr("nobody") : tr("as the office sets: %1").arg(office));
    controlSenders_txt->setToolTip(
        tr("The users (administrators, relay servers) whose settings, user lists and deletions this copy takes, "
           "separated by \";\". Control mail never changes this field."));
    controlSenders_stxt->setBuddy(controlSenders_txt);
    factory_but = new QPushButton(tr("Factory Defaults"), this);
    cancel_but = new QPushButton(tr("Cancel"), this);
    ok_but = new QPushButton(tr("OK"), this);
    platform::nameControls({{listenPort_txt, "listenPort_txt", tr("Listen for connections on port")},
                            {GroupBox2, "GroupBox2"},
                            {useUDPscanning_chk, "useUDPscanning_chk"},
                            {useIPscanning_chk, "useIPscanning_chk"},
                            {editScanList_but, "editScanList_but"},
                            {Bonjour_chk, "Bonjour_chk"},
                            {server_chk, "server_chk"},
                            {directToServer_chk, "directToServer_chk"},
                            {saveOnServer_chk, "saveOnServer_chk"},
                            {controlSenders_txt, "controlSenders_txt", tr("Trust control mail from")},
                            {factory_but, "factory_but"},
                            {cancel_but, "cancel_but"},
                            {ok_but, "ok_but"}});
    ok_but->setDefault(true);
    for (auto* b : {cancel_but, ok_but}) b->setMinimumWidth(69);

    auto* portRow = new QHBoxLayout;
    portRow->addWidget(port_stxt, 1);
    portRow->addWidget(listenPort_txt);
    auto* g = new QGridLayout(GroupBox2);
    g->addWidget(useUDPscanning_chk, 0, 0, 1, 2);
    g->addWidget(useIPscanning_chk, 1, 0);
    g->addWidget(editScanList_but, 1, 1, Qt::AlignLeft);
    g->addWidget(Bonjour_chk, 2, 0);
    g->setColumnStretch(2, 1);
    // The two boxes below the server box share one place: one of them shows.
    auto* pair = new QHBoxLayout;
    pair->setContentsMargins(11, 0, 0, 0);
    pair->addWidget(directToServer_chk);
    pair->addWidget(saveOnServer_chk);
    pair->addStretch(1);
    auto* serverRows = new QVBoxLayout;
    serverRows->setContentsMargins(11, 0, 0, 0);
    serverRows->addWidget(server_chk);
    auto* trustRow = new QHBoxLayout;
    trustRow->addWidget(controlSenders_stxt);
    trustRow->addWidget(controlSenders_txt, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(factory_but);
    buttons->addStretch(1);
    buttons->addWidget(cancel_but);
    buttons->addSpacing(6);
    buttons->addWidget(ok_but);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(17, 14, 20, 14);
    v->addLayout(portRow);
    v->addSpacing(6);
    v->addWidget(GroupBox2);
    v->addSpacing(4);
    v->addLayout(serverRows);
    v->addLayout(pair);
    v->addSpacing(6);
    v->addLayout(trustRow);
    v->addStretch(1);
    v->addSpacing(8);
    v->addLayout(buttons);
    saveOnServer_chk->hide();
    // The size is measured with saveOnServer_chk hidden, since a layout ignores hidden widgets and
    // the pair would otherwise be counted side by side. The hint is a lower bound too: 300 by 260
    // would give 332 by 260.
    setFixedSize(minimumSizeHint().expandedTo(QSize(332, 248)));

    // Controls open: the Bonjour box is off when Bonjour failed to start.
    if (services_.network && services_.network->noBonjour()) Bonjour_chk->setEnabled(false);

    // These boxes store their state unchanged under one key. The other boxes need more than that
    // (an inverted value, a second control to update) and have handlers of their own below.
    const std::pair<QCheckBox*, const char*> plain[] = {
        {useUDPscanning_chk, "useUDPscan"}, {Bonjour_chk, "useRendezvous"}, {directToServer_chk, "directToServer"}};
    for (const auto& [box, key] : plain) {
        const QString k = QString::fromLatin1(key);
        connect(box, &QCheckBox::toggled, this, betaStuff::guarded("windowNetworking.box", [this, k](bool on) {
                    if (!inSetup) changes.set(k, Value(on));
                }));
    }
    // Turning scanning on with no ranges yet opens the list editor at once. buttonEnable() stands
    // outside the inSetup test because the button has to follow the box during loading too.
    connect(useIPscanning_chk, &QCheckBox::toggled, this,
            betaStuff::guarded("windowNetworking.useIPscanning_chk", [this](bool on) {
                if (!inSetup) {
                    changes.set("IPscanningActive", Value(on));
                    if (on && IPscanRangeList.isEmpty()) doEditIPscanList();
                }
                buttonEnable();
            }));
    connect(server_chk, &QCheckBox::toggled, this,
            betaStuff::guarded("windowNetworking.server_chk", [this] { serverChanged(); }));
    // The key holds the opposite of the box: ticked means serverAutoDelete is false. The sent mail
    // entries go to prefChanges because they belong to the general settings, which okPressed()
    // applies to a different store. 720 hours is 30 days.
    connect(saveOnServer_chk, &QCheckBox::toggled, this,
            betaStuff::guarded("windowNetworking.saveOnServer_chk", [this](bool on) {
                if (inSetup) return;
                if (on) {
                    services_.desktop.systemAlert(1, serverMailAdvice, QString());
                    prefChanges.set("sentMailOptions", Value(int32_t(720)));
                    prefChanges.set("firstAutoDelete", Value(false));
                }
                changes.set("serverAutoDelete", Value(!on));
            }));
    // textChanged also fires for setText(), hence the inSetup test. Each keystroke replaces the
    // entry, so typing 8080 enters 8, 80, 808 and 8080 in turn; the range is checked only when OK
    // is pressed.
    connect(listenPort_txt, &QLineEdit::textChanged, this,
            betaStuff::guarded("windowNetworking.listenPort_txt", [this](const QString& text) {
                if (inSetup) return;
                changes.set("listenPort", Value(text.toDouble()));
            }));
    // textEdited fires for the user's typing but not for setText(). The cleaned form goes to the
    // change set while the field keeps the raw text, so the cursor does not jump while a name is
    // being typed.
    connect(controlSenders_txt, &QLineEdit::textEdited, this,
            betaStuff::guarded("windowNetworking.controlSenders_txt", [this](const QString& text) {
                if (!inSetup) changes.set("controlSenders", Value(controlSendersText(text)));
            }));
    connect(editScanList_but, &QPushButton::clicked, this,
            betaStuff::guarded("windowNetworking.editScanList_but", [this] { doEditIPscanList(); }));
    connect(factory_but, &QPushButton::clicked, this,
            betaStuff::guarded("windowNetworking.factory_but", [this] { factoryDefaults(); }));
    connect(ok_but, &QPushButton::clicked, this,
            betaStuff::guarded("windowNetworking.ok_but", [this] { okPressed(); }));
    connect(cancel_but, &QPushButton::clicked, this,
            betaStuff::guarded("windowNetworking.cancel_but", [this] { cancelPressed(); }));

    // The window opens: empty change sets, controls from the store.
    changes.clear();
    prefChanges.clear();
    // Without a networking store the controls keep the state they were built with.
    if (services_.networking) setup(*services_.networking);
}

windowNetworking::~windowNetworking() = default;

// The saved window state is attached here and not in the constructor, so a window built directly
// does not get it. Without a winStates service the step is skipped.
std::unique_ptr<windowNetworking> windowNetworking::make(prefsWindowServices& services) {
    auto w = std::make_unique<windowNetworking>(services);
    if (services.winStates) w->initWinState(services.winStates, QString::fromLatin1(stateKey));
    return w;
}

// Copies the default table pair by pair into the given hash. Keys already there that the table
// lacks are left alone, so a caller who wants nothing but defaults clears the hash first.
void windowNetworking::networkingDefaults(hash& values) {
    aHash all;
    KVnetworking::getDefaults(all);
    for (int i = 0; i < all.len(); ++i) {
        QString key;
        Value value;
        all.nthPair(i, key, value);
        // setup() overwrites the senders field whenever this key is defined, so leaving the key
        // out is what protects the field during Factory Defaults.
        if (key.compare(QStringLiteral("controlSenders"), Qt::CaseInsensitive) == 0) continue;
        values.set(key, value);
    }
}

// For " relay1 ;; ann; " the split yields " relay1 ", " ann" and " "; the result is "relay1;ann".
// Order and duplicates are kept.
QString windowNetworking::controlSendersText(const QString& typed) {
    QStringList names;
    // SkipEmptyParts drops only parts of zero length; a part made of blanks gets through and is
    // caught by the trimmed test below.
    for (const QString& n : typed.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!n.trimmed().isEmpty()) names << n.trimmed();
    return names.join(QLatin1Char(';'));
}

// Stops at the first known server whose address lies in this computer's subnet. Without a network
// service the answer is false, which leaves the server box available.
bool windowNetworking::otherServerInMySubnet() {
    if (!services_.network) return false;
    for (const QString& name : services_.network->serverNames())
        if (services_.network->isAddressInMySubnet(services_.network->addressOf(name))) return true;
    return false;
}

// Loads the controls from the given hash. After Factory Defaults that hash is the change set
// itself, so a handler that wrote to it during loading would alter the source being read; inSetup
// prevents that.
void windowNetworking::setup(hash& values) {
    inSetup = true;
    listenPort_txt->setText(stringUtilities::doubleToString(values.get("listenPort").toDouble()));
    listenPort_txt->selectAll();
    {
        // The box is first cleared silently, so that ticking it below is a real change whatever
        // its state was before.
        const QSignalBlocker block(server_chk);
        server_chk->setChecked(false);
    }
    // A computer that already is a server keeps the box enabled so that the user can turn it off.
    // Otherwise the box is offered only when no other server is found in the subnet.
    if (values.get("server").toBool()) {
        server_chk->setEnabled(true);
        server_chk->setChecked(true);
    } else {
        server_chk->setEnabled(!otherServerInMySubnet());
    }
    // The pair below is arranged for the box's state even when it did not change.
    serverChanged();
    directToServer_chk->setChecked(values.get("directToServer").toBool());
    // Inverted here as in the box's handler: a stored serverAutoDelete of false shows as ticked.
    saveOnServer_chk->setChecked(!values.get("serverAutoDelete").toBool());
    useUDPscanning_chk->setChecked(values.get("useUDPscan").toBool());
    Bonjour_chk->setChecked(values.get("useRendezvous").toBool());
    useIPscanning_chk->setChecked(values.get("IPscanningActive").toBool());
    // Factory Defaults leave the trusted senders as they are.
    if (values.defined(QStringLiteral("controlSenders")))
        controlSenders_txt->setText(values.get("controlSenders").toString());
    inSetup = false;
    // These three have no control in this window. They are kept as members for the scan list
    // editor to start from.
    IPscanRangeList = values.get("IPscanningRangeList").toString();
    IPscanTimeout = values.get("IPscanningTimeout").toInt();
    IPscanMaxConn = values.get("IPscanningMaxConnections").toInt();
    // toggled does not fire when a box already has the wanted state, so the button is set once
    // more here.
    buttonEnable();
}

// Reached from the box's signal and directly from setup(). The visibility is updated in both
// cases, the change set only for a user's click.
void windowNetworking::serverChanged() {
    const bool on = server_chk->isChecked();
    if (!inSetup) changes.set("server", Value(on));
    directToServer_chk->setVisible(!on);
    saveOnServer_chk->setVisible(on);
}

void windowNetworking::buttonEnable() { editScanList_but->setEnabled(useIPscanning_chk->isChecked()); }

// The editor works on local copies. When it returns false, neither the members nor the change set
// are touched; otherwise all three values are entered together, even if only one differs.
void windowNetworking::doEditIPscanList() {
    if (!services_.scanListEditor) return;
    QString list = IPscanRangeList;
    int32_t timeout = IPscanTimeout, maxConn = IPscanMaxConn;
    if (!services_.scanListEditor->init(list, timeout, maxConn)) return;
    IPscanRangeList = list;
    IPscanTimeout = timeout;
    IPscanMaxConn = maxConn;
    changes.set("IPscanningRangeList", Value(list));
    changes.set("IPscanningTimeout", Value(timeout));
    changes.set("IPscanningMaxConnections", Value(maxConn));
}

// Replaces the pending networking edits with the defaults and shows them. Nothing reaches the
// store until OK, and prefChanges is left as it is.
void windowNetworking::factoryDefaults() {
    // The control senders are not a default: what was typed stays typed.
    const std::optional<Value> typed = changes.defined(QStringLiteral("controlSenders"))
                                           ? std::optional<Value>(changes.get("controlSenders"))
                                           : std::nullopt;
    changes.clear();
    networkingDefaults(changes);
    setup(changes);
    // Put back only after setup(), which would otherwise find the key and replace the text as
    // typed with its cleaned form.
    if (typed) changes.set("controlSenders", *typed);
}

// Checks the port first, so a refused number leaves both stores untouched. applying_ and the
// disabled buttons keep a second OK or a Cancel from cutting in while the stores are written.
bool windowNetworking::okPressed() {
    if (applying_) return false;
    // A number too large for the port type is refused like any other bad port.
    bool ok = false;
    const QString text = listenPort_txt->text();
    // An empty field counts as 0, and toLongLong() returns 0 when the number overflows, so both
    // fail the range test below. 1023 is refused, 1024 and 65535 pass.
    const qlonglong port = text.isEmpty() ? 0 : text.toLongLong(&ok);
    if (!(port >= 1024 && port <= 65535)) {
        services_.desktop.systemAlert(2, tr("Invalid Port Number"),
                                      tr("The port number must be between 1024 and 65535, inclusive."));
        listenPort_txt->setFocus();
        listenPort_txt->selectAll();
        return false;
    }
    // The port is stored as the whole number its key holds.
    if (changes.defined(QStringLiteral("listenPort"))) changes.set("listenPort", Value(int32_t(port)));
    applying_ = true;
    ok_but->setEnabled(false);
    cancel_but->setEnabled(false);
    // A missing store counts as saved. The two results are taken in separate statements, so the
    // general settings are tried even when the networking settings failed.
    const bool networkingSaved = !services_.networking || services_.networking->applyChanges(changes);
    const bool prefsSaved = !services_.prefs || services_.prefs->applyChanges(prefChanges);
    applying_ = false;
    if (!networkingSaved || !prefsSaved) {
        // Not written: the dialog stays, with both change sets, for another OK.
        ok_but->setEnabled(true);
        cancel_but->setEnabled(true);
        tellNotSaved(services_.desktop, tr("The networking settings"));
        return false;
    }
    close();
    return true;
}

// The edits live only in the change sets, so closing without applying them is all that cancelling
// takes.
void windowNetworking::cancelPressed() {
    if (!applying_) close();
}

// Return, Enter and Escape go through the buttons' own clicks, so the keys follow the same path as
// the mouse. While a button is disabled its key is passed on to the base class.
void windowNetworking::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && ok_but->isEnabled()) {
        ok_but->click();
        return;
    }
    if (e->key() == Qt::Key_Escape && cancel_but->isEnabled()) {
        cancel_but->click();
        return;
    }
    winStateWindow::keyPressEvent(e);
}
