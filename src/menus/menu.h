// The application's one menu bar. It holds nine menus (File, Edit, Mail,
// Folders, Templates, AutoReplies, Tools, Window, Help) built once by
// Untitled1..Untitled9. Commands are bound to entry names, never positions:
// an entry of the system's own classes (windowMenuItem, fileMenuItem) acts
// itself; any other goes to the focused widget, then the active window, then
// the program's handler registered under its name.
//
// Enabling is worked out again whenever a menu opens and before a shortcut is
// matched: every entry off, the auto-enabled ones on (plain QActions added at
// run time count as auto-enabled), the entries' enable hooks, the focused
// widget's and the front window's steps, the program's step.
#pragma once

#include <QKeySequence>
#include <QMenuBar>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace platform {
class Desktop;
}

class Menu;

namespace menus {

// A widget or window that serves menu commands.
class CommandTarget {
public:
    virtual ~CommandTarget() = default;
    // Runs the command of the entry name; true when it was handled here.
    virtual bool handle(const QString& name) = 0;
    // The enabling step: enables the entries this widget or window serves.
    virtual void enable(Menu& bar) {}
};

// How an entry is shown: a plain entry, or one of the kinds another desktop
// shows in its application menu (here they stay where they were added, with
// the matching menu role).
enum class EntryKind { plain, applicationMenu, preferences, quit };

// The key of a shortcut text: "Cmd+Shift+Z" (Cmd is Ctrl, Option is Alt), a
// command key letter "W" (with Ctrl), or "optionQ" (Ctrl+Alt+Q). Empty: none.
QKeySequence keyFor(const QString& text);

}  // namespace menus

// An entry of the bar.
class MenuItem : public QAction {
    Q_OBJECT
public:
    MenuItem(const QString& name, const QString& caption, QObject* parent = nullptr);

    QString name() const { return objectName(); }
    bool autoEnabled = false;
    menus::EntryKind kind = menus::EntryKind::plain;
    // The shortcut as given ("Cmd+S", a command key letter, "optionQ").
    QString shortcutText() const { return shortcutText_; }
    // Sets the shortcut; with live false it is only shown beside the caption.
    void setShortcutText(const QString& text, bool live = true);
    QString caption() const { return caption_; }

    // Entries with a hook of their own run it at every refresh.
    virtual bool hasEnableHook() const { return false; }
    virtual void EnableMenu() {}
    // Entries with an action of their own do not go through the handlers.
    virtual bool hasOwnAction() const { return false; }
    virtual bool Action() { return false; }

private:
    QString caption_;
    QString shortcutText_;
};

class Menu : public QMenuBar {
    Q_OBJECT
public:
    // Makes and builds the bar (the main window takes it over with
    // QMainWindow::setMenuBar(create(...).release())).
    static std::unique_ptr<Menu> create(platform::Desktop& desktop, QWidget* parent = nullptr);
    explicit Menu(platform::Desktop& desktop, QWidget* parent = nullptr);
    ~Menu() override;

    // Builds the nine menus in order; only the first call builds.
    void Constructor();
    virtual void Untitled1();
    virtual void Untitled2();
    virtual void Untitled3();
    virtual void Untitled4();
    virtual void Untitled5();
    virtual void Untitled6();
    virtual void Untitled7();
    virtual void Untitled8();
    virtual void Untitled9();

    // Lookup by name anywhere in the bar.
    MenuItem* item(const QString& name) const;
    // A top-level menu (or an entry's sub-menu) by its entry's name.
    QMenu* menuNamed(const QString& name) const;
    // Every action of the bar's menus and their sub-menus, in order.
    std::vector<QAction*> allEntries() const;
    // The top-level menus, left to right.
    const std::vector<QMenu*>& topMenus() const { return top_; }

    // Entry states by name (an unknown name is ignored).
    void enable(const QString& name, bool on = true);
    void enableMenuEntries(const QString& menuName, bool on);
    void setCommandKey(const QString& name, const QString& key);

    // Entries of menus built at run time.
    void appendEntry(QMenu* menu, QAction* entry);
    void insertEntry(QMenu* menu, int position, QAction* entry);
    // Removes the entry at position; it is deleted later.
    void removeEntryAt(QMenu* menu, int position);

    // The program's handler of an entry name (one per name).
    void addHandler(const QString& name, std::function<bool()> handler);
    // The program's enabling step, run last at every refresh.
    void setProgramEnabling(std::function<void(Menu&)> step);
    // A step of the bar's own, run right after the entries' enable hooks.
    void addEnableHook(std::function<void()> hook);
    // The window that counts as the front one (default: the active window).
    void setFrontWindowSource(std::function<QWidget*()> source);

    // Sends the command of the entry name along the chain; true when handled.
    bool runCommand(const QString& name);
    // The command an entry runs (both print entries run the one print command).
    static QString commandOf(const QString& entryName);
    // Works out every entry's state; `held` are the modifier keys held now.
    void refresh(Qt::KeyboardModifiers held);
    // The modifier keys of the last refresh.
    Qt::KeyboardModifiers heldModifiers() const { return held_; }
    // Watches the application's events: refreshes before shortcuts are
    // matched, and makes the bar's keys work in every window shown (a key
    // counts only where the bar or one of these windows is visible).
    void watchShortcuts(QObject* application);
    // Lets the bar's keys work while the window is visible.
    void attachWindow(QWidget* window);
    QWidget* frontWindow() const;

    int refreshes() const { return refreshes_; }

protected:
    QMenu* addTopMenu(const QString& name, const QString& caption, bool autoEnabled);
    MenuItem* addEntry(const QString& menuName, const QString& name, const QString& caption, const QString& shortcut,
                       bool autoEnabled, menus::EntryKind kind = menus::EntryKind::plain);

private:
    void triggered(QAction* action);
    void connectEntry(QAction* action);

    platform::Desktop& desktop_;
    bool built_ = false;
    std::vector<QMenu*> top_;
    std::map<QString, std::function<bool()>> handlers_;
    std::function<void(Menu&)> programEnabling_;
    std::vector<std::function<void()>> enableHooks_;
    std::function<QWidget*()> frontWindowSource_;
    QPointer<QObject> watched_;
    std::unique_ptr<QObject> watcher_;
    Qt::KeyboardModifiers held_ = Qt::NoModifier;
    int refreshes_ = 0;
    bool refreshing_ = false;
};
