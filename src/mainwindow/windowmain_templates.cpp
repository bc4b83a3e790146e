// Templates: the icon strip of the compose area (its selected icon is the
// current template and goes out with every message), filling the compose
// area from a template with its fields and recipients, the Tab key from
// field to field, and the Templates menu.
#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "editing/speller.h"
#include "foundation/betastuff.h"
#include "widgets/kvdestslistboxhandler.h"
#include "mainwindow/mainservices.h"
#include "mainwindow/menuitems.h"
#include "widgets/recipientsarea.h"
#include "mainwindow/windowmain.h"
#include "platform/alerts.h"
#include "platform/task.h"
#include "settings/kvgroups.h"
#include "settings/kvtemplate.h"
#include "settings/kvtemplates.h"
#include "settings/settingsinterfaces.h"

namespace mainwindow {

namespace {

const QString fieldMarker = QStringLiteral(": ");

// The strip of a window made without the list editors' strip: the icons in
// a row, the selected one framed; a click selects, a double click refills.
class plainTemplateStrip : public QWidget, public templateStrip {
public:
    // Strong focus lets the strip take the keyboard by a click as well as by Tab.
    explicit plainTemplateStrip(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    QWidget* widget() override { return this; }
    void setup(const QList<QImage>& icons) override {
        icons_ = icons;
        // A shorter list can leave the selection past its end: with icon 4 selected and three
        // icons coming in, the selection goes back to 0. No callback runs here, so the compose
        // text stays as it is.
        if (selected_ >= icons_.size()) selected_ = 0;
        update();
    }
    int count() const override { return int(icons_.size()); }
    int selected() const override { return selected_; }
    // An index outside the list is ignored. Selecting the icon that is already selected stays
    // silent unless force is set. The index is stored before onChanged runs, because the handler
    // reads selected() to find the template.
    void setSelected(int index, bool force) override {
        if (index < 0 || index >= icons_.size()) return;
        const bool moved = index != selected_;
        selected_ = index;
        update();
        if ((moved || force) && onChanged) onChanged();
    }
    // Moves the frame without calling onChanged, so a caller can change the selection and leave
    // the compose text alone.
    void setSelected_(int index) override {
        if (index >= 0 && index < icons_.size()) selected_ = index;
        update();
    }
    // With an empty strip value() gives a null image instead of reading past the end.
    QImage getSelectedIcon() const override { return icons_.value(selected_); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter g(this);
        for (int i = 0; i < icons_.size(); ++i) {
            // Cells are 18 pixels wide at a pitch of 20, starting at 2, so icon 1 covers x 22 to
            // 39. The mouse code relies on the same numbers; change both together.
            const QRect cell(2 + 20 * i, (height() - 18) / 2, 18, 18);
            if (i == selected_) g.fillRect(cell, palette().highlight());
            g.drawImage(cell.adjusted(1, 1, -1, -1), icons_[i]);
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        // The inverse of the painted layout: x = 45 gives 43 / 20 = 2. The two-pixel gap after a
        // cell counts as that cell, and the left margin falls to icon 0.
        const int i = (int(e->position().x()) - 2) / 20;
        if (i >= 0 && i < icons_.size()) setSelected(i, false);
    }
    void mouseDoubleClickEvent(QMouseEvent*) override {
        // The position isn't checked: the first press of the pair has already selected the icon
        // under the pointer.
        if (onDoubleClick) onDoubleClick();
    }

private:
    QList<QImage> icons_;
    int selected_ = 0;
};

}  // namespace

// The window as the templates and groups stores reach it.
class WindowMain::settingsWindowSide : public settingsMainWindow {
public:
    // Holds a plain reference, so it must not be called once the window is gone.
    explicit settingsWindowSide(WindowMain& w) : w_(w) {}
    void iconsSetup() override { w_.iconsSetup(); }
    int iconsSelected() override { return w_.compose_->strip_->selected(); }
    void iconsSetSelected(int position, bool force) override { w_.compose_->strip_->setSelected(position, force); }
    void iconsSetSelected_(int position) override { w_.compose_->strip_->setSelected_(position); }
    int outBoxKeyStrokes() override { return w_.compose_->outBoxKeyStrokes(); }
    void clearOutBoxToCurrentTemplate() override { w_.clearOutBoxToCurrentTemplate(); }
    void fillTemplateMenu() override { w_.fillTemplateMenu(w_.compose_->theTemplateMenu()); }
    void refreshGroups() override { w_.refreshGroups(); }

private:
    WindowMain& w_;
};

std::unique_ptr<templateStrip> WindowMain::makeTemplateStrip() {
    // The hook may return null; the plain strip then takes its place, so callers get a strip
    // either way.
    if (services_.hooks.strip)
        if (auto strip = services_.hooks.strip(services_.desktop, services_.clock, this)) return strip;
    return std::make_unique<plainTemplateStrip>(this);
}

void WindowMain::templatesSetup() {
    compose_->side_ = std::make_shared<settingsWindowSide>(*this);
    compose_->strip_->onChanged = [this] { icons_changed(); };
    compose_->strip_->onDoubleClick = [this] { icons_doubleClick(); };
    icons_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(icons_, &QWidget::customContextMenuRequested, this,
            betaStuff::guarded("WindowMain.icons_", [this](const QPoint& at) {
                // Built anew for each click, so it lists the templates as they are now; the items
                // belong to this menu and go with it.
                QMenu menu;
                fillTemplateMenu(&menu);
                menu.exec(icons_->mapToGlobal(at));  // the chosen item acts itself
            }));
    // Must exist before the fill below, which does nothing when given a null menu.
    compose_->theTemplateMenu_ = new QMenu(QStringLiteral("Templates"), this);
    iconsSetup();
    fillTemplateMenu(compose_->theTemplateMenu_);
}

void WindowMain::iconsSetup() {
    std::shared_ptr<KVtemplates> templates = services_.app.templates();
    compose_->strip_->setup(templates ? templates->getTemplatesIcons() : QList<QImage>());
    icons_->update();
}

void WindowMain::clearOutBoxToCurrentTemplate() {
    std::shared_ptr<KVtemplates> templates = services_.app.templates();
    clearOutBoxToTemplate(templates ? templates->getNthTemplateName(compose_->strip_->selected()) : QString());
}

void WindowMain::clearOutBoxToTemplate(const QString& name) {
    templateSetup(name);
    outBoxIsTemplateFill_ = true;
    clearOutBox_();
}

// An empty name means the default template. A name that isn't defined doesn't fall back to the
// default: t stays null, giving the bare subject line and no recipients. The shared pointer here
// keeps the template alive while both helpers use the raw one.
void WindowMain::templateSetup(const QString& name) {
    std::shared_ptr<KVtemplate> t;
    if (std::shared_ptr<KVtemplates> templates = services_.app.templates()) {
        const QString key = name.isEmpty() ? templates->getDefaultTemplate() : name;
        if (!key.isEmpty() && templates->defined(key)) t = templates->get(key).as<KVtemplate>();
    }
    templateSetupOutbox(t.get());
    templateSetupDestinations(t.get());
}

QString WindowMain::templateGetText(const KVtemplate* t) const { return t ? t->body : QStringLiteral("Subject: "); }

// The text has to be in place first, since the field search reads it back. For "Subject: " the
// marker is at 7, so the caret lands at 9, the end.
void WindowMain::templateSetupOutbox(const KVtemplate* t) {
    outBox_->setText(templateGetText(t));
    selectFirstField();
}

void WindowMain::templateSetupDestinations(const KVtemplate* t) {
    KVdestsListBoxHandler* h = destsHandler();
    if (!h) return;
    QString names;
    if (t) {
        // A template's group wins over its own destinations. "All" is matched in any case before
        // the groups are looked up, and an undefined group leaves the names empty rather than
        // using the destinations.
        if (t->group.isEmpty()) names = t->destinations;
        else if (t->group.compare(QLatin1String("All"), Qt::CaseInsensitive) == 0) names = h->getAllDestinations(true);
        else if (std::shared_ptr<KVgroups> groups = services_.app.groups(); groups && groups->defined(t->group))
            names = groups->get(t->group).toString();
    }
    h->selectDestsFromString(names);
}

// Searches from the start of the selection and puts the caret behind the marker, so the next call
// finds the following field. In "To: \rCc: " the caret goes from 0 to 4, then to 9; the third call
// returns false and leaves it there.
bool WindowMain::selectNextField() {
    const QString text = outBox_->text();
    const int at = text.indexOf(fieldMarker, outBox_->selStart());
    if (at < 0) return false;
    outBox_->setSelection(at + int(fieldMarker.size()), 0);
    return true;
}

void WindowMain::selectFirstField() {
    // The search begins at the caret, so it has to go to the top first. Text without a marker gets
    // the caret at its end.
    outBox_->setSelection(0, 0);
    if (!selectNextField()) outBox_->setSelection(int(outBox_->text().size()), 0);
}

void WindowMain::fillTemplateMenu(QMenu* menu) {
    if (!menu) return;
    menu->clear();
    std::shared_ptr<KVtemplates> templates = services_.app.templates();
    const QStringList names = templates ? templates->getTemplatesList() : QStringList();
    for (int i = 0; i < names.size(); ++i) {
        auto* a = new templateMenuItem(this, names[i], i, menu);
        menu->addAction(a);
        // Only the first nine get a digit, Ctrl+1 to Ctrl+9; the key code after 9 is no longer a
        // digit.
        if (i < 9) a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)));
        platform::syncYield();
    }
    // Templates are numbered from 0, so -2 here and -1 for the edit entry can't match one of them.
    menu->addSeparator()->setData(-2);
    auto* edit = new templateMenuItem(this, QStringLiteral("Edit..."), -1, menu);
    menu->addAction(edit);
    edit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
}

// Protects typed text: after nine keystrokes a new icon still refills the area, from ten on only
// with Alt held. Otherwise the selection moves and the text stays.
void WindowMain::icons_changed() {
    if (compose_->outBoxKeyStrokes_ < 10 || (services_.desktop.keyboardModifiers() & Qt::AltModifier))
        clearOutBoxToCurrentTemplate();
}

// Refills whatever the keystroke count, unlike a change of selection.
void WindowMain::icons_doubleClick() { clearOutBoxToCurrentTemplate(); }

}  // namespace mainwindow
