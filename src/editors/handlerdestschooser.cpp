#include "editors/handlerdestschooser.h"

#include <QItemSelectionModel>

#include "mainwindow/rldestslistboxhandler.h"

namespace editors {
namespace {

class handlerDestsChooser : public destsChooser {
public:
    handlerDestsChooser(controls::destsListBox& box, RLdestinationListPtr list, bool showOnOff, bool byLastName)
        : handler_(RLdestsListBoxHandler::make(box, std::move(list), showOnOff, byLastName)) {
        box.setSelectionMode(QAbstractItemView::MultiSelection);
        box.setSelectionBehavior(QAbstractItemView::SelectRows);
        // Both the user's and the program's changes of the chosen rows.
        connection_ = QObject::connect(box.selectionModel(), &QItemSelectionModel::selectionChanged, &box, [this] {
            if (changed) changed();
        });
    }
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

}  // namespace

destsChooserFactory handlerDestsChoosers(RLdestinationListPtr list, std::function<bool()> sortByLastName,
                                         std::function<bool()> showOnOff) {
    return [list, sortByLastName, showOnOff](controls::destsListBox& box,
                                             destsListOptions options) -> std::unique_ptr<destsChooser> {
        if (options.checkBoxes || options.includeHidden || !list)
            return makeNodeDestsChooser(box, options, namesFromDestinationList(list, sortByLastName));
        return std::make_unique<handlerDestsChooser>(box, list, showOnOff && showOnOff(),
                                                     sortByLastName && sortByLastName());
    };
}

}  // namespace editors
