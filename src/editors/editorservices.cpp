/*
 * Supplies what the editor windows share: pictures and a cursor, the list of recipients to choose
 * from, and the commands that open the windows. For recipients, namesFromDestinationList makes a
 * function that yields names, makeNodeDestsChooser calls it once, and the chooser fills a list box
 * with the result and reports changes of choice through its changed callback. Each open command
 * keeps its window in a slot of openEditors, so a second call raises the window already there and
 * makes no other.
 */
#include "editors/editorservices.h"

#include <QHeaderView>
#include <QPixmap>
#include <QStandardItemModel>

#include "builtin/builtinresources.h"
#include "controls/selectalllists.h"
#include "editors/templates.h"
#include "editors/windowgroups.h"
#include "editors/windowpreferencesordered.h"
#include "node/rldestination.h"
#include "node/rldestinationlist.h"
#include "platform/task.h"

namespace editors {

QImage editorServices::groupsPicture() {
    // Loaded and converted on the first call; later calls return the same image without reading
    // the resource again.
    static const QImage picture = [] {
        QImage p(QStringLiteral(":/kavimo/pictures/groups.png"));
        return p.convertToFormat(QImage::Format_ARGB32);
    }();
    return picture;
}

QCursor editorServices::grabCursor() {
    const QPixmap p(QStringLiteral(":/kavimo/cursors/grab.png"));
    // A missing or unreadable picture gives a null pixmap, so the cross cursor stands in for it.
    if (p.isNull()) return QCursor(Qt::CrossCursor);
    return QCursor(p, 8, 8);  // the built-in cursor's hot spot
}

QImage editorServices::iconMail() const {
    // Without a mail icon among the pictures the caller still gets a usable image, a plain white
    // 16 by 16 square.
    if (const QImage* p = pictures.iconMail()) return *p;
    QImage blank(16, 16, QImage::Format_ARGB32);
    blank.fill(Qt::white);
    return blank;
}

void showAndRaise(QWidget* w) {
    w->show();
    w->raise();
    w->activateWindow();
}

// ---------------------------------------------------------------- recipients lists

userNamesFn namesFromDestinationList(std::shared_ptr<RLdestinationList> list, std::function<bool()> sortByLastName) {
    // The returned function shares ownership of the list, so it can be called after the caller has
    // let go of it. Names and sort order are looked up at each call, so a later change of either
    // shows in the next result; a missing sortByLastName counts as false.
    return [list, sortByLastName](bool includeHidden) {
        QStringList names;
        if (!list) return names;
        list->getSortedDestinationList(names, sortByLastName && sortByLastName(), false);
        if (includeHidden) return names;
        QStringList shown;
        for (const QString& n : names) {
            // A name is left out when its destination has a non-empty "h" value. A name for which
            // the list finds no destination is kept.
            RLdestinationPtr d = list->dest(n);
            if (!d || d->getData(QStringLiteral("h")).isEmpty()) shown << n;
        }
        return shown;
    };
}

namespace {

// Offers the names as rows of a one-column table, chosen by check box or by row selection
// depending on the options. The model is the source of the names in both modes; the chosen state
// lives in the items' check states or in the box's selection model, and isChosen hides that
// difference.
class nodeDestsChooser : public destsChooser {
public:
    nodeDestsChooser(controls::destsListBox& box, destsListOptions options, const QStringList& names)
        : box_(&box), options_(options), model_(new QStandardItemModel(&box)) {
        for (const QString& n : names) {
            auto* item = new QStandardItem(n);
            item->setEditable(false);
            if (options.checkBoxes) {
                item->setCheckable(true);
                item->setCheckState(Qt::Unchecked);
                // With check boxes the tick alone marks a choice, so the row itself can't be
                // selected as well.
                item->setSelectable(false);
            }
            model_->appendRow(item);
        }
        box.setModel(model_);
        box.horizontalHeader()->hide();
        box.verticalHeader()->hide();
        box.horizontalHeader()->setStretchLastSection(true);
        box.setShowGrid(false);
        box.setEditTriggers(QAbstractItemView::NoEditTriggers);
        box.verticalHeader()->setDefaultSectionSize(box.fontMetrics().height() + 4);
        if (options.checkBoxes) {
            box.setSelectionMode(QAbstractItemView::NoSelection);
            // Connected after the rows are filled, so building the list reports no change.
            connection_ = QObject::connect(model_, &QStandardItemModel::itemChanged, &box,
                                           betaStuff::guarded("destsChange", [this] {
                                               if (!quiet_ && changed) changed();
                                           }));
        } else {
            box.setSelectionMode(QAbstractItemView::ExtendedSelection);
            box.setSelectionBehavior(QAbstractItemView::SelectRows);
            // setModel gives the view a new selection model, so this connection has to come after
            // it; one made earlier would listen to the old selection model.
            connection_ = QObject::connect(box.selectionModel(), &QItemSelectionModel::selectionChanged, &box,
                                           betaStuff::guarded("destsChange", [this] {
                                               if (!quiet_ && changed) changed();
                                           }));
        }
    }

    // The connected handler captures this, while the box can live on after the chooser; without
    // the disconnect its next change would call into a destroyed object.
    ~nodeDestsChooser() override { QObject::disconnect(connection_); }

    QString getCurrentSelections() override {
        QStringList chosen;
        for (int r = 0; r < model_->rowCount(); ++r)
            if (isChosen(r)) chosen << model_->item(r)->text();
        return chosen.join(QLatin1Char(';'));
    }

    void setCurrentSelections(const QString& names) override {
        QSet<QString> wanted;
        // Both sides are case-folded, so "ann;BOB" chooses the rows "Ann" and "Bob". Names that
        // match no row are ignored, and rows not named lose their choice.
        for (const QString& n : names.split(QLatin1Char(';'))) wanted.insert(n.toCaseFolded());
        choose([&](int r) { return wanted.contains(model_->item(r)->text().toCaseFolded()); });
    }

    void clearAllSelections() override {
        choose([](int) { return false; });
    }
    void chooseAll() override {
        choose([](int) { return true; });
    }
    int rowCount() override { return model_->rowCount(); }
    void cleanup() override {}

private:
    bool isChosen(int r) const {
        if (options_.checkBoxes) return model_->item(r)->checkState() == Qt::Checked;
        return box_ && box_->selectionModel()->isRowSelected(r, QModelIndex());
    }

    // Sets every row at once and tells the owner once, when anything changed.
    void choose(const std::function<bool(int)>& want) {
        bool any = false;
        // Changing a row emits its signal at once, and the connected handlers stay silent while
        // this is set. Otherwise choosing 50 rows by check box would call changed 50 times.
        quiet_ = true;
        if (options_.checkBoxes) {
            for (int r = 0; r < model_->rowCount(); ++r) {
                const Qt::CheckState s = want(r) ? Qt::Checked : Qt::Unchecked;
                if (model_->item(r)->checkState() != s) {
                    model_->item(r)->setCheckState(s);
                    any = true;
                }
                platform::syncYield();
            }
        } else if (box_) {
            QItemSelection selection;
            for (int r = 0; r < model_->rowCount(); ++r) {
                if (want(r)) selection.select(model_->index(r, 0), model_->index(r, 0));
                // Compared before the selection is replaced below, while isChosen still tells the
                // old state. With rows 0 and 1 selected and 1 and 2 wanted, rows 0 and 2 differ,
                // so any becomes true.
                if (want(r) != isChosen(r)) any = true;
            }
            // Replaces the whole selection in one step: rows absent from the new one are
            // deselected, and an empty one clears the box.
            box_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        quiet_ = false;
        // Called last, so an owner that reads the selections from here sees the final state.
        // Asking for what is already chosen calls nothing.
        if (any && changed) changed();
    }

    QPointer<controls::destsListBox> box_;
    destsListOptions options_;
    QStandardItemModel* model_;
    QMetaObject::Connection connection_;
    bool quiet_ = false;
};

}  // namespace

std::unique_ptr<destsChooser> makeNodeDestsChooser(controls::destsListBox& box, destsListOptions options,
                                                   const userNamesFn& names) {
    // The names are fetched once, here; later changes to their source don't reach this chooser.
    // Without a names function the list is empty.
    return std::make_unique<nodeDestsChooser>(box, options, names ? names(options.includeHidden) : QStringList());
}

// ---------------------------------------------------------------- the open commands

WindowPreferencesOrdered* doEditFlickbacks(editorServices& services, openEditors& open) {
    if (open.editFlickbacksWin) {
        showAndRaise(open.editFlickbacksWin);
        return open.editFlickbacksWin;
    }
    // The handler is given the address of the slot as well as the slot being set here, so open
    // must stay in place for as long as the handler uses that address. The same holds for the two
    // commands that follow.
    open.editFlickbacksWin = WindowPreferencesOrdered::make(
        services, std::make_unique<flickbacksHandler>(services.flickbacks, &open.editFlickbacksWin), false, true);
    return open.editFlickbacksWin;
}

WindowPreferencesOrdered* doEditAutoReplies(editorServices& services, openEditors& open) {
    if (open.editAutoRepliesWin) {
        showAndRaise(open.editAutoRepliesWin);
        return open.editAutoRepliesWin;
    }
    open.editAutoRepliesWin = WindowPreferencesOrdered::make(
        services, std::make_unique<AutoRepliesHandler>(services.autoReplies, &open.editAutoRepliesWin), false, true);
    return open.editAutoRepliesWin;
}

WindowPreferencesOrdered* doEditTemplates(editorServices& services, openEditors& open) {
    if (open.editTemplatesWin) {
        showAndRaise(open.editTemplatesWin);
        return open.editTemplatesWin;
    }
    open.editTemplatesWin = WindowPreferencesOrdered::make(
        services, std::make_unique<templatesHandler>(services, &open.editTemplatesWin), false, true);
    return open.editTemplatesWin;
}

WindowGroups* doEditGroups(editorServices& services, openEditors& open) {
    if (open.theWindowGroups) {
        showAndRaise(open.theWindowGroups);
        return open.theWindowGroups;
    }
    // No separate handler here: the window's own make receives the address of the slot.
    open.theWindowGroups = WindowGroups::make(services, &open.theWindowGroups);
    return open.theWindowGroups;
}

}  // namespace editors
