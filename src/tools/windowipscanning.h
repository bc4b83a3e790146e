// The TCP/IP scan list dialog (the ranges the network scanner pings, its
// timeout and connection limit) and the dialog that edits one range.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

#include "node/iputilities.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class KVnetworking;

class editFieldUndoableKeyChecker;

namespace platform {
class Clock;
class Desktop;
}  // namespace platform

namespace tools {

// "TCP/IP Scanning Address": edits one range in place, on OK only.
class WindowIPScanning : public QDialog {
    Q_OBJECT
public:
    WindowIPScanning(platform::Desktop& desktop, platform::Clock& clock, QWidget* parent = nullptr);

    // Fills the dialog, runs it modally; true after OK with the range written.
    bool init(IPscanRange& range);

    // Fills the controls from the range (the first steps of init).
    void fill(const IPscanRange& range);
    // The OK button: checks address, range end and port in that order; on
    // success sets ok and hides the dialog.
    void ok_but_Action();
    // Writes the controls into the range (after a successful OK).
    void writeBack(IPscanRange& range) const;

    bool ok = false;
    QString prefix;
    int32_t iPstart = 0;

    QCheckBox* Active_chk;
    editFieldUndoableKeyChecker* address_txt;
    editFieldUndoableKeyChecker* rangeEnd_txt;
    QCheckBox* range_chk;
    editFieldUndoableKeyChecker* comment_txt;
    editFieldUndoableKeyChecker* port_txt;
    QPushButton* cancel_but;
    QPushButton* ok_but;

private:
    void range_chk_Action();
};

// "TCP/IP Scanning Addresses": the list of ranges with the two numbers.
class WindowIPScanningList : public QDialog {
    Q_OBJECT
public:
    // The range dialog New and Edit open; by default a WindowIPScanning.
    using rangeEditor = std::function<bool(IPscanRange& range, QWidget* parent)>;

    // listenPort and localAddress give New's proposal: the port of the
    // "listenPort" setting and the address of this copy's listener (empty
    // without one).
    WindowIPScanningList(platform::Desktop& desktop, platform::Clock& clock, std::function<int32_t()> listenPort,
                         std::function<QString()> localAddress, QWidget* parent = nullptr);
    ~WindowIPScanningList() override;

    // Fills the dialog from the three values, runs it modally; true after OK
    // with the values replaced by the edited ones, false (values untouched)
    // after Cancel or the close box.
    bool init(QString& rangeList, int32_t& timeout, int32_t& maxConnections);

    // The steps of init around the modal run.
    void fill(const QString& rangeList, int32_t timeout, int32_t maxConnections);
    QString rangeListText() const;
    // A number field's value: an empty field reads 0, a number beyond 32
    // bits reads -1.
    static int64_t fieldNumber(const QLineEdit* field);

    void buttonEnabled();
    void new_but_Action();
    void edit(QTreeWidgetItem* row);
    void delete_but_Action();
    static QString makeAddress(const IPscanRange& range);
    // A proposal for New: the listener's address cut to its prefix.
    QString newPrefix() const;

    rangeEditor editor;
    bool ok = false;

    editFieldUndoableKeyChecker* maxConnections;
    editFieldUndoableKeyChecker* timeout;
    QPushButton* new_but;
    QPushButton* edit_but;
    QPushButton* delete_but;
    QTreeWidget* ranges;
    QPushButton* cancel_but;
    QPushButton* ok_but;

private:
    void setRowValues(const IPscanRange& range, QTreeWidgetItem* row);
    QTreeWidgetItem* addRow(const IPscanRange& range);

    platform::Desktop& desktop_;
    std::function<int32_t()> listenPort_;
    std::function<QString()> localAddress_;
};

}  // namespace tools
