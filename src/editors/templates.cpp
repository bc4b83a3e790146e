/*
 * Edits message templates: a handler serves the rows of a list window and a dialog edits one
 * record. A row keeps the name in column 0 and the whole serialized record in column 1, from which
 * editing and painting read it back. The dialog works on its own copy and hands it over once,
 * through the function given to init, when done() runs. In it a group and single recipients
 * exclude each other by way of two flags. Paste, drop, clear and screen capture all put their
 * picture in thePic, which the icon widget draws through a pointer.
 */
#include "editors/templates.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "controls/selectalllists.h"
#include "editing/editfieldundoablekeychecker.h"
#include "editing/editfieldundoabletextedit.h"
#include "editors/windowgrabicon.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/widgets/controlnames.h"

namespace editors {

namespace {
KVtemplate templateOfRow(QTreeWidget& list, int row) {
    KVtemplate t;
    if (QTreeWidgetItem* item = list.topLevelItem(row)) t.unserialize(item->text(1).toUtf8());
    return t;
}
QString serialized(KVtemplate& t) { return QString::fromUtf8(t.serialize()); }
}  // namespace

// ---------------------------------------------------------------- the handler

void templatesHandler::setCell(hash& store, QTreeWidget& list, int row, const QString& name) {
    QTreeWidgetItem* item = list.topLevelItem(row);
    if (!item) return;
    // The cell takes the stored form, not text to show; a name whose value is no KVtemplate leaves
    // it as it was.
    if (auto t = store.get(name).as<KVtemplate>()) item->setText(1, serialized(*t));
}

void templatesHandler::edit(QTreeWidget& list, WindowPreferencesOrdered& window) {
    const int row = window.selectedRow();
    if (row < 0) return;
    const QString name = list.topLevelItem(row)->text(0);
    const KVtemplate record = templateOfRow(list, row);
    auto* dialog = new WindowEditTemplate(services_, &window);
    // init returns while the dialog is still open and the function runs later, so the list is held
    // by a QPointer and the row is looked up again. The dialog deletes itself in done().
    QPointer<QTreeWidget> target(&list);
    dialog->init(name, record, &window, [target, row](bool ok, const QString& newName, const KVtemplate& changed) {
        if (!ok || !target || !target->topLevelItem(row)) return;
        KVtemplate t = changed;
        target->topLevelItem(row)->setText(0, newName);
        target->topLevelItem(row)->setText(1, serialized(t));
    });
}

void templatesHandler::newItem(QTreeWidget& list, WindowPreferencesOrdered& window) {
    KVtemplate record(QStringLiteral("Subject: "), QString(), QString(), services_.iconMail());
    auto* dialog = new WindowEditTemplate(services_, &window);
    QPointer<QTreeWidget> target(&list);
    dialog->init(QString(), record, &window, [target](bool ok, const QString& name, const KVtemplate& changed) {
        if (!ok || !target) return;
        KVtemplate t = changed;
        auto* item = new QTreeWidgetItem(QStringList{name, serialized(t)});
        // Without ItemIsDropEnabled a dragged row can land between rows but not on one.
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren);
        target->addTopLevelItem(item);
    });
}

void templatesHandler::drawCell(QPainter& g, const QRect& cell, const QString& text, const QImage& picture) {
    // Text starts at 22 beside a picture, which leaves 6 pixels after one 16 wide, and at 3
    // without.
    int x = 3;
    if (!picture.isNull()) {
        g.drawImage(cell.topLeft(), picture);
        x = 22;
    }
    QString line = text;
    // A body of several lines has to fit one line of the cell, so each break becomes a space;
    // "\r\n" gives two.
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    g.drawText(QPoint(cell.left() + x, cell.top() + g.fontMetrics().ascent()), line);
}

bool templatesHandler::cellTextPaint(QPainter& g, const QRect& cell, QTreeWidget& list, int row, int column) {
    const KVtemplate t = templateOfRow(list, row);
    if (column == 0) {
        QTreeWidgetItem* item = list.topLevelItem(row);
        drawCell(g, cell, item ? item->text(0) : QString(), t.picture);
    } else {
        const bool addressed = !t.destinations.isEmpty() || !t.group.isEmpty();
        drawCell(g, cell, t.body, addressed ? editorServices::groupsPicture() : QImage());
    }
    return true;
}

void templatesHandler::finished() {
    // An emptied slot lets the next open command make a new window. The menu is brought up to date
    // only here, not in cancelled().
    if (slot_) *slot_ = nullptr;
    services_.templates->updateMenu();
}

void templatesHandler::cancelled() {
    if (slot_) *slot_ = nullptr;
}

// ---------------------------------------------------------------- the icon and its well

templateIconCanvas::templateIconCanvas(QWidget* parent) : QWidget(parent) {
    setFixedSize(16, 16);
    setFocusPolicy(Qt::StrongFocus);
}

bool templateIconCanvas::handle(const QString& name) { return onCommand && onCommand(name); }

void templateIconCanvas::enable(Menu& bar) {
    for (const char* item : {"EditClear", "EditCopy", "EditPaste", "EditCut"}) bar.enable(QString::fromLatin1(item));
}

void templateIconCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (picture && !picture->isNull()) p.drawImage(0, 0, *picture);
}

void templateIconCanvas::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Backspace) {
        // Clearing does not leave the icon blank: the dialog answers EditClear with the mail icon.
        if (onCommand)
            betaStuff::guard(QStringLiteral("icon_cvs_KeyDown"), [&] { onCommand(QStringLiteral("EditClear")); });
        return;
    }
    QWidget::keyPressEvent(e);
}

void templateIconCanvas::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    if (parentWidget()) parentWidget()->update();
}

void templateIconCanvas::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    if (parentWidget()) parentWidget()->update();
}

templateImageWell::templateImageWell(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    setFixedSize(29, 29);
    setAcceptDrops(true);
}

void templateImageWell::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasImage() || e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void templateImageWell::dropEvent(QDropEvent* e) {
    const QMimeData* data = e->mimeData();
    QImage picture;
    if (data->hasImage()) {
        picture = qvariant_cast<QImage>(data->imageData());
    } else if (data->hasUrls() && !data->urls().isEmpty()) {
        const QUrl first = data->urls().first();  // only the first item counts
        if (first.isLocalFile()) {
            QImageReader reader(first.toLocalFile());
            // The format comes from the file's bytes, so a PNG file named .jpg is still read.
            reader.setDecideFormatFromContent(true);
            picture = reader.read();
        }
    }
    // An unreadable file or a link that is not a local file ends here: the drop is not accepted
    // and the icon stays.
    if (picture.isNull()) return;
    e->acceptProposedAction();
    if (dropped) betaStuff::guard(QStringLiteral("ImageWell1_DropObject"), [&] { dropped(picture); });
}

void templateImageWell::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && pressed) betaStuff::guard(QStringLiteral("ImageWell1_MouseDown"), pressed);
    QFrame::mousePressEvent(e);
}

// ---------------------------------------------------------------- the dialog

WindowEditTemplate::WindowEditTemplate(editorServices& services, QWidget* parent)
    : QDialog(parent), services_(services) {
    setWindowTitle(QStringLiteral("Edit Template"));
    setModal(true);
    OK_but = new QPushButton("OK", this);
    Cancel_but = new QPushButton("Cancel", this);
    OK_but->setMinimumWidth(69);
    Cancel_but->setMinimumWidth(69);
    // A push button in a dialog is auto-default and would answer Enter while it has the focus;
    // that is left to OK.
    Cancel_but->setAutoDefault(false);
    name = new editFieldUndoableKeyChecker(services.desktop, services.clock, this);
    name->init(true, forbiddenNameCharacters);
    name->setMinimumWidth(177);
    ImageWell1 = new templateImageWell(this);
    icon_cvs = new templateIconCanvas(ImageWell1);
    icon_cvs->move(6, 6);
    // The canvas keeps no copy: whoever assigns thePic must also call icon_cvs->update() for it to
    // show.
    icon_cvs->picture = &thePic;
    text = new editFieldUndoableTextEdit(services.desktop, services.clock, this);
    text->setAcceptRichText(false);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setMinimumSize(239, 126);
    dests_lb = new controls::destsListBox(this);
    dests_lb->setMinimumSize(146, 126);
    dests_lb->setMaximumWidth(146);
    group_pop = new QComboBox(this);
    group_pop->setMinimumWidth(118);
    QFont f = group_pop->font();
    f.setPixelSize(12);
    group_pop->setFont(f);
    Canvas1 = new QLabel(this);
    Canvas1->setPixmap(QPixmap::fromImage(editorServices::groupsPicture()));
    Canvas1->setFixedSize(16, 16);
    PushButton1 = new QPushButton("Capture Icon From Screen", this);
    PushButton1->setMinimumWidth(183);
    PushButton1->setAutoDefault(false);
    platform::nameControls({{OK_but, "OK_but"},
                            {Cancel_but, "Cancel_but"},
                            {name, "name", QStringLiteral("Name")},
                            {ImageWell1, "ImageWell1", QStringLiteral("Icon well")},
                            {icon_cvs, "icon_cvs", QStringLiteral("Icon")},
                            {text, "text", QStringLiteral("Text")},
                            {dests_lb, "dests_lb", QStringLiteral("Recipients")},
                            {group_pop, "group_pop", QStringLiteral("Groups")},
                            {PushButton1, "PushButton1"}});
    auto label = [this](const QString& t) {
        auto* l = new QLabel(t, this);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setMinimumWidth(44);
        return l;
    };
    auto* textLabel = label("Text:");
    textLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);

    auto* grid = new QGridLayout;
    grid->addWidget(label("Name:"), 0, 0);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(name, 1);
    nameRow->addWidget(label("Icon:"));
    nameRow->addWidget(ImageWell1);
    grid->addLayout(nameRow, 0, 1);
    auto* groupRow = new QHBoxLayout;
    groupRow->addWidget(Canvas1);
    groupRow->addWidget(group_pop, 1);
    grid->addLayout(groupRow, 0, 2);
    grid->addWidget(textLabel, 1, 0);
    grid->addWidget(text, 1, 1);
    grid->addWidget(dests_lb, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addSpacing(50);
    buttons->addWidget(PushButton1);
    buttons->addStretch(1);
    buttons->addWidget(Cancel_but);
    buttons->addWidget(OK_but);
    auto* v = new QVBoxLayout(this);
    v->addLayout(grid, 1);
    v->addLayout(buttons);
    setMinimumSize(64, 64);
    resize(490, 246);

    // Made before the group menu is connected, because groupChanged uses it as soon as init fills
    // the menu.
    destsHandler = services.makeDestsChooser(*dests_lb, destsListOptions{false, false});
    destsHandler->changed = [this] { destsChanged(); };
    QObject::connect(dests_lb, &controls::destsListBox::doSelectAll, this,
                     betaStuff::guarded("chooseAll", [this] { destsHandler->chooseAll(); }));

    icon_cvs->onCommand = [this](const QString& item) {
        if (item == QLatin1String("EditPaste")) doEditPaste();
        else if (item == QLatin1String("EditCopy")) doEditCopy();
        else if (item == QLatin1String("EditCut")) {
            // Copy comes first, since clearing replaces thePic.
            doEditCopy();
            doEditClear();
        } else if (item == QLatin1String("EditClear")) doEditClear();
        else return false;
        return true;
    };
    ImageWell1->dropped = [this](const QImage& picture) { setPicture(picture); };
    ImageWell1->pressed = [this] {
        if (thePic.isNull()) {
            icon_cvs->setFocus(Qt::MouseFocusReason);
            return;
        }
        // exec returns when the drag is over. One that lasted under 60 ticks counts as a click and
        // gives the icon the focus.
        const int64_t started = services_.clock.ticks();
        auto* drag = new QDrag(ImageWell1);
        auto* data = new QMimeData;
        data->setImageData(thePic);
        drag->setMimeData(data);
        drag->setPixmap(QPixmap::fromImage(thePic));
        drag->exec(Qt::CopyAction);
        if (services_.clock.ticks() - started < 60) icon_cvs->setFocus(Qt::MouseFocusReason);
    };

    QObject::connect(name, &QLineEdit::textChanged, this,
                     betaStuff::guarded("buttonEnabled", [this] { buttonEnabled(); }));
    QObject::connect(text, &QTextEdit::textChanged, this,
                     betaStuff::guarded("buttonEnabled", [this] { buttonEnabled(); }));
    QObject::connect(group_pop, &QComboBox::currentIndexChanged, this,
                     betaStuff::guarded("groupChanged", [this] { groupChanged(); }));
    // activated also comes when the user picks the entry already current, which
    // currentIndexChanged does not report; so picking "No Group" again still clears the
    // recipients.
    QObject::connect(group_pop, &QComboBox::activated, this,
                     betaStuff::guarded("groupChanged", [this] { groupChanged(); }));
    QObject::connect(PushButton1, &QPushButton::clicked, this,
                     betaStuff::guarded("capture", [this] { PushButton1_Action(); }));
    QObject::connect(OK_but, &QPushButton::clicked, this, betaStuff::guarded("okPressed", [this] { okPressed(); }));
    QObject::connect(Cancel_but, &QPushButton::clicked, this, betaStuff::guarded("reject", [this] { reject(); }));
}

WindowEditTemplate::~WindowEditTemplate() {
    // The function holds this dialog, and the chooser's own teardown must not reach it any more.
    if (destsHandler) destsHandler->changed = nullptr;
}

void WindowEditTemplate::init(const QString& nameText, const KVtemplate& record, WindowPreferencesOrdered* editor,
                              doneFn done) {
    record_ = record;
    done_ = std::move(done);
    name->setText(nameText);
    name->setSelection(0, int(nameText.size()));
    text->setText(record.body);
    thePic = record.picture;
    icon_cvs->update();

    QStringList groupNames;
    if (services_.groups) {
        for (int i = 0; i < services_.groups->len(); ++i) groupNames << services_.groups->nthKey(i);
    }
    groupNames.sort(Qt::CaseInsensitive);
    group_pop->clear();
    group_pop->addItems(QStringList{QStringLiteral("No Group"), QStringLiteral("All")} + groupNames);
    int chosen = 0;
    // With groups friends and Work the entries are No Group 0, All 1, friends 2 and Work 3, so a
    // record with the group "Friends" chooses 2. A group that no longer exists falls back to 0,
    // and OK then stores none.
    for (int i = 0; i < group_pop->count(); ++i)
        if (group_pop->itemText(i).compare(record.group, Qt::CaseInsensitive) == 0) chosen = i;
    group_pop->setCurrentIndex(chosen);
    // Comes after the group, because choosing one clears the recipients. In a record with both,
    // choosing the rows sets the menu back to No Group; an empty list is skipped to spare the
    // group that reset.
    if (!record.destinations.isEmpty()) destsHandler->setCurrentSelections(record.destinations);

    parentEditor = editor;
    originalName = nameText;
    // Not left to textChanged, which an empty name set in an empty field does not raise.
    buttonEnabled();
    show();
    name->setFocus();
}

void WindowEditTemplate::buttonEnabled() {
    // "_" is the store's order key: no template can bear that name
    const bool on = !name->text().isEmpty() && name->text() != QStringLiteral("_");
    OK_but->setEnabled(on);
    OK_but->setDefault(on);
}

// Takes the top left corner without scaling and pads with white: a 48 by 10 picture gives rows 0
// to 9, and rows 10 to 15 stay white. A 16 by 16 picture passes unchanged and a null one stays
// null.
QImage WindowEditTemplate::cropIcon(const QImage& source) {
    if (source.isNull()) return {};
    if (source.width() == 16 && source.height() == 16) return source;
    const QImage pixels = source.convertToFormat(QImage::Format_ARGB32);
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::white);
    for (int y = 0; y < 16 && y < pixels.height(); ++y)
        for (int x = 0; x < 16 && x < pixels.width(); ++x) icon.setPixel(x, y, pixels.pixel(x, y));
    return icon;
}

QString WindowEditTemplate::storedBody(const QString& typed) {
    QString body = typed;
    // A colon at the end of a line gets a space after it: "To:\rCc:" becomes "To: \rCc: ". Only \r
    // counts as a line end here.
    body.replace(QStringLiteral(":\r"), QStringLiteral(": \r"));
    if (body.endsWith(QLatin1Char(':'))) body += QLatin1Char(' ');
    return body;
}

void WindowEditTemplate::setPicture(const QImage& picture) {
    thePic = cropIcon(picture);
    icon_cvs->update();
}

void WindowEditTemplate::doEditClear() { setPicture(services_.iconMail()); }

void WindowEditTemplate::doEditCopy() {
    if (!thePic.isNull()) QApplication::clipboard()->setImage(thePic);
}

void WindowEditTemplate::doEditPaste() {
    const QImage picture = QApplication::clipboard()->image();
    if (!picture.isNull()) setPicture(picture);
}

void WindowEditTemplate::groupChanged() {
    // Clearing the rows reports a change, and destsChanged would then put the menu back to No
    // Group; settingGroups holds it off, so the chosen group stays.
    settingGroups = true;
    if (!settingDests) destsHandler->clearAllSelections();
    settingGroups = false;
}

void WindowEditTemplate::destsChanged() {
    // The mirror case: going to entry 0 raises groupChanged, which would clear the rows just
    // chosen if settingDests did not stop it.
    settingDests = true;
    if (!settingGroups) group_pop->setCurrentIndex(0);
    settingDests = false;
}

void WindowEditTemplate::PushButton1_Action() {
    if (grab_) return;
    grab_ = new WindowGrabIcon(services_, this);
    grab_->start([this](bool abort, const QImage& pic) {
        // An aborted capture keeps the present icon; a finished one goes in as it comes, without
        // cropIcon.
        if (!abort) {
            thePic = pic;
            icon_cvs->update();
        }
    });
}

void WindowEditTemplate::okPressed() {
    if (!OK_but->isEnabled()) return;
    const QString typed = name->text();
    // A name left as it was, or changed only in letter case, would find its own row, so the search
    // is skipped. A new template starts from an empty name, so whatever is typed gets searched
    // for.
    if (typed.compare(originalName, Qt::CaseInsensitive) != 0 && parentEditor && parentEditor->nameExists(typed)) {
        services_.desktop.systemAlert(1, QStringLiteral("There is already a template with that name!"), QString());
        return;
    }
    // Set before accept(), which runs done(), where it is read.
    ok = true;
    accept();
}

void WindowEditTemplate::done(int r) {
    // OK, Cancel and closing the window all end here; the flag keeps the callback to a single
    // call.
    if (ended_) return;
    ended_ = true;
    if (grab_) grab_->close();
    QDialog::done(r);
    QString newName;
    if (ok) {
        newName = name->text();
        record_.body = storedBody(text->text());
        // Entry 0 is no group's name and is stored as an empty one.
        record_.group = group_pop->currentIndex() > 0 ? group_pop->currentText() : QString();
        record_.destinations = destsHandler->getCurrentSelections();
        record_.picture = thePic;
    }
    // Only after the names are read, as the chooser lets go of the destination list here.
    destsHandler->cleanup();
    auto callback = std::move(done_);
    // Deletion waits for the event loop, so record_ is still there for the callback. After a
    // cancel the callback gets false, an empty name and the record as init took it.
    deleteLater();
    if (callback) betaStuff::guard(QStringLiteral("EditTemplateW:init"), [&] { callback(ok, newName, record_); });
}

}  // namespace editors
