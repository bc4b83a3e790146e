/*
 * Holds named items together with a user-set order, stored as one more entry under orderKey. The
 * editor's list can replace everything through loadFromListBox, while applyChanges merges a list
 * into what is there. Both clear the store, put the items back, write the order last and save
 * once. Subclasses supply the defaults and may change how a list row becomes a value.
 */
#include "settings/preferencesordered.h"

#include "foundation/logger.h"
#include "platform/task.h"

void preferencesOrdered::initOrdered(const QString& folder, const QString& fileName) {
    auto defaults = std::make_shared<aHash>();
    getDefaults(*defaults);
    initialize(folder, defaults, fileName, QString::fromLatin1(prefsFileType), QString());
}

listPtr preferencesOrdered::getOrder() { return PreferencesStuff::prefrencesGetOrder(*this); }

// With the order "Mail<TAB>Phone" an empty name gives the item Mail. Without an order, or with an
// empty first name, the result is nil.
Value preferencesOrdered::get(const QString& name) {
    if (!name.isEmpty()) return preferences::get(name);
    const QString order = defined(orderKey) ? preferences::get(orderKey).toString() : QString();
    const qsizetype tab = order.indexOf(QChar(9));
    const QString first = tab < 0 ? order : order.left(tab);
    if (first.isEmpty()) return Value();
    return preferences::get(first);
}

QString preferencesOrdered::getKeyFromListboxRow(const twoColumnList& listBox, int row) { return listBox.cell(row, 0); }

Value preferencesOrdered::getValueFromListBoxRow(const twoColumnList& listBox, int row) {
    return Value(listBox.cell(row, 1));
}

// With no rows the order key is not written, so getOrder then finds no order at all.
bool preferencesOrdered::loadFromListBox(const twoColumnList& listBox) {
    clear();
    list order;
    const int rows = listBox.rowCount();
    for (int row = 0; row < rows; ++row) {
        const QString name = getKeyFromListboxRow(listBox, row);
        set(name, getValueFromListBoxRow(listBox, row));
        order.append(Value(name));
        platform::syncYield();
    }
    if (rows > 0) set(orderKey, Value(listUtilities::joinList(order, QStringLiteral("\t"))));
    return save();
}

// If the store holds A, B, C and the changes list C, D, the result is C, D, A, B, with C and D
// taken from the changes.
bool preferencesOrdered::applyChanges(hash& changes) {
    // The current items, in their order.
    aHash kept;
    const listPtr keptOrder = getOrder();
    if (keptOrder) {
        for (const Value& name : keptOrder->a) {
            // The base get is called directly so that an empty name is not answered with the first
            // item.
            kept.set(name.toString(), preferences::get(name.toString()));
            platform::syncYield();
        }
    }
    clear();

    list order;
    const listPtr incoming = listUtilities::splitList(changes.get(orderKey).toString(), QStringLiteral("\t"));
    for (const Value& v : incoming->a) {
        // The order key is refused as an item name, since the item would share its entry with the
        // order itself.
        const QString name = v.toString();
        // A name without its item would list an item that does not exist.
        if (name.isEmpty() || name == orderKey || !changes.defined(name)) {
            appLog(4, QStringLiteral("preferencesOrdered.applyChanges"),
                   "no item for \"" + logSafe(name) + "\" in " + file + "; left out");
        } else if (listUtilities::inStringList(name, order)) {
            // Listed once: a second mention would show the item twice.
        } else {
            set(name, changes.get(name));
            order.append(Value(name));
        }
        platform::syncYield();
    }
    if (keptOrder) {
        for (const Value& v : keptOrder->a) {
            const QString name = v.toString();
            // A name already defined came from the changes, or was added earlier in this loop, and
            // must not be overwritten. A nil value means the old order named an item that was not
            // stored.
            if (!name.isEmpty() && !defined(name) && !kept.get(name).isNil()) {
                set(name, kept.get(name));
                order.append(Value(name));
            }
            platform::syncYield();
        }
    }
    set(orderKey, Value(listUtilities::joinList(order, QStringLiteral("\t"))));
    return save();
}
