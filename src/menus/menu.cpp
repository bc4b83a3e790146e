/*
 * Builds the menu bar, keeps its entries enabled to suit the moment and sends chosen commands to
 * whoever can carry them out. Constructor lays out the menus once; entries are then reached by
 * object name, which doubles as the command name. refresh runs when a top menu opens or a key with
 * a modifier is pressed: it resets the entries, then lets hooks, focused widgets, front window and
 * program adjust them. A chosen entry passes through triggered to runCommand, which walks the same
 * focusChain before trying the window and the registered handlers.
 */
#include "menus/menu.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "foundation/betastuff.h"
#include "platform/alerts.h"

using menus::EntryKind;

namespace menus {

// Three spellings are understood: "optionS" gives Ctrl+Alt+S, "Cmd+Option+K" gives Ctrl+Alt+K, and
// other text counts by its first character, so "s" gives Ctrl+S. Empty text gives an empty
// sequence, which takes the key off an entry.
QKeySequence keyFor(const QString& text) {
    if (text.isEmpty()) return {};
    if (text.startsWith(QLatin1String("option")) && text.size() > 6)
        return QKeySequence(QStringLiteral("Ctrl+Alt+") + text.mid(6).toUpper(), QKeySequence::PortableText);
    if (text.startsWith(QLatin1String("Cmd+"))) {
        QString t = text;
        t.replace(QLatin1String("Cmd+"), QLatin1String("Ctrl+"));
        t.replace(QLatin1String("Option+"), QLatin1String("Alt+"));
        return QKeySequence(t, QKeySequence::PortableText);
    }
    return QKeySequence(QStringLiteral("Ctrl+") + text.left(1).toUpper(), QKeySequence::PortableText);
}

}  // namespace menus

MenuItem::MenuItem(const QString& name, const QString& caption, QObject* parent) : QAction(parent), caption_(caption) {
    setObjectName(name);
    if (caption == QLatin1String("-")) setSeparator(true);
    else setText(caption);
    // Without a fixed role Qt may guess one from the caption and, on macOS, move entries such as
    // Quit or Preferences to another menu.
    setMenuRole(QAction::NoRole);
    setShortcutContext(Qt::ApplicationShortcut);
}

// Keeps the raw text for setCommandKey to compare with. A live key is registered with Qt; one that
// is not live is merely printed behind a tab after the caption, and pressing it does not fire this
// entry.
void MenuItem::setShortcutText(const QString& text, bool live) {
    shortcutText_ = text;
    if (isSeparator()) return;
    const QKeySequence key = menus::keyFor(text);
    if (live) {
        setShortcut(key);
        setText(caption_);
    } else {
        setShortcut({});
        setText(key.isEmpty() ? caption_ : caption_ + QLatin1Char('\t') + key.toString(QKeySequence::NativeText));
    }
}

std::unique_ptr<Menu> Menu::create(platform::Desktop& desktop, QWidget* parent) {
    auto bar = std::make_unique<Menu>(desktop, parent);
    bar->Constructor();
    return bar;
}

Menu::Menu(platform::Desktop& desktop, QWidget* parent) : QMenuBar(parent), desktop_(desktop) {
    // Linux has no application menu: entries stay in the menu they were added to.
    setNativeMenuBar(false);
}

Menu::~Menu() {
    // The watcher's callbacks use this bar, so the filter comes off before the bar's members go.
    if (watched_ && watcher_) watched_->removeEventFilter(watcher_.get());
}

void Menu::Constructor() {
    // A second call would add the menus twice. The order of the calls below is the order of the
    // menus across the bar.
    if (built_) return;
    built_ = true;
    Untitled1();
    Untitled2();
    Untitled3();
    Untitled4();
    Untitled5();
    Untitled6();
    Untitled7();
    Untitled8();
    Untitled9();
}

QMenu* Menu::addTopMenu(const QString& name, const QString& caption, bool autoEnabled) {
    auto* menu = new QMenu(caption, this);
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(name);
    menu->menuAction()->setProperty("autoEnabled", autoEnabled);
    addMenu(menu);
    top_.push_back(menu);
    // Enabling is worked out anew at each opening, so state that changed while the menu was closed
    // shows without further calls.
    connect(menu, &QMenu::aboutToShow, this,
            betaStuff::guarded("menu refresh", [this] { refresh(desktop_.keyboardModifiers()); }));
    return menu;
}

MenuItem* Menu::addEntry(const QString& menuName, const QString& name, const QString& caption, const QString& shortcut,
                         bool autoEnabled, EntryKind kind) {
    QMenu* menu = nullptr;
    // Searches the top menus alone, so addTopMenu has to come before the entries of its menu.
    for (QMenu* m : top_)
        if (m->objectName() == menuName) menu = m;
    auto* entry = new MenuItem(name, caption, menu);
    entry->kind = kind;
    entry->autoEnabled = autoEnabled;
    switch (kind) {
        case EntryKind::applicationMenu:
            entry->setMenuRole(name == QLatin1String("AppleAbout") ? QAction::AboutRole
                                                                   : QAction::ApplicationSpecificRole);
            break;
        case EntryKind::preferences: entry->setMenuRole(QAction::PreferencesRole); break;
        case EntryKind::quit: entry->setMenuRole(QAction::QuitRole); break;
        case EntryKind::plain: break;
    }
    // Both print entries carry Cmd+P; one live key is enough, and two would be
    // ambiguous so that neither fired.
    entry->setShortcutText(shortcut, name != QLatin1String("mailPrint"));
    appendEntry(menu, entry);
    return entry;
}

// The bool says how an entry starts each refresh: Quit comes up enabled, while Save As stays grey
// until a later step of that refresh turns it on.
void Menu::Untitled1() {
    addTopMenu("theFileMenu", "&File", false);
    addEntry("theFileMenu", "FileSaveAs", "&Save As...", "Cmd+S", false);
    addEntry("theFileMenu", "FilePageSetup", "Page Set&up...", "", false);
    addEntry("theFileMenu", "FilePrint", "&Print...", "Cmd+P", false);
    addEntry("theFileMenu", "UntitledMenu7", "-", "", true);
    addEntry("theFileMenu", "FileQuit", "Quit", "Cmd+Q", true, EntryKind::quit);
}

void Menu::Untitled2() {
    addTopMenu("UntitledMenu3", "&Edit", false);
    const QString m = "UntitledMenu3";
    addEntry(m, "EditUndo", "&Undo", "Cmd+Z", false);
    addEntry(m, "EditRedo", "&Redo", "Cmd+Shift+Z", false);
    addEntry(m, "UntitledMenu6", "-", "", false);
    addEntry(m, "EditCut", "&Cut", "Cmd+X", false);
    addEntry(m, "EditCopy", "C&opy", "Cmd+C", false);
    addEntry(m, "EditPaste", "&Paste", "Cmd+V", false);
    addEntry(m, "EditClear", "C&lear", "", false);
    addEntry(m, "EditSelectAll", "Select &All", "Cmd+A", false);
    addEntry(m, "UntitledMenu5", "-", "", false);
    addEntry(m, "EditNamePassword", "&Name and Password...", "", false);
    addEntry(m, "EditUsers", "&Users...", "Cmd+U", false);
    addEntry(m, "EditGroups", "&Groups...", "Cmd+J", false);
    addEntry(m, "EditFlickbacks", "&Flickbacks...", "", false);
    addEntry(m, "EditNetworking", "Net&working...", "", false);
    addEntry(m, "UntitledMenu4", "-", "", false);
    addEntry(m, "EditPrefs", "Pre&ferences...", "Cmd+,", false, EntryKind::preferences);
}

void Menu::Untitled3() {
    addTopMenu("Mail", "&Mail", false);
    MenuItem* moveTo = addEntry("Mail", "MailMoveTo", "Move to", "", false);
    // The sub-menu starts empty and bears its entry's name. menuNamed gets to it through the
    // entry, and collect descends into it once it is filled.
    moveTo->setMenu(new QMenu(this));
    moveTo->menu()->setObjectName("MailMoveTo");
    MenuItem* status = addEntry("Mail", "mailStatus", "Set Status to", "", false);
    status->setMenu(new QMenu(this));
    status->menu()->setObjectName("mailStatus");
    addEntry("Mail", "UntitledItem", "-", "", true);
    addEntry("Mail", "MailReply", "&Reply", "Cmd+R", false);
    addEntry("Mail", "MailForward", "&Forward", "", false);
    addEntry("Mail", "mailPrint", "&Print", "Cmd+P", false);
    addEntry("Mail", "MailDelete", "&Delete", "Cmd+D", false);
}

void Menu::Untitled4() {
    addTopMenu("theFolderMenu", "Folders", true);
    addEntry("theFolderMenu", "FoldersPlaceholder", "Edit....", "", true);
}

void Menu::Untitled5() {
    addTopMenu("theTemplateMenu", "Templates", true);
    addEntry("theTemplateMenu", "TemplatesPlaceholder", "Edit....", "", true);
}

void Menu::Untitled6() {
    addTopMenu("AutoRepliesMenu", "&AutoReplies", false);
    addEntry("AutoRepliesMenu", "UntitledMenu2", "-", "", true);
    addEntry("AutoRepliesMenu", "AutoRepliesEdit", "&Edit...", "", true);
}

void Menu::Untitled7() {
    addTopMenu("Tools", "&Tools", false);
    addEntry("Tools", "ToolsFind", "&Find...", "Cmd+F", false);
    addEntry("Tools", "ToolsFindAgain", "Find A&gain", "Cmd+G", false);
    addEntry("Tools", "ToolsFindInNextFolder", "Find In &Next Folder", "Cmd+I", false);
    addEntry("Tools", "UntitledMenu1", "-", "", false);
    addEntry("Tools", "ToolsAdminister", "Administration", "", true);
    addEntry("Tools", "ToolsScanNetwork", "&Scan Network", "Cmd+K", false);
    addEntry("Tools", "ToolsCheckSpelling", "Check &Spelling", "Cmd+;", true);
}

void Menu::Untitled8() { addTopMenu("theWindowMenu", "&Window", true); }

void Menu::Untitled9() {
    addTopMenu("Help", "&Help", false);
    // The desktop's help key first (F1), and the program's own.
    MenuItem* help = addEntry("Help", "HelpLocal", "&Kavimo Help", "Cmd+?", false);
    // Replaces the one key addEntry has set. A later setCommandKey with a different text would
    // drop both of these.
    help->setShortcuts({QKeySequence(QKeySequence::HelpContents), menus::keyFor(QStringLiteral("Cmd+?"))});
    addEntry("Help", "UntitledMenu0", "-", "", false);
    addEntry("Help", "HelpBKWwebsite", "&Brackwater Software Web site", "", false);
    addEntry("Help", "HelpDownloadPDF", "&Download PDF Manual", "", false);
    addEntry("Help", "HelpNewVersion", "&Check For New Version", "", false);
    addEntry("Help", "HelpSupport", "&Technical Support", "", false);
    addEntry("Help", "AppleAbout", "About Kavimo", "", false, EntryKind::applicationMenu);
    addEntry("Help", "divider2", "-", "", true);
    addEntry("Help", "appHideLock", "Hide and lock", "Cmd+Shift+H", false, EntryKind::applicationMenu);
}

namespace {
// Goes depth first, an entry before the contents of its sub-menu. The actions of the top menus
// themselves are not collected, so refresh does not grey out the titles in the bar.
void collect(const QMenu* menu, std::vector<QAction*>& out) {
    for (QAction* a : menu->actions()) {
        out.push_back(a);
        if (a->menu()) collect(a->menu(), out);
    }
}
}  // namespace

std::vector<QAction*> Menu::allEntries() const {
    std::vector<QAction*> out;
    for (QMenu* m : top_) collect(m, out);
    return out;
}

MenuItem* Menu::item(const QString& name) const {
    // Unnamed actions have an empty name too, so an empty search would hit the first of them.
    if (name.isEmpty()) return nullptr;
    for (QAction* a : allEntries())
        if (a->objectName() == name) return qobject_cast<MenuItem*>(a);
    return nullptr;
}

QMenu* Menu::menuNamed(const QString& name) const {
    for (QMenu* m : top_)
        if (m->objectName() == name) return m;
    // An entry's sub-menu is found by the entry's name; an entry without one gives null.
    if (MenuItem* entry = item(name)) return entry->menu();
    return nullptr;
}

void Menu::enable(const QString& name, bool on) {
    if (MenuItem* entry = item(name)) entry->setEnabled(on);
}

// Covers nested sub-menus as well. The next refresh resets the entries, so a state set here holds
// until then.
void Menu::enableMenuEntries(const QString& menuName, bool on) {
    QMenu* menu = menuNamed(menuName);
    if (!menu) return;
    std::vector<QAction*> entries;
    collect(menu, entries);
    for (QAction* a : entries) a->setEnabled(on);
}

void Menu::setCommandKey(const QString& name, const QString& key) {
    MenuItem* entry = item(name);
    // An unchanged key is left alone, so repeated calls do not register the shortcut again.
    if (entry && entry->shortcutText() != key) entry->setShortcutText(key);
}

void Menu::connectEntry(QAction* action) {
    // An action added again, or to a second menu, must not be connected twice, or one choice would
    // run its command twice.
    if (action->property("kavimoConnected").toBool()) return;
    action->setProperty("kavimoConnected", true);
    connect(action, &QAction::triggered, this,
            betaStuff::guarded("menu command", [this, action] { triggered(action); }));
}

void Menu::appendEntry(QMenu* menu, QAction* entry) {
    if (!menu || !entry) return;
    // An entry without a parent is taken over by the menu and destroyed with it; one that has a
    // parent keeps it.
    if (!entry->parent()) entry->setParent(menu);
    menu->addAction(entry);
    connectEntry(entry);
}

void Menu::insertEntry(QMenu* menu, int position, QAction* entry) {
    if (!menu || !entry) return;
    if (!entry->parent()) entry->setParent(menu);
    const QList<QAction*> actions = menu->actions();
    // In a menu of three entries, positions 0 to 2 insert before the entry there, while 3 or -1
    // appends.
    if (position >= 0 && position < actions.size()) menu->insertAction(actions[position], entry);
    else menu->addAction(entry);
    connectEntry(entry);
}

void Menu::removeEntryAt(QMenu* menu, int position) {
    const QList<QAction*> actions = menu->actions();
    if (position < 0 || position >= actions.size()) return;
    QAction* a = actions[position];
    menu->removeAction(a);
    // Its key must not meet the entry that takes its place.
    a->setShortcut({});
    a->setEnabled(false);
    // Destruction waits for the event loop, since the entry's own signal or hook may be what is
    // running. Until then this mark makes refresh pass over it in its snapshot.
    a->setProperty("kavimoRemoved", true);
    a->deleteLater();
}

// A name has one handler, and adding another replaces it. The handler's bool is not looked at:
// runCommand answers true once it has called it.
void Menu::addHandler(const QString& name, std::function<bool()> handler) { handlers_[name] = std::move(handler); }

// There is a single such step and it runs last in refresh, so it can overrule the hooks, widgets
// and window.
void Menu::setProgramEnabling(std::function<void(Menu&)> step) { programEnabling_ = std::move(step); }

void Menu::addEnableHook(std::function<void()> hook) { enableHooks_.push_back(std::move(hook)); }

void Menu::setFrontWindowSource(std::function<QWidget*()> source) { frontWindowSource_ = std::move(source); }

// The result can be null, as when no window of the application is active; callers have to cope
// with that.
QWidget* Menu::frontWindow() const {
    if (frontWindowSource_) return frontWindowSource_();
    return QApplication::activeWindow();
}

QString Menu::commandOf(const QString& entryName) {
    // Both print entries run one command, so targets and handlers need to know FilePrint alone.
    if (entryName == QLatin1String("mailPrint")) return QStringLiteral("FilePrint");
    return entryName;
}

void Menu::triggered(QAction* action) {
    // An entry with its own action bypasses runCommand, and what Action answers is ignored.
    if (auto* entry = qobject_cast<MenuItem*>(action); entry && entry->hasOwnAction()) {
        entry->Action();
        return;
    }
    if (!action->objectName().isEmpty()) runCommand(commandOf(action->objectName()));
}

namespace {
// The focused widget and its parents up to, not including, its window.
// While a menu is open the focus is the menu's (the pop-up, or the bar when
// reached from the keyboard): the window's own focus counts then, and when
// that is the bar too, the part of the window that serves its commands, so
// that a menu reached from another shows the same enabling as one opened
// first.
std::vector<QWidget*> focusChain(QWidget* window) {
    std::vector<QWidget*> chain;
    QWidget* start = QApplication::focusWidget();
    const auto inMenu = [](QWidget* w) { return qobject_cast<QMenuBar*>(w) || qobject_cast<QMenu*>(w); };
    // Focus in another window or in a menu says nothing about the front window, so the widget
    // which that window itself remembers as focused is taken instead.
    if (window && (!start || start->window() != window || inMenu(start))) start = window->focusWidget();
    if (start && inMenu(start)) start = nullptr;
    for (QWidget* w = start; w && w != window && !w->isWindow(); w = w->parentWidget()) chain.push_back(w);
    const auto serves = [](QWidget* w) { return dynamic_cast<menus::CommandTarget*>(w) != nullptr; };
    // Applies when the window offers no usable focus and is no command target itself; the first
    // serving child found then stands in, and the search ends there.
    if (window && !start && !serves(window))
        for (QWidget* part : window->findChildren<QWidget*>())
            if (serves(part)) {
                chain.push_back(part);
                break;
            }
    return chain;
}

// A plain text field's standard copy: whether it has something to copy, and the copy.
bool standardCopy(QWidget* w, bool run) {
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
        // A field with masked input is refused, which keeps a password's text off the clipboard.
        if (!line->hasSelectedText() || line->echoMode() != QLineEdit::Normal) return false;
        // refresh passes false to learn whether there is something to copy; runCommand passes true
        // to copy it.
        if (run) line->copy();
        return true;
    }
    if (auto* text = qobject_cast<QTextEdit*>(w)) {
        if (!text->textCursor().hasSelection()) return false;
        if (run) text->copy();
        return true;
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        if (!plain->textCursor().hasSelection()) return false;
        if (run) plain->copy();
        return true;
    }
    return false;
}

bool isCopy(const QString& name) { return name == QLatin1String("EditCopy"); }
}  // namespace

// The first to answer true ends the search, so an inner widget can take a command before its
// parents and the window. A target that answers false must leave the chain's widgets alive,
// because the walk goes on over raw pointers. False comes back when nobody took the command.
bool Menu::runCommand(const QString& name) {
    QWidget* window = frontWindow();
    const std::vector<QWidget*> chain = focusChain(window);
    for (QWidget* w : chain)
        if (auto* target = dynamic_cast<menus::CommandTarget*>(w); target && target->handle(name)) return true;
    // Any other focused text field copies as it always does.
    if (isCopy(name) && !chain.empty() && standardCopy(chain.front(), true)) return true;
    if (auto* target = dynamic_cast<menus::CommandTarget*>(window); target && target->handle(name)) return true;
    auto it = handlers_.find(name);
    if (it == handlers_.end()) return false;
    it->second();
    return true;
}

void Menu::refresh(Qt::KeyboardModifiers held) {
    // A hook or target that leads back here would otherwise reset the entries in the middle of a
    // pass.
    if (refreshing_) return;
    refreshing_ = true;
    held_ = held;
    ++refreshes_;
    // 1. Everything off, the auto-enabled entries on. Plain actions that
    // other code adds at run time count as auto-enabled.
    for (QAction* a : allEntries()) {
        auto* entry = qobject_cast<MenuItem*>(a);
        a->setEnabled(!entry || entry->autoEnabled);
    }
    // 2. The entries' own hooks (a hook may replace entries, so walk a snapshot).
    std::vector<QPointer<MenuItem>> hooked;
    for (QAction* a : allEntries())
        if (auto* entry = qobject_cast<MenuItem*>(a); entry && entry->hasEnableHook()) hooked.emplace_back(entry);
    // The QPointer covers entries an earlier hook destroyed, the property those that are only
    // waiting for deletion.
    for (auto& entry : hooked)
        if (entry && !entry->property("kavimoRemoved").toBool()) entry->EnableMenu();
    for (auto& hook : enableHooks_) hook();
    // 3. The focused widget's and the front window's steps, then the program's.
    QWidget* window = frontWindow();
    // Worked out after the hooks, since these may have changed the front window or the focus.
    const std::vector<QWidget*> chain = focusChain(window);
    if (!chain.empty() && standardCopy(chain.front(), false)) enable(QStringLiteral("EditCopy"));
    // Each target works on the state the earlier ones left, innermost first, so a parent or the
    // window can switch off what a child switched on.
    for (QWidget* w : chain)
        if (auto* target = dynamic_cast<menus::CommandTarget*>(w)) target->enable(*this);
    if (auto* target = dynamic_cast<menus::CommandTarget*>(window)) target->enable(*this);
    if (programEnabling_) programEnabling_(*this);
    refreshing_ = false;
}

namespace {
// Watches the application's events: shortcut overrides, and windows shown.
class ShortcutWatcher : public QObject {
public:
    ShortcutWatcher(std::function<void(Qt::KeyboardModifiers)> onKey, std::function<void(QWidget*)> onWindow)
        : onKey_(std::move(onKey)), onWindow_(std::move(onWindow)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt sends this event before it matches a key to a shortcut, and a disabled action's key
        // does not fire. Refreshing here lets the match see the enabling of this moment.
        if (event->type() == QEvent::ShortcutOverride) {
            const auto mods = static_cast<QKeyEvent*>(event)->modifiers();
            // Every key of the bar needs Ctrl; plain typing leaves the state alone.
            if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) onKey_(mods);
        } else if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->isWindow()) onWindow_(w);
        }
        // The filter only watches; answering true would swallow the event for the watched object.
        return false;
    }

private:
    std::function<void(Qt::KeyboardModifiers)> onKey_;
    std::function<void(QWidget*)> onWindow_;
};
}  // namespace

void Menu::attachWindow(QWidget* w) {
    switch (w->windowType()) {
        case Qt::Window:
        case Qt::Dialog:
        case Qt::Sheet:
        case Qt::Tool: break;
        default: return;  // pop-up menus, tool tips
    }
    // A window that lists its actions as its context menu would show the bar there.
    if (w->contextMenuPolicy() == Qt::ActionsContextMenu) return;
    // Qt finds a menu entry's key through the widgets its menu is attached to, so this makes the
    // bar's keys work in the window as well. Showing a window again does no harm: addAction moves
    // an action already present instead of doubling it.
    for (QMenu* m : top_) w->addAction(m->menuAction());
}

void Menu::watchShortcuts(QObject* application) {
    // One object is watched at a time; a filter left on the former one would go on running refresh
    // for its events. A null application ends the watching.
    if (watched_ && watcher_) watched_->removeEventFilter(watcher_.get());
    watched_ = application;
    if (!watcher_)
        watcher_ = std::make_unique<ShortcutWatcher>(
            betaStuff::guarded("menu refresh", [this](Qt::KeyboardModifiers mods) { refresh(mods); }),
            [this](QWidget* w) { attachWindow(w); });
    if (application) application->installEventFilter(watcher_.get());
}
