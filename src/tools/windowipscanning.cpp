/*
 * Edits the address ranges to scan, with the connection limit and timeout that go with them.
 * WindowIPScanningList turns the stored text into rows, and on OK turns the rows back into text;
 * WindowIPScanning edits a single range for its New and Edit buttons. Both dialogs work on their
 * own controls and write to the caller's variables only after OK, which they learn from an ok flag
 * set before the dialog hides. Each row carries its full range, but its check box, not the range's
 * active field, holds the current state until the two are brought together.
 */
#include "tools/windowipscanning.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <limits>

#include "foundation/betastuff.h"
#include "platform/task.h"
#include "platform/widgets/controlnames.h"
#include "settings/kvnetworking.h"
#include "editing/editfieldundoablekeychecker.h"

namespace tools {

namespace {

const QString kDigits = QStringLiteral("0123456789");

// A field's text as a decimal number: empty reads 0; a number that does not
// fit in 32 bits reads -1, which every check refuses.
int64_t numberOf(const QString& text) {
    if (text.isEmpty()) return 0;
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    // 3000000000 parses but exceeds 2147483647, and 99999999999999999999 doesn't parse at all;
    // both give -1. The upper limit lets callers cast an accepted number to int32_t without losing
    // digits.
    if (!ok || v > std::numeric_limits<int32_t>::max()) return -1;
    return v;
}

// Sends the user to the field that failed its check, with the text selected so that typing
// replaces it.
void focusSelected(QLineEdit* field) {
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

// One row of the scan list: it holds its own range, so rows never share one.
class rangeRow : public QTreeWidgetItem {
public:
    // The columns show only the address and the comment, so the port is kept nowhere else in the
    // list.
    IPscanRange range;
};

// The cast is unchecked: it holds because addRow puts only rangeRow items into the tree, and any
// other kind of item there would break it.
rangeRow* asRow(QTreeWidgetItem* item) { return static_cast<rangeRow*>(item); }

}  // namespace

// ---- WindowIPScanning ----

WindowIPScanning::WindowIPScanning(platform::Desktop& desktop, platform::Clock& clock, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("TCP/IP Scanning Address"));
    setModal(true);
    resize(353, 161);
    QFont small = font();
    small.setPointSize(12);

    Active_chk = new QCheckBox(QStringLiteral("Active"), this);
    auto* addressLabel = new QLabel(QStringLiteral("Address:"), this);
    addressLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    address_txt = new editFieldUndoableKeyChecker(desktop, clock, this);
    address_txt->setFixedWidth(125);
    auto* dash = new QLabel(QStringLiteral("-"), this);
    dash->setAlignment(Qt::AlignCenter);
    rangeEnd_txt = new editFieldUndoableKeyChecker(desktop, clock, this);
    rangeEnd_txt->setFixedWidth(40);
    range_chk = new QCheckBox(QStringLiteral("Range"), this);
    auto* commentLabel = new QLabel(QStringLiteral("Comment:"), this);
    commentLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    comment_txt = new editFieldUndoableKeyChecker(desktop, clock, this);
    comment_txt->setMinimumWidth(250);
    port_txt = new editFieldUndoableKeyChecker(desktop, clock, this);
    port_txt->setFixedWidth(80);
    for (QLineEdit* f : {static_cast<QLineEdit*>(address_txt), static_cast<QLineEdit*>(rangeEnd_txt),
                         static_cast<QLineEdit*>(comment_txt), static_cast<QLineEdit*>(port_txt)})
        f->setFont(small);
    cancel_but = new QPushButton(QStringLiteral("Cancel"), this);
    ok_but = new QPushButton(QStringLiteral("OK"), this);
    platform::nameControls({{Active_chk, "Active_chk"},
                            {address_txt, "address_txt", QStringLiteral("Address")},
                            {rangeEnd_txt, "rangeEnd_txt", QStringLiteral("End of the range")},
                            {range_chk, "range_chk"},
                            {comment_txt, "comment_txt", QStringLiteral("Comment")},
                            {port_txt, "port_txt", QStringLiteral("Port")},
                            {cancel_but, "cancel_but"},
                            {ok_but, "ok_but"}});
    ok_but->setDefault(true);

    address_txt->init(false, kDigits + '.');
    rangeEnd_txt->init(false, kDigits);
    port_txt->init(false, kDigits);
    // The range list text separates ranges with ",", so a comment can't hold one.
    comment_txt->init(true, QStringLiteral(","));

    auto* grid = new QGridLayout;
    grid->addWidget(Active_chk, 0, 1, 1, 4);
    grid->addWidget(addressLabel, 1, 0);
    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(address_txt);
    addressRow->addWidget(dash);
    addressRow->addWidget(rangeEnd_txt);
    addressRow->addWidget(range_chk);
    addressRow->addStretch();
    grid->addLayout(addressRow, 1, 1);
    grid->addWidget(commentLabel, 2, 0);
    grid->addWidget(comment_txt, 2, 1);
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(port_txt);
    portRow->addStretch();
    grid->addLayout(portRow, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_but);
    buttons->addWidget(ok_but);
    auto* all = new QVBoxLayout(this);
    all->addLayout(grid);
    all->addStretch();
    all->addLayout(buttons);

    connect(range_chk, &QCheckBox::toggled, this,
            betaStuff::guarded("WindowIPScanning.range_chk", [this] { range_chk_Action(); }));
    connect(ok_but, &QPushButton::clicked, this,
            betaStuff::guarded("WindowIPScanning.ok_but", [this] { ok_but_Action(); }));
    connect(cancel_but, &QPushButton::clicked, this, &QWidget::hide);
}

// Disabling the end field keeps its text, so ok_but_Action and writeBack ask the check box whether
// that text counts.
void WindowIPScanning::range_chk_Action() { rangeEnd_txt->setEnabled(range_chk->isChecked()); }

void WindowIPScanning::fill(const IPscanRange& range) {
    Active_chk->setChecked(range.active);
    address_txt->setText(range.prefix + QString::number(range.ipstart));
    rangeEnd_txt->setText(QString::number(range.ipend));
    range_chk->setChecked(range.ipstart != range.ipend);
    // toggled is sent only on a change. A single address leaves the new, unticked box as it was,
    // and without this call its end field would stay enabled.
    range_chk_Action();
    port_txt->setText(QString::number(range.port));
    comment_txt->setText(range.userComment);
    address_txt->setFocus(Qt::OtherFocusReason);
}

// After Cancel the range is unchanged and the result is false.
bool WindowIPScanning::init(IPscanRange& range) {
    fill(range);
    ok = false;
    exec();
    if (ok) writeBack(range);
    close();
    return ok;
}

// Checks the address, then the range, then the port. The first failure moves the focus to its
// field and leaves the dialog open, so ok is set only when all three pass.
void WindowIPScanning::ok_but_Action() {
    const QString address = address_txt->text();
    if (!IPutilities::IPutilsValidateIPAddress(address, true)) return focusSelected(address_txt);
    // With Range unticked, text left over in the end field must not fail the check, so an empty
    // end is passed instead.
    const QString end = range_chk->isChecked() ? rangeEnd_txt->text() : QString();
    // The range check also splits the address into its prefix and start number. They go into
    // locals first, so the members change only after the port has passed too.
    QString cutPrefix;
    int32_t cutStart = 0;
    if (!IPutilities::IPutilsValidateIPrange(address, end, true, cutPrefix, cutStart))
        return focusSelected(rangeEnd_txt);
    if (!IPutilities::IPutilsValidatePort(numberOf(port_txt->text()), true)) return focusSelected(port_txt);
    prefix = cutPrefix;
    iPstart = cutStart;
    ok = true;
    hide();
}

// Call only after ok_but_Action has succeeded: prefix and iPstart hold the parts it cut from the
// address, and the casts to int32_t rely on its checks.
void WindowIPScanning::writeBack(IPscanRange& range) const {
    range.prefix = prefix;
    range.ipstart = iPstart;
    // Range checked with an empty end is the single start address.
    const bool ranged = range_chk->isChecked() && !rangeEnd_txt->text().isEmpty();
    // With start 5 and end text "20", Range ticked gives 5 to 20, and unticked gives 5 to 5.
    range.ipend = ranged ? int32_t(numberOf(rangeEnd_txt->text())) : iPstart;
    range.port = int32_t(numberOf(port_txt->text()));
    range.active = Active_chk->isChecked();
    range.userComment = comment_txt->text();
}

// ---- WindowIPScanningList ----

WindowIPScanningList::WindowIPScanningList(platform::Desktop& desktop, platform::Clock& clock,
                                           std::function<int32_t()> listenPort, std::function<QString()> localAddress,
                                           QWidget* parent)
    : QDialog(parent), desktop_(desktop), listenPort_(std::move(listenPort)), localAddress_(std::move(localAddress)) {
    setWindowTitle(QStringLiteral("TCP/IP Scanning Addresses"));
    setModal(true);
    resize(472, 273);
    QFont small = font();
    small.setPointSize(12);

    auto* maxLabel = new QLabel(QStringLiteral("Maximum Simultaneous Connections:"), this);
    maxLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    maxConnections = new editFieldUndoableKeyChecker(desktop, clock, this);
    maxConnections->setFixedWidth(80);
    auto* timeoutLabel = new QLabel(QStringLiteral("Connection Timeout (seconds):"), this);
    timeoutLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    timeout = new editFieldUndoableKeyChecker(desktop, clock, this);
    timeout->setFixedWidth(80);
    maxConnections->setFont(small);
    timeout->setFont(small);
    maxConnections->init(false, kDigits);
    timeout->init(false, kDigits);
    new_but = new QPushButton(QStringLiteral("New"), this);
    edit_but = new QPushButton(QStringLiteral("Edit"), this);
    delete_but = new QPushButton(QStringLiteral("Delete"), this);
    ranges = new QTreeWidget(this);
    ranges->setColumnCount(2);
    ranges->setHeaderLabels({QStringLiteral("IP Address"), QStringLiteral("Comments")});
    ranges->setColumnWidth(0, 140);
    ranges->setRootIsDecorated(false);
    ranges->setSelectionMode(QAbstractItemView::SingleSelection);
    ranges->setFont(small);
    ranges->setMinimumHeight(80);
    cancel_but = new QPushButton(QStringLiteral("Cancel"), this);
    ok_but = new QPushButton(QStringLiteral("OK"), this);
    platform::nameControls({{maxConnections, "maxConnections", QStringLiteral("Maximum Simultaneous Connections")},
                            {timeout, "timeout", QStringLiteral("Connection Timeout (seconds)")},
                            {new_but, "new_but"},
                            {edit_but, "edit_but"},
                            {delete_but, "delete_but"},
                            {ranges, "ranges", QStringLiteral("Address ranges")},
                            {cancel_but, "cancel_but"},
                            {ok_but, "ok_but"}});
    ok_but->setDefault(true);

    auto* grid = new QGridLayout;
    grid->addWidget(maxLabel, 0, 0);
    grid->addWidget(maxConnections, 0, 1);
    grid->addWidget(timeoutLabel, 1, 0);
    grid->addWidget(timeout, 1, 1);
    grid->setColumnStretch(2, 1);
    auto* rowButtons = new QHBoxLayout;
    rowButtons->addWidget(new_but);
    rowButtons->addWidget(edit_but);
    rowButtons->addWidget(delete_but);
    rowButtons->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(cancel_but);
    bottom->addWidget(ok_but);
    auto* all = new QVBoxLayout(this);
    all->addLayout(grid);
    all->addLayout(rowButtons);
    all->addWidget(ranges, 1);
    all->addLayout(bottom);

    // Builds a new dialog for each call, so nothing typed earlier carries over. desktop and clock
    // are kept as references and must outlive this window.
    editor = [&desktop, &clock](IPscanRange& range, QWidget* parent) {
        WindowIPScanning dialog(desktop, clock, parent);
        return dialog.init(range);
    };

    connect(ranges, &QTreeWidget::itemSelectionChanged, this,
            betaStuff::guarded("WindowIPScanningList.ranges", [this] { buttonEnabled(); }));
    connect(maxConnections, &QLineEdit::textChanged, this,
            betaStuff::guarded("WindowIPScanningList.maxConnections", [this] { buttonEnabled(); }));
    connect(timeout, &QLineEdit::textChanged, this,
            betaStuff::guarded("WindowIPScanningList.timeout", [this] { buttonEnabled(); }));
    connect(new_but, &QPushButton::clicked, this,
            betaStuff::guarded("WindowIPScanningList.new_but", [this] { new_but_Action(); }));
    // The Edit button and a double click both lead to edit(), which ignores a missing or
    // unselected row.
    connect(edit_but, &QPushButton::clicked, this,
            betaStuff::guarded("WindowIPScanningList.edit_but", [this] { edit(ranges->currentItem()); }));
    connect(ranges, &QTreeWidget::itemDoubleClicked, this,
            betaStuff::guarded("WindowIPScanningList.ranges", [this](QTreeWidgetItem* item) { edit(item); }));
    connect(delete_but, &QPushButton::clicked, this,
            betaStuff::guarded("WindowIPScanningList.delete_but", [this] { delete_but_Action(); }));
    // The numbers aren't checked here, because buttonEnabled keeps OK disabled until both are
    // above zero.
    connect(ok_but, &QPushButton::clicked, this, betaStuff::guarded("WindowIPScanningList.ok_but", [this] {
                ok = true;
                hide();
            }));
    connect(cancel_but, &QPushButton::clicked, this, &QWidget::hide);
}

WindowIPScanningList::~WindowIPScanningList() = default;

QString WindowIPScanningList::makeAddress(const IPscanRange& range) {
    QString text = range.prefix + QString::number(range.ipstart);
    if (range.ipend != range.ipstart) text += '-' + QString::number(range.ipend);
    return text;
}

int64_t WindowIPScanningList::fieldNumber(const QLineEdit* field) { return numberOf(field->text()); }

// Serves new and existing rows alike: it replaces the stored range, and sets the check box and
// both columns from it, so that what is shown and what is stored agree.
void WindowIPScanningList::setRowValues(const IPscanRange& range, QTreeWidgetItem* row) {
    asRow(row)->range = range;
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(0, range.active ? Qt::Checked : Qt::Unchecked);
    row->setText(0, makeAddress(range));
    row->setText(1, range.userComment);
}

// The tree widget takes ownership of the row, so the returned pointer must not be deleted while
// the tree may still be using it elsewhere.
QTreeWidgetItem* WindowIPScanningList::addRow(const IPscanRange& range) {
    auto* row = new rangeRow;
    ranges->addTopLevelItem(row);
    setRowValues(range, row);
    return row;
}

// Replaces all rows. An empty text, or one that getIPscanningRanges gives no list for, leaves the
// tree empty.
void WindowIPScanningList::fill(const QString& rangeList, int32_t timeoutValue, int32_t maxValue) {
    ranges->clear();
    if (!rangeList.isEmpty()) {
        // The stored order is kept: the rows stand in the order of the text.
        if (const auto list = IPscanSettings::getIPscanningRanges(rangeList)) {
            for (const IPscanRange& r : *list) {
                addRow(r);
                platform::syncYield();
            }
        }
    }
    ranges->resizeColumnToContents(0);
    // Leaves 8 pixels beside the widest address and never goes below 140: a content width of 150
    // becomes 158, one of 100 becomes 140.
    ranges->setColumnWidth(0, std::max(140, ranges->columnWidth(0) + 8));
    timeout->setText(QString::number(timeoutValue));
    maxConnections->setText(QString::number(maxValue));
    // Needed because setText sends no signal when a field already holds the same number.
    buttonEnabled();
}

// Joins the rows with commas in the order shown, with no comma at the end; no rows give an empty
// text, which fill reads back as no rows.
QString WindowIPScanningList::rangeListText() const {
    QString out;
    for (int i = 0; i < ranges->topLevelItemCount(); ++i) {
        auto* row = asRow(ranges->topLevelItem(i));
        if (i > 0) out += ',';
        // A click on the check box changes only the item's state, so it is copied into the range
        // before that is serialized.
        row->range.active = row->checkState(0) == Qt::Checked;
        out += row->range.serialize();
        platform::syncYield();
    }
    return out;
}

// All three arguments carry the old values in and, only after OK, the new ones out.
bool WindowIPScanningList::init(QString& rangeList, int32_t& timeoutValue, int32_t& maxValue) {
    fill(rangeList, timeoutValue, maxValue);
    ok = false;
    exec();
    if (ok) {
        rangeList = rangeListText();
        // The casts lose nothing: OK was enabled only for numbers above zero, and numberOf turns
        // anything beyond 32 bits into -1.
        timeoutValue = int32_t(fieldNumber(timeout));
        maxValue = int32_t(fieldNumber(maxConnections));
    }
    close();
    return ok;
}

void WindowIPScanningList::buttonEnabled() {
    // A row can stay current after it has been deselected, so both are asked.
    const bool selected = ranges->currentItem() && ranges->currentItem()->isSelected();
    edit_but->setEnabled(selected);
    delete_but->setEnabled(selected);
    // An empty field reads 0 and an oversized number reads -1, so this one comparison refuses
    // both.
    ok_but->setEnabled(fieldNumber(timeout) > 0 && fieldNumber(maxConnections) > 0);
}

QString WindowIPScanningList::newPrefix() const {
    const QString local = localAddress_ ? localAddress_() : QString();
    if (local.isEmpty() || local == QLatin1String("127.0.0.1")) return QStringLiteral("192.168.1.");
    const qsizetype dot = local.lastIndexOf('.');
    return dot < 0 ? local : local.left(dot + 1);
}

// Opens the editor on a single active address, number 1 in the suggested network, and changes the
// list only if the editor returns true.
void WindowIPScanningList::new_but_Action() {
    IPscanRange range;
    range.port = listenPort_ ? listenPort_() : 3762;
    range.active = true;
    range.ipstart = 1;
    range.ipend = 1;
    range.prefix = newPrefix();
    if (!editor(range, this)) return;
    const QString text = makeAddress(range);
    for (int i = 0; i < ranges->topLevelItemCount(); ++i) {
        if (ranges->topLevelItem(i)->text(0) == text) return setRowValues(range, ranges->topLevelItem(i));
    }
    addRow(range);
}

void WindowIPScanningList::edit(QTreeWidgetItem* row) {
    if (!row || !row->isSelected()) return;
    // The editor gets a copy, so cancelling leaves the row as it was.
    IPscanRange range = asRow(row)->range;
    // The stored flag may be older than the user's last click, so the check box decides.
    range.active = row->checkState(0) == Qt::Checked;
    if (!editor(range, this)) return;
    setRowValues(range, row);
}

void WindowIPScanningList::delete_but_Action() {
    QTreeWidgetItem* row = ranges->currentItem();
    if (!row || !row->isSelected()) return;
    // Deleting an item also takes it out of its tree, so no separate removal is needed.
    delete row;
    // Another row may be current now, or none, so Edit and Delete are set again.
    buttonEnabled();
}

}  // namespace tools
