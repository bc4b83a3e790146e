// The templates kind of the ordered-list editor, and the dialog of one
// template: its name, text, 16 x 16 icon, and a group or chosen recipients.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <functional>
#include <memory>

#include "editors/editorservices.h"
#include "editors/windowgrabicon.h"
#include "editors/windowpreferencesordered.h"
#include "menus/menu.h"
#include "settings/kvtemplate.h"

class editFieldUndoableKeyChecker;
class editFieldUndoableTextEdit;

namespace editors {

class templatesHandler : public preferencesOrderedHandler {
public:
    templatesHandler(editorServices& services, QPointer<WindowPreferencesOrdered>* slot)
        : services_(services), slot_(slot) {}
    void edit(QTreeWidget& list, WindowPreferencesOrdered& window) override;
    void setCell(hash& store, QTreeWidget& list, int row, const QString& name) override;
    QString winStateKey() override { return QStringLiteral("templates"); }
    preferencesOrderedPtr thePrefs() override { return services_.templates; }
    void newItem(QTreeWidget& list, WindowPreferencesOrdered& window) override;
    QString title() override { return QStringLiteral("Templates"); }
    bool cellTextPaint(QPainter& g, const QRect& cell, QTreeWidget& list, int row, int column) override;
    void finished() override;
    void init(WindowPreferencesOrdered& window) override { window.setDefaultRowHeight(16); }
    QString duplicateNameText() override { return QStringLiteral("There is already a template with that name!"); }
    void cancelled() override;

    // Draws one cell of a template row: a picture at the cell's corner and the
    // text after it (x 22), or the text alone at x 3.
    static void drawCell(QPainter& g, const QRect& cell, const QString& text, const QImage& picture);

private:
    editorServices& services_;
    QPointer<WindowPreferencesOrdered>* slot_;
};

// The template's icon: draws it, takes the focus, and answers the Edit
// menu's Clear, Copy, Cut and Paste while focused; Backspace clears it.
class templateIconCanvas : public QWidget, public menus::CommandTarget {
public:
    explicit templateIconCanvas(QWidget* parent);
    bool handle(const QString& name) override;
    void enable(Menu& bar) override;
    std::function<bool(const QString&)> onCommand;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

public:
    const QImage* picture = nullptr;
};

// The bevelled frame around the icon: takes dropped pictures and files, and
// drags the icon out.
class templateImageWell : public QFrame {
public:
    explicit templateImageWell(QWidget* parent);
    std::function<void(const QImage&)> dropped;
    std::function<void()> pressed;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
};

// The dialog of one template, modal without a nested event loop: init shows
// it; at its end done is called with true after an accepted OK (the name and
// template then hold the edits), or false after Cancel or the close box.
class WindowEditTemplate : public QDialog {
public:
    using doneFn = std::function<void(bool ok, const QString& name, const KVtemplate& record)>;

    WindowEditTemplate(editorServices& services, QWidget* parent = nullptr);
    ~WindowEditTemplate() override;
    void init(const QString& name, const KVtemplate& record, WindowPreferencesOrdered* parentEditor, doneFn done);
    void buttonEnabled();
    void doEditClear();
    void doEditCopy();
    void doEditPaste();
    void setPicture(const QImage& picture);
    void okPressed();
    // Capture: opens the capture window; its result replaces the icon unless cancelled.
    void PushButton1_Action();
    QImage picture() const { return thePic; }
    WindowGrabIcon* grabWindow() const { return grab_; }

    // The icon cut to 16 x 16: the source's top-left pixels, never scaled;
    // white where a smaller source ends. Null stays null.
    static QImage cropIcon(const QImage& source);
    // The body as stored: a colon right before a CR gets a space after it,
    // and a body ending in a colon gets one too.
    static QString storedBody(const QString& text);

    bool ok = false;
    QString originalName;
    QPointer<WindowPreferencesOrdered> parentEditor;
    std::unique_ptr<destsChooser> destsHandler;
    bool settingGroups = false;
    bool settingDests = false;
    QImage thePic;

    editFieldUndoableKeyChecker* name;
    editFieldUndoableTextEdit* text;
    templateImageWell* ImageWell1;
    templateIconCanvas* icon_cvs;
    controls::destsListBox* dests_lb;
    QComboBox* group_pop;
    QLabel* Canvas1;
    QPushButton* PushButton1;
    QPushButton* Cancel_but;
    QPushButton* OK_but;

protected:
    void done(int r) override;

private:
    void groupChanged();
    void destsChanged();
    editorServices& services_;
    doneFn done_;
    KVtemplate record_;
    bool ended_ = false;
    QPointer<WindowGrabIcon> grab_;
};

}  // namespace editors
