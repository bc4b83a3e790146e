/*
 * Turns live Qt widgets, item views and menus into JSON that a test can compare. control describes
 * one widget and controls calls it for a window and its named descendants, while rows and
 * menuEntries read lists and menus. fontJson and colorText serve both control and rows, so a font
 * or colour has the same form in either. Nothing is kept between calls: each result is a snapshot
 * of that moment.
 */
#include "app/driverreadback.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QWidget>

#include "menus/bevelpopup.h"
#include "menus/hcmenu.h"
#include "menus/menu.h"

namespace {
QJsonObject fontJson(const QFont& f) {
    return {{"family", f.family()},
            {"size", f.pointSizeF() > 0 ? f.pointSizeF() : double(f.pixelSize())},
            {"bold", f.bold()},
            {"italic", f.italic()},
            {"underline", f.underline()}};
}

// The text a user reads on the control.
QString shownText(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* t = qobject_cast<QTextEdit*>(w)) return t->toPlainText();
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return p->toPlainText();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) return s->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    if (auto* tabs = qobject_cast<QTabWidget*>(w)) return tabs->tabText(tabs->currentIndex());
    if (auto* bar = qobject_cast<QProgressBar*>(w)) return QString::number(bar->value());
    // Reached only by widgets of none of the classes above, so a top-level label still yields its
    // own text and not a window title.
    if (w->isWindow()) return w->windowTitle();
    return QString();
}

// The text's stretches of one look, in order: "start", "length", "font"
// and "color" (the field's text colour where the stretch sets none).
QJsonArray textRuns(const QTextDocument* doc, const QColor& fieldColour) {
    // Bounds the reply for heavily formatted text. Once 400 runs are stored flush adds nothing
    // more, so the result covers only the first 400 stretches.
    constexpr int kMaxRuns = 400;
    QJsonArray runs;
    QJsonObject last;
    int lastStart = 0, lastLength = 0;
    auto flush = [&] {
        // A length of 0 means that no stretch has been gathered yet, as at the first fragment or
        // in a document without text.
        if (lastLength == 0 || runs.size() >= kMaxRuns) return;
        QJsonObject run = last;
        run.insert("start", lastStart);
        run.insert("length", lastLength);
        runs.append(run);
    };
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid()) continue;
            const QTextCharFormat f = frag.charFormat();
            QFont font = doc->defaultFont();
            // resolve keeps what the fragment's own format sets and fills the rest from the
            // document's default font, so a fragment that only sets bold still reports a family
            // and size.
            font = f.font().resolve(font);
            const QJsonObject look{
                {"font", fontJson(font)},
                {"color", driverReadback::colorText(f.foreground().style() == Qt::NoBrush ? fieldColour
                                                                                          : f.foreground().color())}};
            // Fragments join only when they look alike and touch. A paragraph break takes one
            // position, so equal looks in two paragraphs stay separate: with "ab" at 0 and the
            // next block starting at 3, 0 + 2 is not 3.
            if (look == last && lastStart + lastLength == frag.position()) {
                lastLength += frag.length();
                continue;
            }
            flush();
            last = look;
            lastStart = frag.position();
            lastLength = frag.length();
        }
    // The loop stores a stretch only when the next one begins, so the last one is still pending
    // here.
    flush();
    return runs;
}

const QTextDocument* documentOf(QWidget* w) {
    if (auto* t = qobject_cast<QTextEdit*>(w)) return t->document();
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return p->document();
    return nullptr;
}
}  // namespace

// HexRgb leaves out the alpha channel, so a half transparent red reads as #ff0000.
QString driverReadback::colorText(const QColor& color) { return color.name(QColor::HexRgb); }

QJsonObject driverReadback::control(QWidget* w) {
    if (!w) return {};
    QJsonObject o{{"class", QString::fromLatin1(w->metaObject()->className())},
                  {"name", w->objectName()},
                  {"text", shownText(w)},
                  {"enabled", w->isEnabled()},
                  {"visible", w->isVisible()},
                  {"focus", w->hasFocus()},
                  {"font", fontJson(w->font())},
                  {"color", colorText(w->palette().color(w->foregroundRole()))},
                  {"background", colorText(w->palette().color(w->backgroundRole()))}};
    if (!w->toolTip().isEmpty()) o.insert("toolTip", w->toolTip());
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable()) o.insert("checked", b->isChecked());
    if (auto* g = qobject_cast<QGroupBox*>(w); g && g->isCheckable()) o.insert("checked", g->isChecked());
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        o.insert("readOnly", e->isReadOnly());
        if (!e->placeholderText().isEmpty()) o.insert("placeholder", e->placeholderText());
    }
    if (auto* t = qobject_cast<QTextEdit*>(w)) o.insert("readOnly", t->isReadOnly());
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) o.insert("readOnly", p->isReadOnly());
    if (const QTextDocument* doc = documentOf(w); doc && !doc->isEmpty()) {
        QTextCursor c(const_cast<QTextDocument*>(doc));
        c.setPosition(0);
        // charFormat describes the character before the cursor, so the cursor steps past the first
        // character to read that character's format.
        c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        const QTextCharFormat f = c.charFormat();
        o.insert("charFont", fontJson(f.font()));
        o.insert("charColor", colorText(f.foreground().style() == Qt::NoBrush ? w->palette().color(QPalette::Text)
                                                                              : f.foreground().color()));
        // An empty string means that the character sets no background of its own, which keeps it
        // distinct from one set to the field's colour.
        o.insert("charBackground",
                 f.background().style() == Qt::NoBrush ? QString() : colorText(f.background().color()));
        o.insert("runs", textRuns(doc, w->palette().color(QPalette::Text)));
    }
    // The font typed text takes (a text style sets it), shown or not.
    if (const QTextDocument* doc = documentOf(w)) o.insert("documentFont", fontJson(doc->defaultFont()));
    if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) o.insert("readOnly", s->isReadOnly());
    return o;
}

QJsonArray driverReadback::controls(QWidget* window) {
    QJsonArray out;
    if (!window) return out;
    out.append(control(window));
    // findChildren descends through all levels. Names beginning with qt_ belong to parts Qt builds
    // inside its own widgets, such as qt_scrollarea_viewport, and are left out along with unnamed
    // widgets.
    for (QWidget* w : window->findChildren<QWidget*>())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_"))) out.append(control(w));
    return out;
}

QJsonObject driverReadback::rows(QWidget* widget) {
    QJsonObject o;
    if (auto* bevel = qobject_cast<bevelPopUp*>(widget)) {
        // The pop-up's entries as it offers them, with its caption.
        QJsonArray items, enabled, checked;
        if (bevel->Menu)
            for (const auto& item : bevel->Menu->Items) {
                // A skipped entry is missing from all three arrays, so equal indexes still mean
                // one entry: with the second of three hidden, index 1 is the third.
                if (!item || !item->Visible) continue;
                items.append(QJsonArray{item->Text});
                enabled.append(item->Enabled);
                checked.append(item->Checked);
            }
        o.insert("rows", items);
        o.insert("enabled", enabled);
        o.insert("checked", checked);
        o.insert("currentText", bevel->getCaption());
        return o;
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        QJsonArray items;
        for (int i = 0; i < combo->count(); ++i) items.append(QJsonArray{combo->itemText(i)});
        o.insert("rows", items);
        o.insert("current", combo->currentIndex());
        o.insert("currentText", combo->currentText());
        // With nothing chosen currentIndex is -1, so this array holds -1, where an item view would
        // give an empty one.
        o.insert("selected", QJsonArray{combo->currentIndex()});
        return o;
    }
    auto* view = qobject_cast<QAbstractItemView*>(widget);
    const QAbstractItemModel* model = view ? view->model() : nullptr;
    if (!model) return {{"event", "error"}, {"reason", "not a list"}};
    QJsonArray items, fonts, colors, pictures;
    // Rows are counted below the view's root, so a view set to a branch of its model gives that
    // branch. The children of a row are not entered.
    const QModelIndex root = view->rootIndex();
    for (int r = 0; r < model->rowCount(root); ++r) {
        QJsonArray cells;
        for (int c = 0; c < model->columnCount(root); ++c)
            cells.append(model->index(r, c, root).data(Qt::DisplayRole).toString());
        items.append(cells);
        const QModelIndex first = model->index(r, 0, root);
        const QVariant font = first.data(Qt::FontRole);
        // Each row adds one entry to fonts, pictures and colors, with the view's own look where
        // the model gives none, so these arrays line up with rows.
        fonts.append(font.isValid() ? fontJson(font.value<QFont>()) : fontJson(view->font()));
        pictures.append(first.data(Qt::DecorationRole).isValid());
        const QVariant color = first.data(Qt::ForegroundRole);
        colors.append(color.isValid() ? colorText(color.value<QBrush>().color())
                                      : colorText(view->palette().color(QPalette::Text)));
    }
    // selectedRows lists a row only when all its columns are selected, so one selected cell in a
    // table of several columns does not count.
    QJsonArray selected;
    if (view->selectionModel())
        for (const QModelIndex& i : view->selectionModel()->selectedRows()) selected.append(i.row());
    o.insert("rows", items);
    o.insert("fonts", fonts);
    o.insert("colors", colors);
    o.insert("pictures", pictures);
    o.insert("selected", selected);
    o.insert("current", view->currentIndex().row());
    o.insert("font", fontJson(view->font()));
    return o;
}

QJsonArray driverReadback::menuEntries(const QMenu* menu) {
    QJsonArray out;
    if (!menu) return out;
    // Hidden entries and separators are kept and marked by their flags, unlike the hidden entries
    // in rows, so an index here is the position in the menu's action list.
    for (QAction* a : menu->actions()) {
        QJsonObject e{
            {"name", a->objectName()},       {"text", a->text()},
            {"enabled", a->isEnabled()},     {"visible", a->isVisible()},
            {"checkable", a->isCheckable()}, {"checked", a->isChecked()},
            {"separator", a->isSeparator()}, {"shortcut", a->shortcut().toString(QKeySequence::PortableText)}};
        // The key the entry shows, also where it is not live (both print entries show one key).
        if (auto* item = qobject_cast<MenuItem*>(a); item && !item->shortcutText().isEmpty())
            e.insert("keyText", item->shortcutText());
        if (a->menu()) e.insert("submenu", menuEntries(a->menu()));
        out.append(e);
    }
    return out;
}
