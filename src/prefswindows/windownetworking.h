// The networking dialog: how this copy finds the other users (UDP broadcast,
// TCP/IP scanning, Bonjour), server mode, mail kept on the server and the
// listening port, and whose control mail this copy trusts. Edits go into two change sets (networking and general
// settings) that OK applies once the port passes its check; Cancel and the
// close box drop them.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>
#include <memory>

#include "foundation/hash.h"
#include "foundation/widgets/winstatewindow.h"
#include "prefswindows/prefsservices.h"

class editFieldUndoableKeyChecker;

class windowNetworking : public winStateWindow {
    Q_OBJECT
public:
    static constexpr const char* stateKey = "networking";
    static const QString serverMailAdvice;

    explicit windowNetworking(prefsWindowServices& services);
    ~windowNetworking() override;
    static std::unique_ptr<windowNetworking> make(prefsWindowServices& services);

    void setup(hash& values);
    void buttonEnable();
    void doEditIPscanList();
    void factoryDefaults();
    // False when the port was refused (the dialog stays open, nothing applied).
    bool okPressed();
    void cancelPressed();
    // The networking defaults that Factory Defaults restores (every key of
    // the table but the control senders, which only their own field writes).
    static void networkingDefaults(hash& values);
    // The control senders as the field's text: names separated by ";",
    // each trimmed, empty ones dropped.
    static QString controlSendersText(const QString& typed);

    aHash changes;
    aHash prefChanges;
    QString IPscanRangeList;
    int32_t IPscanTimeout = 0;
    int32_t IPscanMaxConn = 0;
    bool inSetup = false;

    QLabel* port_stxt;
    editFieldUndoableKeyChecker* listenPort_txt;
    QGroupBox* GroupBox2;
    QCheckBox *useUDPscanning_chk, *useIPscanning_chk, *Bonjour_chk, *server_chk, *directToServer_chk,
        *saveOnServer_chk;
    QPushButton *editScanList_but, *factory_but, *cancel_but, *ok_but;
    // Whose control mail (settings, user lists, deletes) this copy acts on.
    QLabel* controlSenders_stxt;
    QLineEdit* controlSenders_txt;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void serverChanged();
    bool otherServerInMySubnet();

    prefsWindowServices& services_;
    bool applying_ = false;
};
