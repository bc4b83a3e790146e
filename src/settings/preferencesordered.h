// A settings store of named items in a user-set order: one entry per item
// (the key its name) and the order under the key "_", the names joined by TAB.
// The templates, the quick replies and the auto replies are built on it.
#pragma once

#include <QString>
#include <memory>

#include "foundation/list.h"
#include "foundation/preferences.h"
#include "settings/settingsinterfaces.h"

class preferencesOrdered : public preferences {
public:
    static inline const QString orderKey = QStringLiteral("_");

    // Makes the store and opens it on folder/fileName (its defaults come from
    // the subclass's getDefaults, so it is made first and opened after).
    template <class T, class... A>
    static std::shared_ptr<T> make(const QString& folder, const QString& fileName, A&&... args) {
        auto p = std::make_shared<T>(std::forward<A>(args)...);
        p->initOrdered(folder, fileName);
        return p;
    }
    // Fills a defaults table with getDefaults and opens the store with it
    // (file type "prefs", no subfolder): defaults the file lacks are added
    // and the file saved once when any was.
    virtual void initOrdered(const QString& folder, const QString& fileName);

    // The names in order; none when no order is stored.
    virtual listPtr getOrder();
    // The item of that name; an empty name means the first item of the order.
    Value get(const QString& name) override;
    // Replaces the whole store by the rows of the editor's list and saves
    // (no order key when the list has no rows). False when the file could not
    // be written (the store logs it; memory holds the new rows).
    [[nodiscard]] virtual bool loadFromListBox(const twoColumnList& listBox);
    virtual QString getKeyFromListboxRow(const twoColumnList& listBox, int row);
    virtual Value getValueFromListBoxRow(const twoColumnList& listBox, int row);
    // Writes the list's default items and then their order key; none here.
    virtual void getDefaults(hash& defaults) {}
    // Merges a whole list: the incoming items in the incoming order, then the
    // current items that order does not name, in their order; saves once.
    // An incoming name whose item the changes lack is left out, and a name
    // the incoming order repeats is listed once.
    [[nodiscard]] bool applyChanges(hash& changes) override;
};
using preferencesOrderedPtr = std::shared_ptr<preferencesOrdered>;
