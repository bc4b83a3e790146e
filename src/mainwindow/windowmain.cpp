/*
 * Builds the main window's controls on a form of fixed design size, wires their events and passes
 * much of the work to a reading pane, a compose area, a recipients object and folder menus. The
 * constructor runs buildForm first, since what follows uses the controls made there. Mouse, key
 * and focus events come in through eventFilter, which decides what the watched control still sees.
 * A change of selection goes to cmdOpenClose, a splitter move is worked out on form rectangles
 * before the controls are placed, and showFolder keeps the list, folder caption, delete button and
 * menus in step.
 */
#include "mainwindow/windowmain.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QMimeData>
#include <QFrame>
#include <QHeaderView>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

#include "desk/attention.h"
#include "controls/datetimearrows.h"
#include "controls/selectalllists.h"
#include "controls/typeahead.h"
#include "editing/editfieldundoabletextedit.h"
#include "editing/speller.h"
#include "foundation/betastuff.h"
#include "lock/inactivepasswordtimer.h"
#include "mainwindow/formprogress.h"
#include "mainwindow/locklayout.h"
#include "mainwindow/mainlayout.h"
#include "mainwindow/mainservices.h"
#include "mainwindow/messagelist.h"
#include "mainwindow/splittermoves.h"
#include "menus/bevelpopup.h"
#include "platform/alerts.h"
#include "platform/clock.h"

namespace mainwindow {

namespace {

// A plain drawing surface that erases its background.
QWidget* canvas(QWidget* parent) {
    auto* w = new QWidget(parent);
    // Without this a plain QWidget paints no background of its own and its parent shows through.
    w->setAutoFillBackground(true);
    w->setFocusPolicy(Qt::NoFocus);
    return w;
}

QToolButton* bevelButton(const QString& caption, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(caption);
    // A click on the button leaves the focus where it was, so the list or a text field goes on
    // receiving the keys.
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

QPushButton* pushButton(const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    // Qt turns autoDefault on for push buttons inside a dialog, where Return would then press one.
    // Clearing both flags keeps Return from doing so here.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

bevelPopUp* popUp(const QString& caption, QWidget* parent) {
    auto* b = new bevelPopUp(parent);
    b->setFocusPolicy(Qt::NoFocus);
    // An empty caption is not passed on, so the control keeps the caption it starts with.
    if (!caption.isEmpty()) b->setCaption(caption);
    return b;
}

}  // namespace

// Keyed by object name. place looks each control up here, so a control that is renamed there must
// be renamed in this table too, or it loses its spoken name.
const QHash<QString, QString>& WindowMain::spokenNames() {
    // What a screen reader says for the controls whose caption doesn't say
    // what they are (or that have none); the others speak their caption.
    static const QHash<QString, QString> names{{"message_lb", "Messages"},
                                               {"inBox", "Message"},
                                               {"icons", "Templates"},
                                               {"outBox", "New Message"},
                                               {"dests_lb", "Recipients"},
                                               {"groups_bvb", "Groups"},
                                               {"folders_bvb", "Folder"},
                                               {"arrows", "Previous or Next Message"},
                                               {"attach_well_mac", "Attachments to Drag"},
                                               {"scanning", "Looking for Users"},
                                               {"transferProgressBar", "Transfer Progress"},
                                               {"messageCount_txt", "Message Count"},
                                               {"delay_bvb", "Remind Me"},
                                               {"attachments_bvb", "Attachments"},
                                               {"destGuessField", "Recipient Typed"},
                                               {"priority_bvb", "Priority"},
                                               {"transferProgressCaption", "Transfer"}};
    return names;
}

WindowMain::WindowMain(windowMainServices services) : services_(std::move(services)) {
    storeAtOnce = true;
    setWindowTitle(QStringLiteral("Kavimo"));
    setMinimumSize(mainLayout::formWidth, mainLayout::formHeight);
    setMaximumSize(32000, 32000);
    resize(mainLayout::formWidth, mainLayout::formHeight);
    // Has to come before the lines below: message_lb_, compose_ and folders_ are null until it has
    // run.
    buildForm();
    message_lb_->setPictures(services_.listPictures);
    message_lb_->initialize(&services_.app, messageCount_txt_);
    // eventFilter uses pane_ without a null test, so it must exist before the event loop delivers
    // a mouse event to the reading pane's viewport.
    pane_ = std::make_unique<readingPane>(
        *message_lb_, *inBox_, services_.desktop,
        [this](const QString& messageID, QString& text, platform::LocalDays& days) {
            // The LocalDays object belongs to the pane, which clears it when the rows jump.
            // Handing it on lets a run of neighbouring rows share it.
            return messageText(messageID, text, &days);
        },
        [this] { return services_.app.myName(); });
    wellSetup();
    compose_->setup();
    folders_->setup();
    setAcceptDrops(true);
    compose_->cmdClearOutbox();
}

void WindowMain::wellSetup() {
    // With no hook, or no handler from it, attach_well_ stays null, which the drag and drop code
    // tests for. The frame and canvas from buildForm then remain in the layout, hidden.
    if (!services_.hooks.well) return;
    attach_well_ = services_.hooks.well->makeHandler(*this, attach_well_mac_, attach_well_pic_);
    if (!attach_well_) return;
    // The hosted well places itself: the window's layout leaves it alone.
    layout_->removeWidget(attach_well_mac_);
    layout_->removeWidget(attach_well_pic_);
    attach_well_->setVisible(false);
}

void WindowMain::attachmentsAdd(const QStringList& items) { compose_->attachmentsAdd(items); }

bool WindowMain::takesDrop(const QMimeData* data) const {
    // Refuses the compose area's own drags, known by their format, and anything dropped while the
    // well is dragging out, so that the window does not take its own items for new ones.
    return data && !data->hasFormat(QLatin1String(composeArea::ownDragFormat)) &&
           (data->hasUrls() || data->hasText()) && !(attach_well_ && attach_well_->doingDrag());
}

void WindowMain::dragEnterEvent(QDragEnterEvent* e) {
    if (takesDrop(e->mimeData())) e->acceptProposedAction();
    else e->ignore();
}

void WindowMain::dropEvent(QDropEvent* e) {
    // Tested again at the drop, since the well's drag state may have changed after the drag
    // entered the window.
    if (!takesDrop(e->mimeData())) {
        e->ignore();
        return;
    }
    doDropObjectEvent(*e->mimeData(), e->position().toPoint());
    e->acceptProposedAction();
}

bool WindowMain::attach_well_mac_MouseDown() {
    if (!attach_well_) return false;
    attach_well_->doAttachmentDrag();
    return true;
}

void WindowMain::attach_well_pic_GotFocus() { services_.app.resetInactivity(); }

WindowMain::~WindowMain() = default;

// Enters a control in the window's tables and layout: object name, spoken name, font, form
// rectangle with the edges it is locked to, and tab index. The rectangle is in the coordinates of
// the form size given to layout_, not of the present window. A fontPt of 0 keeps the widget's own
// font. Lookups by name, as in applySplitterMove and controlRect, depend on the entry made in
// controls_, so a name must be given to one control alone; a second use would replace the first.
template <class W>
W* WindowMain::place(const QString& name, W* w, QRect form, int locks, int tab, int fontPt) {
    w->setObjectName(name);
    if (const auto spoken = spokenNames().constFind(name); spoken != spokenNames().constEnd())
        w->setAccessibleName(*spoken);
    controls_.insert(name, w);
    if (fontPt > 0) {
        QFont f = w->font();
        f.setPointSize(fontPt);
        f.setBold(false);
        f.setItalic(false);
        f.setUnderline(false);
        w->setFont(f);
    }
    layout_->addControl(w, form, locks);
    tabIndex_.insert(name, tab);
    return w;
}

// Makes the controls first, then the toolbar row, the keyboard order, the connections and event
// filters, and last the collaborators, which take pointers and references to controls that must
// already exist. The number after the locks in a place call is the tab index, and it decides the
// keyboard order regardless of the order of creation.
void WindowMain::buildForm() {
    layout_ = new LockLayout(QSize(mainLayout::formWidth, mainLayout::formHeight), this);
    constexpr int L = lockLeft, T = lockTop, R = lockRight, B = lockBottom;

    // 1 to 10: the list, the reading pane and the compose area.
    message_lb_ = place("message_lb", new messageList(this), {20, 38, 660, 88}, L | T | R, 0, 12);
    // Captions and widths are matched by position, 11 of each. Subject is column 4 and Date column
    // 5, numbers that readingPane::rowSubject and makeNewWindowState use directly, so inserting a
    // column means changing them as well. Folder starts at width 0, like the last four columns.
    message_lb_->setHeadingCaptions({" ", " ", "Folder", "Who", "Subject", "Date", " ", "", "", "", ""});
    message_lb_->setColumnWidthsText(
        QStringLiteral("18,23,0,120,*,%1,18,0,0,0,0").arg(message_lb_->dateColumnMinimum()));
    // Keeps the user from dragging the Folder column open or shut, since showFolder decides
    // whether it is visible.
    message_lb_->setColumnResizable(2, false);
    message_lb_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    message_lb_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    message_lb_->setFocusPolicy(Qt::StrongFocus);
    // Tab leaves the list for the next control rather than walking its cells.
    message_lb_->setTabKeyNavigation(false);

    inBox_ = place("inBox", new editFieldUndoableTextEdit(services_.desktop, services_.clock, this),
                   {20, 138, 660, 113}, L | T | R | B, 1, 12);
    inBox_->setReadOnly(true);
    // Set after setReadOnly, which picks interaction flags of its own. Selection by keyboard has
    // to be added explicitly for a read-only text.
    inBox_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    inBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    inBox_->setTabChangesFocus(true);
    inBox_->setFocusPolicy(Qt::StrongFocus);
    {
        // The pane draws its text black and its header in the header style's
        // colour (blue by default): it keeps its own light ground so that both
        // stay readable under a dark desktop palette.
        QPalette light = inBox_->palette();
        // The three groups are set alike, so the ground does not turn dark when the window loses
        // the focus or the pane is disabled.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            light.setColor(group, QPalette::Base, Qt::white);
            light.setColor(group, QPalette::Text, Qt::black);
        }
        inBox_->setPalette(light);
    }

    // The strip is needed this early because its widget takes a place in the layout. The local
    // pointer owns it until it is moved into compose_ at the end of this method.
    std::unique_ptr<templateStrip> strip =
        composeArea::makeStrip(services_.hooks, services_.desktop, services_.clock, this);
    icons_ = place("icons", strip->widget(), {20, 263, 491, 24}, L | R | B, 2, 0);
    icons_->setFocusPolicy(Qt::StrongFocus);
    outBox_ = place("outBox", new speller(services_.spellerStuff, services_.desktop, services_.clock, this),
                    {20, 287, 491, 101}, L | R | B, 3, 12);
    outBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next control instead of putting a tab character into the message.
    outBox_->setTabChangesFocus(true);
    outBox_->autoSpelling = false;
    dests_lb_ = place("dests_lb", new controls::destsListBox(this), {525, 290, 155, 98}, R | B, 4, 12);
    send_but_ = place("send_but", pushButton("Send", this), {615, 400, 65, 20}, R | B, 5, 12);
    alert_but_ = place("alert_but", pushButton("Flick", this), {540, 400, 65, 20}, R | B, 6, 12);
    to_bvb_ = place("to_bvb", popUp("to", this), {525, 263, 35, 24}, R | B, 7, 12);
    clear_but_ = place("clear_but", pushButton("Clear", this), {465, 400, 65, 20}, R | B, 8, 12);
    groups_bvb_ = place("groups_bvb", popUp("", this), {563, 263, 117, 24}, R | B, 9, 12);

    // 11 to 18: the folder button and the toolbar.
    folders_bvb_ = place("folders_bvb", popUp("", this), {20, 15, 133, 24}, 0, 10, 12);
    transfer_bvb_ = place("transfer_bvb", popUp("Move", this), {161, 15, 50, 18}, 0, 11, 11);
    status_bvb_ = place("status_bvb", popUp("Status", this), {216, 15, 50, 18}, 0, 12, 11);
    reply_but_ = place("reply_but", bevelButton("Reply", this), {271, 15, 40, 18}, 0, 13, 11);
    forward_but_ = place("forward_but", bevelButton("Fwd", this), {316, 15, 40, 18}, 0, 14, 11);
    print_but_ = place("print_but", bevelButton("Print", this), {362, 15, 40, 18}, 0, 15, 11);
    delete_but_ = place("delete_but", bevelButton("Delete", this), {407, 15, 40, 18}, 0, 16, 11);
    find_but_ = place("find_but", bevelButton("Find", this), {452, 15, 40, 18}, 0, 17, 11);

    // 19 to 27: arrows, attachment well, activity, flasher, timer, separator, count.
    arrows_ = place("arrows", new controls::upDownArrows(this), {3, 36, 16, 32}, 0, 0, 0);
    arrows_->setFocusPolicy(Qt::NoFocus);
    // The hook may bring its own widgets for the well. Without it a plain frame and canvas take
    // the same names and places, so the code that follows needs no separate case.
    attach_well_mac_ =
        place("attach_well_mac", services_.hooks.well ? services_.hooks.well->makeWell(this) : new QFrame(this),
              {624, 5, 56, 28}, T | R, 20, 0);
    attach_well_mac_->setFrameShape(QFrame::StyledPanel);
    attach_well_mac_->hide();
    attach_well_pic_ =
        place("attach_well_pic", services_.hooks.well ? services_.hooks.well->makeCanvas(this) : canvas(this),
              {630, 6, 16, 20}, 0, 0, 0);
    attach_well_pic_->hide();
    scanning_ = place("scanning", new QProgressBar(this), {679, 5, 16, 16}, R, 21, 0);
    // Equal bounds turn the bar into a busy indicator that shows activity without a percentage.
    scanning_->setRange(0, 0);
    scanning_->setTextVisible(false);
    scanning_->hide();
    transferProgressBar_ = place("transferProgressBar", new QProgressBar(this), {20, 405, 339, 10}, L | R | B, 22, 0);
    transferProgressBar_->setRange(0, 100);
    transferProgressBar_->setValue(0);
    transferProgressBar_->setTextVisible(false);
    transferProgressBar_->hide();
    flasherPic_ = place("flasherPic", new QLabel(this), {5, 17, 11, 14}, L | T, 23, 0);
    flasherPic_->setFocusPolicy(Qt::NoFocus);
    // The timer is not a widget, so it has no entry in controls_ and no place in the layout. It
    // stays idle until the pointer enters the delete button.
    delCaption_timer_ = services_.clock.createTimer();
    tabIndex_.insert("delCaption_timer", -1);
    winMenuSeparator_ = place("winMenuSeparator", new QFrame(this), {-4, -1, 735, 4}, L | R, 25, 0);
    winMenuSeparator_->setFrameShape(QFrame::HLine);
    winMenuSeparator_->hide();
    winMenuSeparator_->setEnabled(false);
    // The count takes the height from the window's top to the list, so a
    // count wider than the room left by the toolbar wraps onto two lines.
    messageCount_txt_ = place("messageCount_txt", new QLabel(this), {516, 4, 162, 33}, L | R, 27, 10);
    messageCount_txt_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    messageCount_txt_->setWordWrap(true);

    // 28 to 35: compose area's bottom row, splitters, hint, progress caption.
    delay_bvb_ = place("delay_bvb",
                       new controls::reminderBevel(services_.clock, services_.menuBackend, services_.reminderPictures,
                                                   services_.reminderDialog, this),
                       {371, 398, 36, 22}, R | B, 28, 12);
    delay_bvb_->setFocusPolicy(Qt::NoFocus);
    attachments_bvb_ = place("attachments_bvb", popUp("", this), {410, 398, 36, 22}, R | B, 29, 12);
    v_div_ = place("v_div", new controls::divider(services_.dividerPictures, this), {515, 263, 7, 125}, R | B, 30, 0);
    destGuessField_ = place("destGuessField", new controls::typeAhead(this), {527, 251, 153, 11}, R | B, 31, 0);
    destGuessField_->setFocusPolicy(Qt::NoFocus);
    h_div_bottom_ = place("h_div_bottom", new controls::divider(services_.dividerPictures, this), {20, 254, 660, 7},
                          L | R | B, 32, 0);
    transferProgressCaption_ = place("transferProgressCaption", new QLabel(this), {20, 415, 339, 15}, L | R | B, 33, 9);
    h_div_top_ =
        place("h_div_top", new controls::divider(services_.dividerPictures, this), {20, 129, 660, 7}, L | T | R, 34, 0);
    priority_bvb_ = place("priority_bvb", bevelButton("P", this), {332, 399, 36, 22}, R | B, 35, 12);
    // The menu opens on the press itself. It is created empty here, and the button stays hidden
    // for now.
    priority_bvb_->setPopupMode(QToolButton::InstantPopup);
    priority_bvb_->setMenu(new QMenu(priority_bvb_));
    priority_bvb_->hide();

    for (QWidget* w :
         {static_cast<QWidget*>(v_div_), static_cast<QWidget*>(h_div_bottom_), static_cast<QWidget*>(h_div_top_)})
        w->setFocusPolicy(Qt::NoFocus);

    // The toolbar's help texts (the delete button's follows its caption).
    transfer_bvb_->setToolTip(QStringLiteral("Transfer selected messages to new folder"));
    status_bvb_->setToolTip(QStringLiteral("Select status for selected messages"));
    reply_but_->setToolTip(QStringLiteral("Reply to selected message"));
    forward_but_->setToolTip(QStringLiteral("Forward selected message"));
    print_but_->setToolTip(QStringLiteral("Print selected messages"));
    find_but_->setToolTip(QStringLiteral("Open Find Window"));

    // The toolbar's buttons grow to fit their captions, keeping order and gaps.
    layout_->setGrowingRow(
        {folders_bvb_, transfer_bvb_, status_bvb_, reply_but_, forward_but_, print_but_, delete_but_, find_but_});
    // The count begins at x 516, 24 past the Find button's right edge at 492, so it is tied to the
    // row that may grow towards it.
    layout_->setRowFollower(messageCount_txt_);

    // Keyboard order by tab index among the controls that take the focus.
    std::vector<std::pair<int, QWidget*>> order;
    // Names without a control give null and are skipped, as are controls that Tab cannot reach.
    // That is why arrows can share index 0 with the message list without disturbing the order.
    for (const QString& name : mainLayout::controlNames())
        if (QWidget* w = controls_.value(name); w && w->focusPolicy() & Qt::TabFocus)
            order.push_back({tabIndex_.value(name), w});
    // Stable, so controls with equal indexes keep the order of controlNames.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Each call puts the second widget straight after the first, so the chain has to be built from
    // the front, pair by pair.
    for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1].second, order[i].second);

    // Splitters.
    connect(v_div_, &controls::divider::opened, this,
            betaStuff::guarded("WindowMain.v_div_open", [this] { v_div_open(); }));
    connect(h_div_bottom_, &controls::divider::opened, this,
            betaStuff::guarded("WindowMain.h_div_bottom_open", [this] { h_div_bottom_open(); }));
    connect(h_div_top_, &controls::divider::opened, this,
            betaStuff::guarded("WindowMain.h_div_top_open", [this] { h_div_top_open(); }));
    // The splitter reports a distance and moves nothing beside it by itself: the doMove handlers
    // shift and resize the neighbouring controls, the splitter included, through
    // applySplitterMove.
    connect(v_div_, &controls::divider::doMove, this,
            betaStuff::guarded("WindowMain.v_div_doMove", [this](int delta) { v_div_doMove(delta); }));
    connect(h_div_bottom_, &controls::divider::doMove, this,
            betaStuff::guarded("WindowMain.h_div_bottom_doMove", [this](int delta) { h_div_bottom_doMove(delta); }));
    connect(h_div_top_, &controls::divider::doMove, this,
            betaStuff::guarded("WindowMain.h_div_top_doMove", [this](int delta) { h_div_top_doMove(delta); }));
    connect(v_div_, &controls::divider::dragFinished, this,
            betaStuff::guarded("WindowMain.v_div_dragFinished", [this] { v_div_dragFinished(); }));
    connect(h_div_bottom_, &controls::divider::dragFinished, this,
            betaStuff::guarded("WindowMain.h_div_bottom_dragFinished", [this] { h_div_bottom_dragFinished(); }));
    connect(h_div_top_, &controls::divider::dragFinished, this,
            betaStuff::guarded("WindowMain.h_div_top_dragFinished", [this] { h_div_top_dragFinished(); }));
    // The list's and the toolbar's events.
    message_lb_->horizontalHeader()->viewport()->installEventFilter(this);
    message_lb_->installEventFilter(this);
    // Key and focus events go to the text field itself, while mouse events go to its viewport, so
    // both are watched.
    inBox_->viewport()->installEventFilter(this);
    // Without tracking, Qt sends moves while a button is held and not otherwise, and the pointer
    // would not turn into a hand over a link.
    inBox_->viewport()->setMouseTracking(true);
    inBox_->installEventFilter(this);
    delete_but_->installEventFilter(this);
    connect(message_lb_->horizontalHeader(), &QHeaderView::sectionClicked, this,
            betaStuff::guarded("WindowMain.sectionClicked", [this](int column) { message_lb_HeaderPressed(column); }));
    // The connection is to the selection model the list has now. Setting another model on the list
    // would bring a new selection model, and changes in it would not reach message_lb_Change.
    connect(message_lb_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            betaStuff::guarded("WindowMain.message_lb_Change", [this] { message_lb_Change(); }));
    connect(message_lb_, &QWidget::customContextMenuRequested, this,
            betaStuff::guarded("WindowMain.message_lb_", [this](const QPoint& at) {
                // The menu has to live until the action has been handled, because it owns the
                // action that exec returns. exec gives null when the menu is dismissed without a
                // choice.
                auto menu = message_lb_ConstructContextualMenu();
                if (QAction* chosen = menu->exec(message_lb_->viewport()->mapToGlobal(at)))
                    message_lb_ContextualMenuAction(chosen);
            }));
    message_lb_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(reply_but_, &QToolButton::clicked, this, betaStuff::guarded("WindowMain.cmdReply", [this] { cmdReply(); }));
    connect(forward_but_, &QToolButton::clicked, this,
            betaStuff::guarded("WindowMain.cmdForward", [this] { cmdForward(); }));
    connect(print_but_, &QToolButton::clicked, this, betaStuff::guarded("WindowMain.cmdPrint", [this] { cmdPrint(); }));
    connect(delete_but_, &QToolButton::clicked, this,
            betaStuff::guarded("WindowMain.cmdDelete", [this] { cmdDelete(); }));
    connect(find_but_, &QToolButton::clicked, this, betaStuff::guarded("WindowMain.cmdFind", [this] { cmdFind(); }));
    connect(arrows_, &controls::upDownArrows::down, this,
            betaStuff::guarded("WindowMain.arrows_Down", [this] { arrows_Down(); }));
    connect(arrows_, &controls::upDownArrows::up, this,
            betaStuff::guarded("WindowMain.arrows_Up", [this] { arrows_Up(); }));
    delCaption_timer_->setHandler([this] { delCaption_timer_Action(); });

    // The controls get their places before the splitters are opened.
    settleLayout();
    // Opened after the connections above, so that the opened handlers are in place to set the
    // neighbours and their minimum sizes.
    v_div_->open();
    h_div_bottom_->open();
    h_div_top_->open();

    // The collaborators over the controls just made.
    recipients_ =
        std::make_unique<windowRecipients>(windowRecipients::fields{to_bvb_, groups_bvb_, dests_lb_, destGuessField_});
    // Filled by position, so the values must stay in the order of composeArea::window's fields.
    // recipients_ is dereferenced here and therefore has to be made first.
    composeArea::window host{*this,
                             services_.desktop,
                             services_.clock,
                             services_.app,
                             services_.menuBackend,
                             services_.hooks,
                             *recipients_,
                             *message_lb_,
                             icons_,
                             {message_lb_, inBox_},
                             [this] { doFind(QString(), -1); },
                             [this](const QMimeData& drag, QPoint at) {
                                 // Uses the same test and the same handler as dropEvent, so a drop
                                 // passed on by the compose area is treated like one on the
                                 // window. False tells the caller that the drag was not taken.
                                 if (!takesDrop(&drag)) return false;
                                 doDropObjectEvent(drag, at);
                                 return true;
                             },
                             [this] { return lastTabFromInbox_; }};
    compose_ = std::make_unique<composeArea>(
        std::move(host),
        composeArea::fields{outBox_, send_but_, alert_but_, clear_but_, delay_bvb_, attachments_bvb_, priority_bvb_},
        std::move(strip));
    folders_ = std::make_unique<folderMenus>(
        folderMenus::window{*this, *this, services_.desktop, services_.clock, services_.app, services_.menuBackend,
                            services_.bar, *message_lb_, services_.hooks.folder},
        folderMenus::popUps{folders_bvb_, transfer_bvb_, status_bvb_});
}

void WindowMain::v_div_open() {
    // The control before the splitter goes into smallC and the one after it into bigC, each with
    // its minimum size. Here that means left and right, with widths; for the two horizontal
    // splitters it means above and below, with heights.
    v_div_->smallC = outBox_;
    v_div_->smallMin = 150;
    v_div_->bigC = dests_lb_;
    v_div_->bigMin = 100;
}

void WindowMain::h_div_bottom_open() {
    h_div_bottom_->smallC = inBox_;
    h_div_bottom_->smallMin = mainLayout::paneMinimum;
    h_div_bottom_->bigC = outBox_;
    h_div_bottom_->bigMin = 100;
}

void WindowMain::h_div_top_open() {
    h_div_top_->smallC = message_lb_;
    // Room for four lines of the list's font plus 2 each, and 4 more: a font 15 high gives (15 +
    // 2) * 4 + 4 = 72. The value is taken when the splitter opens, so a later change of font does
    // not alter it until this runs again.
    h_div_top_->smallMin = (QFontMetrics(message_lb_->font()).height() + 2) * 4 + 4;
    h_div_top_->bigC = inBox_;
    h_div_top_->bigMin = mainLayout::paneMinimum;
}

// Takes the form rectangles from the layout, lets one of the splitterMoves functions change them
// and hands them back in a single call. names must hold each control those functions touch: one
// left out would be created in the map as an empty rectangle, and the control would then be placed
// near the form's corner at a wrong size.
void WindowMain::applySplitterMove(void (*move)(splitterMoves::rects&, int), int delta) {
    // The form rectangles of the splitters' neighbours, moved as plain rectangles, then placed at once.
    static const char* const names[] = {"message_lb", "inBox",    "h_div_top", "h_div_bottom",   "v_div",     "outBox",
                                        "icons",      "dests_lb", "to_bvb",    "destGuessField", "groups_bvb"};
    splitterMoves::rects r;
    for (const char* n : names) r[QString::fromLatin1(n)] = layout_->formRect(controls_.value(QString::fromLatin1(n)));
    move(r, delta);
    std::vector<std::pair<QWidget*, QRect>> placed;
    for (const auto& [name, rect] : r) placed.emplace_back(controls_.value(name), rect);
    layout_->setFormRects(placed);
}

void WindowMain::h_div_top_doMove(int delta) { applySplitterMove(&splitterMoves::hDivTop, delta); }

void WindowMain::h_div_bottom_doMove(int delta) { applySplitterMove(&splitterMoves::hDivBottom, delta); }

void WindowMain::v_div_doMove(int delta) {
    applySplitterMove(&splitterMoves::vDiv, delta);
    // This move changes the width of groups_bvb, where the other two at most shift it, so its icon
    // is refreshed to suit.
    groups_bvb_->refreshIcon();
}

void WindowMain::makeNewWindowState() {
    // Seven lines of the list's text height plus 2, and 4 more.
    const int h = QFontMetrics(message_lb_->font()).height();
    // With a font 15 high the list should be (15 + 2) * 7 + 4 = 123 high. From the form's 88 that
    // is a delta of 35: the list grows by 35, the splitter moves down by 35, and the pane moves
    // down and shrinks by 35, from 113 to 78, so its bottom edge stays where it was.
    const int delta = (h + 2) * 7 + 4 - layout_->formRect(message_lb_).height();
    layout_->moveControl(message_lb_, 0, 0, 0, delta);
    layout_->moveControl(h_div_top_, 0, delta, 0, 0);
    layout_->moveControl(inBox_, 0, delta, 0, -delta);
    // A large font must not squeeze the reading pane below its splitter's
    // minimum: the window grows by the shortfall instead.
    if (const int shortfall = mainLayout::paneMinimum - layout_->formRect(inBox_).height(); shortfall > 0)
        resize(width(), height() + shortfall);
    // Places the controls at their new sizes now, before the folder is loaded into the list.
    settleLayout();
    // Column 5 is Date. Its direction is set before it becomes the sorted column, the same order
    // that message_lb_HeaderPressed keeps.
    message_lb_->setColumnSortDirection(5, -1);
    message_lb_->setSortedColumn(5);
    cmdLoadFolder(QStringLiteral("In"));
    // Made last, when folder and sorting are in place. Until myState exists,
    // message_lb_HeaderPressed returns without sorting.
    myState = std::make_shared<kavimoWinStateNew>(static_cast<mainStateWindow&>(*this));
}

QRect WindowMain::controlRect(const QString& name) const {
    QWidget* w = controls_.value(name);
    // A name that is not in controls_ gives null, and the caller gets an empty rectangle.
    return w ? w->geometry() : QRect();
}

void WindowMain::forceMoveDivider(const QString& name, int delta) {
    // The cast gives null both for an unknown name and for a control that is not a splitter, so
    // either one does nothing.
    if (auto* d = qobject_cast<controls::divider*>(controls_.value(name))) d->moveDivider(delta, true, true);
}

void WindowMain::settleLayout() {
    // In a frame (one that adds the menu bar) the form takes its size from
    // the frame's layout, which places it only once shown or resized: place
    // it now, so that what follows measures the frame's present size.
    if (QWidget* frame = window(); frame != this && frame->layout()) {
        // activate does nothing for a layout that counts as already activated, so it has to be
        // invalidated first.
        frame->layout()->invalidate();
        frame->layout()->activate();
    }
    // rect() is read after the frame's layout has run and so reflects the size that layout gave
    // this form.
    layout_->setGeometry(rect());
}

QString WindowMain::folderCaption() const { return folders_bvb_->getCaption(); }

// ---- toolbar

void WindowMain::setDeleteButtonCaption() {
    // True when trashOptions reads as 0 or the Trash folder is shown. toInt also gives 0 for text
    // that is not a number, so such a setting counts as 0. The folder is known by the caption of
    // folders_bvb_, which must therefore be up to date before this is called. The button's text
    // set from it is read back later, by the contextual menu and by delCaption_timer_Action.
    const bool final = services_.app.prefText(QStringLiteral("trashOptions")).toInt() == 0 ||
                       folders_bvb_->getCaption() == QLatin1String("Trash");
    delete_but_->setText(final ? QStringLiteral("Delete") : QStringLiteral("Trash"));
    delete_but_->setToolTip(final ? QStringLiteral("Delete selected messages")
                                  : QStringLiteral("Move selected messages to Trash"));
    folders_->setDeleteMenuText(final ? QStringLiteral("&Delete") : QStringLiteral("&Trash"));
}

// Runs at each tick while the pointer is over the delete button, so that pressing or releasing Alt
// changes the caption without any mouse movement. With Alt down it reads Delete, otherwise Trash.
// In the Trash folder the caption is left alone, since it reads Delete there anyway.
void WindowMain::delCaption_timer_Action() {
    if (folders_bvb_->getCaption() != QLatin1String("Trash")) {
        const bool option = services_.desktop.keyboardModifiers() & Qt::AltModifier;
        if (option && inDelButton) {
            // The present text is compared first, so a tick that changes nothing does not touch
            // the button, its help text or the menu.
            if (delete_but_->text() != QLatin1String("Delete")) {
                delete_but_->setText(QStringLiteral("Delete"));
                delete_but_->setToolTip(QStringLiteral("Delete selected messages"));
                folders_->setDeleteMenuText(QStringLiteral("&Delete"));
            }
        } else if (delete_but_->text() != QLatin1String("Trash")) {
            delete_but_->setText(QStringLiteral("Trash"));
            delete_but_->setToolTip(QStringLiteral("Move selected messages to Trash"));
            folders_->setDeleteMenuText(QStringLiteral("&Trash"));
        }
    }
    // Stops after the caption has been dealt with, not before: the first tick after the pointer
    // has left puts Trash back and then ends the timer. This is why delete_but_MouseExit does no
    // more than clear the flag.
    if (!inDelButton) delCaption_timer_->stop();
}

void WindowMain::delete_but_MouseEnter() {
    // With trashOptions at 0 the caption is Delete in every folder. Starting the timer would turn
    // it into Trash at the first tick without Alt.
    if (services_.app.prefText(QStringLiteral("trashOptions")).toInt() == 0) return;
    inDelButton = true;
    delCaption_timer_->start(100, platform::Timer::Mode::Multiple);
}

void WindowMain::delete_but_MouseExit() { inDelButton = false; }

void WindowMain::enableInBoxButtons() {
    // Transfer, status, delete and print work on any number of selected rows from one up, while
    // reply and forward need exactly one. The menus are refreshed afterwards so that they agree
    // with the buttons.
    const int n = message_lb_->selCount();
    for (QWidget* w : {static_cast<QWidget*>(transfer_bvb_), static_cast<QWidget*>(status_bvb_),
                       static_cast<QWidget*>(delete_but_), static_cast<QWidget*>(print_but_)})
        w->setEnabled(n >= 1);
    reply_but_->setEnabled(n == 1);
    forward_but_->setEnabled(n == 1);
    refreshMenuEnabling();
}

// Moves the selection one row for both the arrows control and the arrow keys in the reading pane.
// With no row selected, l is -1: a step down lands on row 0 and a step up beeps. In a list of 20
// rows a step down from row 19 gives 20 and beeps as well, leaving the selection as it was.
void WindowMain::arrowStep(int step) {
    const int l = message_lb_->listIndex();
    const int target = l + step;
    if (target < 0 || target >= message_lb_->rowCount() || (step < 0 && l < 0)) {
        services_.desktop.beep();
        return;
    }
    message_lb_->selectOnlyThisRow(target);
    message_lb_->scrollTo(message_lb_->rowsModel()->index(target, 0));
    message_lb_->updateMessageCountText();
    // The text is fetched for the selected message, so the selection has to be moved first. The
    // messages are marked as read after the pane has been given the text.
    setEditFieldWithMessageText(inBox_, message_lb_->getSelectedMessageID(), false, true, headerAtBottom_);
    cmdSetMessagesStatus(deliveryStatus::read);
}

void WindowMain::arrows_Down() { arrowStep(1); }
void WindowMain::arrows_Up() { arrowStep(-1); }

// ---- message list

bool WindowMain::message_lb_MouseDown(int, int) {
    // Called for presses on the heading row only.
    const bool locked = services_.app.prefText(QStringLiteral("lockMessageListHeader"))
                            .compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
    // Alt, or Shift where the window manager takes Alt with a click, overrides the lock.
    return locked && !(services_.desktop.keyboardModifiers() & (Qt::AltModifier | Qt::ShiftModifier));
}

void WindowMain::message_lb_GotFocus() { services_.app.resetInactivity(); }

void WindowMain::inBox_GotFocus() { services_.app.resetInactivity(); }

bool WindowMain::message_lb_KeyDown(int key, Qt::KeyboardModifiers modifiers) {
    // Key presses with Ctrl are passed on, so the list and the menu shortcuts can still act on
    // them.
    if (modifiers & Qt::ControlModifier) return false;
    // The time of the last Tab in the list or the reading pane is kept for the compose area, which
    // reads it through the last function of its window struct. The key is not consumed, so the
    // focus still moves on.
    if (key == Qt::Key_Tab) lastTabFromInbox_ = services_.clock.ticks();
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        cmdDelete();
        return true;
    }
    return false;
}

// Sorts by the clicked column and stores the new sorting in the window's state. Clicks are ignored
// while there is no state yet, while states are being set up, and while an earlier sort is still
// running. True means that a sort was started.
bool WindowMain::message_lb_HeaderPressed(int column) {
    if (!myState || initializingWinStates || settingSortedColumn || message_lb_->isSorting()) return false;
    settingSortedColumn = true;
    // The sorted column's heading reverses it; another column sorts in its last direction.
    const int shown = message_lb_->sortedColumn();
    if (column == shown) message_lb_->setColumnSortDirection(column, -message_lb_->columnSortDirection(column));
    message_lb_->setSortedColumn(column);
    message_lb_->sortBesideTheLoop();  // the selected rows stay selected
    // The record takes over the window's new sorting before the save below, which would otherwise
    // write the old one. A state of another type gives null and is left alone.
    if (auto* record = dynamic_cast<kavimoWinStateNew*>(myState.get())) record->setStateFromWindow(*this);
    // Written beside the loop (a failure is logged and told as any store's);
    // the close and the store's end wait for it.
    if (winStates) winStates->saveBesideTheLoop();
    // A return added between the two assignments would leave the flag set, and later clicks on the
    // headings would be ignored.
    settingSortedColumn = false;
    return true;
}

void WindowMain::message_lb_Change() {
    // Selection changes that arrive while inCmdOpenClose is set are dropped, so a change made in
    // the course of cmdOpenClose does not call it a second time.
    if (inCmdOpenClose) return;
    // Passes true for exactly one selected row, and false for none or for several.
    cmdOpenClose(message_lb_->selCount() == 1);
}

// The returned menu owns its actions, so replyItem_ and the other item members are valid as long
// as that menu lives. Each call points them at the new menu's actions, and
// message_lb_ContextualMenuAction compares the chosen action with them.
std::unique_ptr<QMenu> WindowMain::message_lb_ConstructContextualMenu() {
    auto menu = std::make_unique<QMenu>();
    QMenu* move = menu->addMenu(QStringLiteral("Move to"));
    fillMoveMenu(move);
    QMenu* status = menu->addMenu(QStringLiteral("Set status to"));
    fillStatusMenu(status);
    menu->addSeparator();
    const int n = message_lb_->selCount();
    replyItem_ = menu->addAction(QStringLiteral("Reply"));
    replyItem_->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    replyItem_->setEnabled(n == 1);
    forwardItem_ = menu->addAction(QStringLiteral("Forward"));
    forwardItem_->setEnabled(n == 1);
    printItem_ = menu->addAction(QStringLiteral("Print"));
    printItem_->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
    printItem_->setEnabled(n >= 1);
    // Follows the button's present caption, including one that the Alt key has turned to Delete.
    deleteItem_ = menu->addAction(delete_but_->text() == QLatin1String("Delete") ? QStringLiteral("Delete")
                                                                                 : QStringLiteral("Trash"));
    deleteItem_->setShortcut(QKeySequence(QStringLiteral("Ctrl+D")));
    deleteItem_->setEnabled(n >= 1);
    return menu;
}

bool WindowMain::message_lb_ContextualMenuAction(QAction* item) {
    if (!item) return false;
    // Compares pointers rather than captions, so it does not matter which of its two names the
    // delete item carries. An action from the move or status submenu matches none of these and
    // does nothing here.
    if (item == replyItem_) cmdReply();
    else if (item == forwardItem_) cmdForward();
    else if (item == printItem_) cmdPrint();
    else if (item == deleteItem_) cmdDelete();
    return false;
}

void WindowMain::message_lb_Close() {
    // Store work still running is finished before the widths are saved.
    message_lb_->finishStoreWork();
    message_lb_->saveColumnWidths();
}

// ---- reading pane

bool WindowMain::inBox_keyDown(int key) {
    // True consumes the key. The arrow keys step through the message list instead of the text, Tab
    // and Backtab go on to the field so that the focus can move, and other keys are swallowed.
    // Keys with Ctrl do not come here, because eventFilter leaves them to the field.
    switch (key) {
        case Qt::Key_Tab: lastTabFromInbox_ = services_.clock.ticks(); return false;
        case Qt::Key_Right:
        case Qt::Key_Down: arrowStep(1); return true;
        case Qt::Key_Left:
        case Qt::Key_Up: arrowStep(-1); return true;
        case Qt::Key_Backtab: return false;
        default: return true;
    }
}

// Returning true keeps the event from the watched control. Objects are told apart by pointer, and
// one event may pass several of the tests below: a focus event is noted and passed on, while a
// press on a link, a key in the pane or a press on the locked heading may be held back.
bool WindowMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == inBox_->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            auto* m = static_cast<QMouseEvent*>(event);
            pane_->inBox_MouseMove(int(m->position().x()), int(m->position().y()));
        } else if (event->type() == QEvent::MouseButtonPress) {
            auto* m = static_cast<QMouseEvent*>(event);
            // A press on a link is kept from the field, which would otherwise start a selection of
            // its own. Other presses go through, so text can still be selected with the mouse.
            if (m->button() == Qt::LeftButton && pane_->inBox_mouseDown(int(m->position().x()), int(m->position().y())))
                return true;
        } else if (event->type() == QEvent::MouseButtonRelease && pane_->pressingLink()) {
            auto* m = static_cast<QMouseEvent*>(event);
            pane_->inBox_MouseUp(int(m->position().x()), int(m->position().y()));
            return true;
        }
    }
    // The reason decides whether the change of focus counts as the user's activity. The event is
    // not consumed, so the control takes the focus as usual.
    if (event->type() == QEvent::FocusIn && focusedByUser(static_cast<QFocusEvent*>(event)->reason())) {
        if (watched == message_lb_) message_lb_GotFocus();
        else if (watched == inBox_) inBox_GotFocus();
    }
    if (watched == inBox_ && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        // Command keys (copy, select all) stay with the field.
        if (!(k->modifiers() & Qt::ControlModifier)) return inBox_keyDown(k->key());
    }
    if (watched == message_lb_->horizontalHeader()->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* m = static_cast<QMouseEvent*>(event);
        // True holds the press back from the heading, so while it is locked neither a sort by
        // click nor a column resize can begin.
        return message_lb_MouseDown(int(m->position().x()), int(m->position().y()));
    }
    if (watched == message_lb_ && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        // Returned directly, so the base class's filter is not asked about key presses in the
        // list.
        return message_lb_KeyDown(k->key(), k->modifiers());
    }
    if (watched == flasherPic_ && event->type() == QEvent::MouseButtonPress) {
        auto* m = static_cast<QMouseEvent*>(event);
        return flasherPic_MouseDown(int(m->position().x()), int(m->position().y()));
    }
    if (watched == delete_but_) {
        // Both events are noted for the caption timer and then passed on, so the button still sees
        // the pointer come and go.
        if (event->type() == QEvent::Enter) delete_but_MouseEnter();
        else if (event->type() == QEvent::Leave) delete_but_MouseExit();
    }
    return winStateWindow::eventFilter(watched, event);
}

// ---- folders

void WindowMain::cmdLoadFolder(const QString& name) { showFolder(name, false); }

void WindowMain::cmdLoadFolderInSlices(const QString& name) { showFolder(name, true); }

// Shows a folder by its name, with its rows loaded in one go or in slices. Controls that depend on
// the folder are updated after the load is started, and the list gets the focus at the end, so the
// keys work on its rows straight away.
void WindowMain::showFolder(const QString& name, bool inSlices) {
    services_.app.resetInactivity();
    if (name.compare(QLatin1String("All"), Qt::CaseInsensitive) == 0 ||
        name.compare(QLatin1String("In"), Qt::CaseInsensitive) == 0) {
        // Opening All or In stops the new message flasher, while other folders leave it running.
        // It may not have been made yet, hence the null test.
        if (newMessageFlasher_) newMessageFlasher_->stop();
    }
    const int32_t id = folders_->folderID(name);
    // The Folder column is turned on for All and off for any other name, whatever its letter case.
    message_lb_->folderColumnVisible(name.compare(QLatin1String("All"), Qt::CaseInsensitive) == 0);
    if (inSlices) message_lb_->loadInSlices(id);
    else message_lb_->load(id);
    // Must come before setDeleteButtonCaption, which reads the caption to see whether Trash is
    // shown. That comparison and the one in delCaption_timer_Action are exact in letter case, so
    // callers have to pass "Trash" in this spelling.
    folders_bvb_->setCaption(name);
    setDeleteButtonCaption();
    folders_->markFolderMenus(name);
    message_lb_->setFocus(Qt::OtherFocusReason);
}

bool WindowMain::isFolderCurrent(int32_t folderID) { return folders_->isFolderCurrent(folderID); }

void WindowMain::fillMoveMenu(QMenu* menu) { folders_->fillMoveMenu(menu); }

void WindowMain::fillStatusMenu(QMenu* menu) { folders_->fillStatusMenu(menu); }

}  // namespace mainwindow
