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
#include "mainwindow/composearea.h"
#include "platform/alerts.h"
#include "platform/task.h"
#include "settings/kvgroups.h"
#include "settings/kvtemplate.h"
#include "settings/kvtemplates.h"
#include "settings/settingsinterfaces.h"

namespace mainwindow {

namespace {

// Ties the selected icon of the strip to the text and recipients of the compose area. A changed
// selection or a double click reaches clearOutBoxToCurrentTemplate, which looks up the template
// name by the strip's index and fills first the text, then the recipients. The marker below ends a
// field's label, and the cursor is moved from one marker to the next. The settings stores act on
// the same strip and menu through settingsWindowSide.
const QString fieldMarker = QStringLiteral(": ");

// The strip of a window made without the list editors' strip: the icons in
// a row, the selected one framed; a click selects, a double click refills.
class plainTemplateStrip : public QWidget, public templateStrip {
public:
    explicit plainTemplateStrip(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    QWidget* widget() override { return this; }
    // Keeps the selected position if the new list still reaches it, else falls back to 0: with
    // icon 4 selected and three icons handed in, icon 0 becomes current. onChanged is not called,
    // so the compose text stays as it is.
    void setup(const QList<QImage>& icons) override {
        icons_ = icons;
        if (selected_ >= icons_.size()) selected_ = 0;
        update();
    }
    int count() const override { return int(icons_.size()); }
    int selected() const override { return selected_; }
    // Reports through onChanged when the selection moved, or when force is set for the icon
    // already selected. The new index is stored first, because the callback reads selected() to
    // find the template.
    void setSelected(int index, bool force) override {
        if (index < 0 || index >= icons_.size()) return;
        const bool moved = index != selected_;
        selected_ = index;
        update();
        if ((moved || force) && onChanged) onChanged();
    }
    // The silent form: it moves the selection without calling onChanged, so the compose area is
    // not refilled.
    void setSelected_(int index) override {
        if (index >= 0 && index < icons_.size()) selected_ = index;
        update();
    }
    // An empty strip gives a null image, as value() returns a default for an index out of range.
    QImage getSelectedIcon() const override { return icons_.value(selected_); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter g(this);
        for (int i = 0; i < icons_.size(); ++i) {
            // Cells are 18 wide and start every 20 pixels from x = 2, so icon 3 begins at 62.
            // mousePressEvent reverses this sum; the two must change together.
            const QRect cell(2 + 20 * i, (height() - 18) / 2, 18, 18);
            if (i == selected_) g.fillRect(cell, palette().highlight());
            g.drawImage(cell.adjusted(1, 1, -1, -1), icons_[i]);
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        // A press at x = 45 gives (45 - 2) / 20 = 2, the third icon. The gap to the right of a
        // cell counts as part of that cell.
        const int i = (int(e->position().x()) - 2) / 20;
        if (i >= 0 && i < icons_.size()) setSelected(i, false);
    }
    // Qt sends the first press of a double click to mousePressEvent, so the icon under the mouse
    // is already selected when the refill runs.
    void mouseDoubleClickEvent(QMouseEvent*) override {
        if (onDoubleClick) onDoubleClick();
    }

private:
    QList<QImage> icons_;
    int selected_ = 0;
};

}  // namespace

// The compose area as the templates and groups stores reach it.
class composeArea::settingsWindowSide : public settingsMainWindow {
public:
    explicit settingsWindowSide(composeArea& w) : w_(w) {}
    void iconsSetup() override { w_.iconsSetup(); }
    int iconsSelected() override { return w_.strip_->selected(); }
    void iconsSetSelected(int position, bool force) override { w_.strip_->setSelected(position, force); }
    void iconsSetSelected_(int position) override { w_.strip_->setSelected_(position); }
    int outBoxKeyStrokes() override { return w_.outBoxKeyStrokes(); }
    void clearOutBoxToCurrentTemplate() override { w_.clearOutBoxToCurrentTemplate(); }
    void fillTemplateMenu() override { w_.fillTemplateMenu(w_.theTemplateMenu()); }
    void refreshGroups() override { w_.refreshGroups(); }

private:
    composeArea& w_;
};

std::unique_ptr<templateStrip> composeArea::makeStrip(const composeHooks& hooks, platform::Desktop& desktop,
                                                      platform::Clock& clock, QWidget* parent) {
    // A hook that returns null is treated like no hook, so the caller gets a strip either way.
    if (hooks.strip)
        if (auto strip = hooks.strip(desktop, clock, parent)) return strip;
    return std::make_unique<plainTemplateStrip>(parent);
}

void composeArea::templatesSetup() {
    side_ = std::make_shared<settingsWindowSide>(*this);
    strip_->onChanged = [this] { icons_changed(); };
    strip_->onDoubleClick = [this] { icons_doubleClick(); };
    host_.icons->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(host_.icons, &QWidget::customContextMenuRequested, &host_.form,
                     betaStuff::guarded("WindowMain.host_.icons", [this](const QPoint& at) {
                         // Built for each request, so the menu shows the templates as they are at
                         // that moment.
                         QMenu menu;
                         fillTemplateMenu(&menu);
                         menu.exec(host_.icons->mapToGlobal(at));  // the chosen item acts itself
                     }));
    theTemplateMenu_ = new QMenu(QStringLiteral("Templates"), &host_.form);
    iconsSetup();
    fillTemplateMenu(theTemplateMenu_);
}

void composeArea::iconsSetup() {
    // The strip's index is later passed to getNthTemplateName, so the icons have to come in the
    // same order as the template names.
    strip_->setup(host_.app.templates().getTemplatesIcons());
    host_.icons->update();
}

void composeArea::clearOutBoxToCurrentTemplate() {
    clearOutBoxToTemplate(host_.app.templates().getNthTemplateName(strip_->selected()));
}

void composeArea::clearOutBoxToTemplate(const QString& name) {
    templateSetup(name);
    // clearOutBoxToText, used by reply and forward, sets this flag to false; here it marks the
    // text as coming from a template.
    outBoxIsTemplateFill_ = true;
    clearOutBox_();
}

// An empty name stands for the default template. If the key is empty or not in the store, t stays
// null and the fill goes on with the bare subject line and no recipient names.
void composeArea::templateSetup(const QString& name) {
    std::shared_ptr<KVtemplate> t;
    KVtemplates& templates = host_.app.templates();
    const QString key = name.isEmpty() ? templates.getDefaultTemplate() : name;
    if (!key.isEmpty() && templates.defined(key)) t = templates.get(key).as<KVtemplate>();
    templateSetupOutbox(t.get());
    templateSetupDestinations(t.get());
}

QString composeArea::templateGetText(const KVtemplate* t) const { return t ? t->body : QStringLiteral("Subject: "); }

void composeArea::templateSetupOutbox(const KVtemplate* t) {
    fields_.outBox->setText(templateGetText(t));
    selectFirstField();
}

// A group named in the template takes precedence over its own destinations. "All" in any case
// means all destinations, and a group the store does not know leaves the names empty.
void composeArea::templateSetupDestinations(const KVtemplate* t) {
    KVdestsListBoxHandler* h = destsHandler();
    if (!h) return;
    QString names;
    if (t) {
        if (t->group.isEmpty()) names = t->destinations;
        else if (t->group.compare(QLatin1String("All"), Qt::CaseInsensitive) == 0) names = h->getAllDestinations(true);
        else if (KVgroups& groups = host_.app.groups(); groups.defined(t->group))
            names = groups.get(t->group).toString();
    }
    h->selectDestsFromString(names);
}

// Searches from the start of the selection and puts the cursor behind the marker. In "Subject:
// \rName: " with the cursor at 9, the next marker is at 14 and the cursor goes to 16. Without a
// further marker the selection stays put and the result is false.
bool composeArea::selectNextField() {
    const QString text = fields_.outBox->text();
    const int at = text.indexOf(fieldMarker, fields_.outBox->selStart());
    if (at < 0) return false;
    fields_.outBox->setSelection(at + int(fieldMarker.size()), 0);
    return true;
}

// Text without a marker gets the cursor at its end.
void composeArea::selectFirstField() {
    fields_.outBox->setSelection(0, 0);
    if (!selectNextField()) fields_.outBox->setSelection(int(fields_.outBox->text().size()), 0);
}

void composeArea::fillTemplateMenu(QMenu* menu) {
    if (!menu) return;
    menu->clear();
    const QStringList names = host_.app.templates().getTemplatesList();
    for (int i = 0; i < names.size(); ++i) {
        auto* a = new templateMenuItem(*this, &host_.form, names[i], i, menu);
        menu->addAction(a);
        // Only the first nine get a shortcut, since Key_1 + 8 is Key_9 and the next key code is no
        // digit.
        if (i < 9) a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)));
        platform::syncYield();
    }
    // templateMenuAction ignores -2, while -1 opens the template editor and 0 upwards are strip
    // positions.
    menu->addSeparator()->setData(-2);
    auto* edit = new templateMenuItem(*this, &host_.form, QStringLiteral("Edit..."), -1, menu);
    menu->addAction(edit);
    edit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
}

void composeArea::icons_changed() {
    // From ten keystrokes on, moving to another icon leaves the written text alone unless Alt is
    // held. The selection itself has moved by then.
    if (outBoxKeyStrokes_ < 10 || (host_.desktop.keyboardModifiers() & Qt::AltModifier)) clearOutBoxToCurrentTemplate();
}

void composeArea::icons_doubleClick() { clearOutBoxToCurrentTemplate(); }

void composeArea::templateMenuAction(int tag) {
    if (tag == -1) host_.app.doEditTemplates();
    else if (tag >= 0) strip_->setSelected(tag, false);
}

}  // namespace mainwindow
