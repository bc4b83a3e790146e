// The editor of an ordered list of named items (templates, quick replies,
// auto replies): rows of a name and a text, moved, added, edited and deleted
// in the list alone; the store is written once, at OK, in the rows' order.
// What differs between the kinds comes from a preferencesOrderedHandler.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "editors/editorservices.h"
#include "foundation/widgets/winstatewindow.h"
#include "settings/preferencesordered.h"

class QPlainTextEdit;
class editFieldKeyChecker;

namespace editors {

class WindowPreferencesOrdered;

// The editor's list as the stores read it.
class orderedListRows : public twoColumnList {
public:
    explicit orderedListRows(QTreeWidget& list) : list_(list) {}
    int rowCount() const override { return list_.topLevelItemCount(); }
    QString cell(int row, int column) const override;

private:
    QTreeWidget& list_;
};

class preferencesOrderedHandler {
public:
    virtual ~preferencesOrderedHandler() = default;
    // Edits the selected row in place.
    virtual void edit(QTreeWidget& list, WindowPreferencesOrdered& window) = 0;
    // Fills the other cells of a row just added with the name in column 0.
    virtual void setCell(hash& store, QTreeWidget& list, int row, const QString& name) = 0;
    virtual QString winStateKey() = 0;
    virtual preferencesOrderedPtr thePrefs() = 0;
    // Creates an item, as a rule by appending a row.
    virtual void newItem(QTreeWidget& list, WindowPreferencesOrdered& window) = 0;
    virtual QString title() = 0;
    // Draws a cell's content into its rectangle; true when it did (the list
    // then draws no text there).
    virtual bool cellTextPaint(QPainter& g, const QRect& cell, QTreeWidget& list, int row, int column) = 0;
    // After OK: the store is written and the window closed.
    virtual void finished() = 0;
    // At the start of every refill of the list.
    virtual void init(WindowPreferencesOrdered& window) = 0;
    virtual QString duplicateNameText() = 0;
    // After Cancel: the window is closed.
    virtual void cancelled() = 0;
};

// Draws the cells the handler draws itself, and gives rows their height.
class orderedListDelegate : public QStyledItemDelegate {
public:
    orderedListDelegate(WindowPreferencesOrdered& window, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    int rowHeight = 0;  // 0: the style's own

private:
    WindowPreferencesOrdered& window_;
};

class WindowPreferencesOrdered : public winStateWindow {
public:
    // Builds, fills and shows the editor (create-then-init: make() also binds
    // the window state under the handler's key).
    static WindowPreferencesOrdered* make(editorServices& services, std::unique_ptr<preferencesOrderedHandler> handler,
                                          bool preventDeleteAll, bool columnSortable);
    WindowPreferencesOrdered(editorServices& services, std::unique_ptr<preferencesOrderedHandler> handler,
                             bool preventDeleteAll, bool columnSortable);

    void setup(hash& store);
    void buttonEnabled();
    void edit();
    void swapCell(int a, int b);
    bool nameExists(const QString& name);
    void deleteRow();
    void moveUp();
    void moveDown();
    void factoryDefaults();
    void ok();
    void cancel();
    // Sorts by a heading's column when the list is sortable (a click on the heading).
    void sortColumn(int column);
    // The row height of the list; 0 for the style's own.
    void setDefaultRowHeight(int height);

    preferencesOrderedHandler& handler() { return *handler_; }
    editorServices& services() { return services_; }
    int selectedRow() const;
    void selectRow(int row);

    bool preventDeleteAll;
    bool columnSortable;

    QTreeWidget* QRlist;
    QPushButton* Edit_but;
    QPushButton* New_but;
    QPushButton* Delete_but;
    QPushButton* up_but;
    QPushButton* down_but;
    QPushButton* factory_but;
    QPushButton* Cancel_but;
    QPushButton* OK_but;

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QTreeWidgetItem* addRow(const QString& name);
    void finish(bool stored);
    editorServices& services_;
    std::unique_ptr<preferencesOrderedHandler> handler_;
    orderedListDelegate* delegate_;
    bool closing_ = false;
    bool stored_ = false;
    bool told_ = false;
    Qt::SortOrder lastOrder_ = Qt::DescendingOrder;
    int lastSortColumn_ = -1;
};

// The plain kinds: a name and its text, edited in the item dialog.
class preferencesOrderedStdHandler : public preferencesOrderedHandler {
public:
    void setCell(hash& store, QTreeWidget& list, int row, const QString& name) override;
    void newItem(QTreeWidget& list, WindowPreferencesOrdered& window) override;
    void edit(QTreeWidget& list, WindowPreferencesOrdered& window) override;
    bool cellTextPaint(QPainter&, const QRect&, QTreeWidget&, int, int) override { return false; }
    void init(WindowPreferencesOrdered&) override {}
    void finished() override {}
};

class flickbacksHandler : public preferencesOrderedStdHandler {
public:
    flickbacksHandler(KVflickbacksPtr store, QPointer<WindowPreferencesOrdered>* slot)
        : store_(std::move(store)), slot_(slot) {}
    void finished() override;
    preferencesOrderedPtr thePrefs() override { return store_; }
    QString winStateKey() override { return QStringLiteral("flickbacks"); }
    QString title() override { return QStringLiteral("Flickbacks"); }
    QString duplicateNameText() override { return QStringLiteral("There is already a Flickback with that name!"); }
    void cancelled() override;

private:
    KVflickbacksPtr store_;
    QPointer<WindowPreferencesOrdered>* slot_;
};

class AutoRepliesHandler : public preferencesOrderedStdHandler {
public:
    AutoRepliesHandler(RLautoRepliesPtr store, QPointer<WindowPreferencesOrdered>* slot)
        : store_(std::move(store)), slot_(slot) {}
    void finished() override;
    preferencesOrderedPtr thePrefs() override { return store_; }
    QString winStateKey() override { return QStringLiteral("autoReplies"); }
    QString title() override { return QStringLiteral("AutoReplies"); }
    QString duplicateNameText() override { return QStringLiteral("There is already an auto-reply with that name!"); }
    void cancelled() override;

private:
    RLautoRepliesPtr store_;
    QPointer<WindowPreferencesOrdered>* slot_;
};

// The characters no item, template or group name may hold: ";" and "|"
// (separators of the stored lists), TAB (the order's separator) and line ends.
inline const QString forbiddenNameCharacters = QStringLiteral(";|\t\r\n");

// The modal dialog of one plain item: a name and a text. It runs without a
// nested event loop: init shows it and returns; when it ends, done is called
// with true and the entered name and text after an accepted OK, or with false
// and the values it was given after Cancel or the close box.
class WindowEditPreferencesOrdered : public QDialog {
public:
    using doneFn = std::function<void(bool ok, const QString& name, const QString& text)>;

    WindowEditPreferencesOrdered(platform::Desktop& desktop, QWidget* parent = nullptr);
    void init(const QString& name, const QString& text, WindowPreferencesOrdered* parentEditor, const QString& title,
              doneFn done);
    void buttonEnabled();
    void okPressed();

    bool ok = false;
    QString originalName;
    QPointer<WindowPreferencesOrdered> parentEditor;

    editFieldKeyChecker* name;
    QPlainTextEdit* text;
    QPushButton* Cancel_but;
    QPushButton* OK_but;

protected:
    void done(int r) override;

private:
    platform::Desktop& desktop_;
    doneFn done_;
    QString givenName_, givenText_;
    bool ended_ = false;
};

}  // namespace editors
