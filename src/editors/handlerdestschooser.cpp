/*
 * Builds the recipients choosers the editors ask for and decides, list by list, which of two kinds
 * serves. One passes its calls on to an RLdestsListBoxHandler and turns the box's selection signal
 * into changed. The other wraps a plain chooser, registers with the destination list and replaces
 * that inner chooser after a refresh. Both work on a box handed to them and share the destination
 * list.
 */
#include "editors/handlerdestschooser.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTimer>

#include "controls/selectalllists.h"
#include "foundation/betastuff.h"
#include "widgets/rldestslistboxhandler.h"

namespace editors {
namespace {

class handlerDestsChooser : public destsChooser {
public:
    handlerDestsChooser(controls::destsListBox& box, RLdestinationListPtr list, bool showOnOff, bool byLastName)
        : handler_(RLdestsListBoxHandler::make(box, std::move(list), showOnOff, byLastName)) {
        // The initializer list has already built the handler here. The signal below must come from
        // the box's final selection model: a Qt view gets a new one with each setModel, and a
        // connection to the old one would stay silent.
        box.setSelectionMode(QAbstractItemView::MultiSelection);
        box.setSelectionBehavior(QAbstractItemView::SelectRows);
        // Both the user's and the program's changes of the chosen rows.
        connection_ = QObject::connect(box.selectionModel(), &QItemSelectionModel::selectionChanged, &box,
                                       betaStuff::guarded("handlerdestschooser.selectionChanged", [this] {
                                           if (changed) changed();
                                       }));
    }
    // The connection's context is the box, which may live longer than this object, while its
    // function holds this; so it is cut before handler_ goes.
    ~handlerDestsChooser() override { QObject::disconnect(connection_); }

    QString getCurrentSelections() override { return handler_->getCurrentSelections(); }
    void setCurrentSelections(const QString& names) override { handler_->setCurrentSelections(names); }
    void clearAllSelections() override { handler_->clearAllSelections(); }
    void chooseAll() override { handler_->setCurrentSelections(handler_->getAllDestinations(false)); }
    int rowCount() override { return handler_->model().size(); }
    void cleanup() override { handler_->cleanup(); }

private:
    std::unique_ptr<RLdestsListBoxHandler> handler_;
    QMetaObject::Connection connection_;
};

// The plain chooser (check boxes, hidden users) kept in step with the
// destination list: when users arrive, leave or are renamed or hidden, the
// rows are made again from the names, on the loop's next turn, with the
// same names chosen.
class followingDestsChooser : public destsChooser, public RLdestinationStatusClient {
public:
    followingDestsChooser(controls::destsListBox& box, destsListOptions options, RLdestinationListPtr list,
                          userNamesFn names)
        : box_(&box), options_(options), list_(std::move(list)), names_(std::move(names)) {
        make();
        list_->registerDestinationStatusClient(this);
    }
    ~followingDestsChooser() override { cleanup(); }

    QString getCurrentSelections() override { return inner_->getCurrentSelections(); }
    void setCurrentSelections(const QString& names) override { inner_->setCurrentSelections(names); }
    void clearAllSelections() override { inner_->clearAllSelections(); }
    void chooseAll() override { inner_->chooseAll(); }
    int rowCount() override { return inner_->rowCount(); }
    // An empty list_ marks the end of following: a second call, such as the destructor's after the
    // owner's, does nothing, and a queued remake leaves the rows alone.
    void cleanup() override {
        if (list_) list_->unregisterDestinationStatusClient(this);
        list_.reset();
    }

    // A status alone shows nothing in these lists.
    void destinationStatusChanged(const QString&, const QString&) override {}
    void destinationStatusRefresh(RLdestinationList&, const QString&) override {
        // Several refreshes in one turn of the event loop lead to a single remake: the first sets
        // pending_, the others return here.
        if (pending_ || !box_) return;
        pending_ = true;
        QTimer::singleShot(0, box_.data(), [this] {
            pending_ = false;
            if (list_ && box_) remake();
        });
    }

private:
    void make() {
        inner_ = makeNodeDestsChooser(*box_, options_, names_);
        // Reads changed at the time of the call, so an owner may set it after construction and it
        // carries over to each new inner_.
        inner_->changed = [this] {
            if (changed) changed();
        };
    }
    void remake() {
        // The names are taken before make() replaces inner_. With "Ann;Bob" chosen and Bob gone,
        // only Ann is chosen again, as a name without a row is ignored.
        const QString chosen = inner_->getCurrentSelections();
        QAbstractItemModel* old = box_->model();
        make();
        // The rows' model belongs to the box; the one replaced goes.
        if (old && old != box_->model()) old->deleteLater();
        // Putting the old choice back is no news for the owner, so the forwarding function is set
        // aside meanwhile.
        auto tell = std::move(inner_->changed);
        inner_->setCurrentSelections(chosen);
        inner_->changed = std::move(tell);
    }

    QPointer<controls::destsListBox> box_;
    destsListOptions options_;
    RLdestinationListPtr list_;
    userNamesFn names_;
    std::unique_ptr<destsChooser> inner_;
    bool pending_ = false;
};

}  // namespace

destsChooserFactory handlerDestsChoosers(RLdestinationListPtr list, std::function<bool()> sortByLastName,
                                         std::function<bool()> showOnOff) {
    return [list, sortByLastName, showOnOff](controls::destsListBox& box,
                                             destsListOptions options) -> std::unique_ptr<destsChooser> {
        if (!list) return makeNodeDestsChooser(box, options, namesFromDestinationList(list, sortByLastName));
        if (options.checkBoxes || options.includeHidden)
            return std::make_unique<followingDestsChooser>(box, options, list,
                                                           namesFromDestinationList(list, sortByLastName));
        // Both settings are read once, for this list; an unset function counts as false. The
        // branches above pass sortByLastName on as a function instead.
        return std::make_unique<handlerDestsChooser>(box, list, showOnOff && showOnOff(),
                                                     sortByLastName && sortByLastName());
    };
}

}  // namespace editors
