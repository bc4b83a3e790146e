// The store of all templates ("templates" in the data folder): an ordered
// list of named KVtemplate values with three defaults. It keeps the main
// window's icon strip, compose area and Templates menu in step after the list
// changes, and follows users' renames in the recipient lists.
#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "settings/kvtemplate.h"
#include "settings/preferencesordered.h"

namespace builtin {
class builtinResources;
}

class KVtemplates : public preferencesOrdered {
public:
    // The store on the data folder. Pictures come from the built-in
    // resources; the main window, once it exists, from the locator.
    static std::shared_ptr<KVtemplates> create(const QString& dataFolder, builtin::builtinResources& pictures,
                                               mainWindowLocator mainWindow);
    KVtemplates(builtin::builtinResources& pictures, mainWindowLocator mainWindow)
        : pictures_(pictures), mainWindow_(std::move(mainWindow)) {}

    // "Mail", "Phone" and "Broadcast" with the built-in icons, in that order.
    void getDefaults(hash& defaults) override;
    // A template read from the text form in column 1.
    Value getValueFromListBoxRow(const twoColumnList& listBox, int row) override;
    // Remembers the template selected in the icon strip, then loads the list.
    [[nodiscard]] bool loadFromListBox(const twoColumnList& listBox) override;
    // The merge of the ordered list, then updateMenu.
    [[nodiscard]] bool applyChanges(hash& changes) override;

    // Replaces the store by the given templates without telling anyone; saves once.
    [[nodiscard]] virtual bool setAll(hash& templates);
    // The names in order (none without an order).
    virtual QStringList getTemplatesList();
    // The first name of the order; empty when there is none.
    virtual QString getDefaultTemplate();
    // One picture per name of the order: the template's, else the mail icon
    // (also for a name without a stored template).
    virtual QList<QImage> getTemplatesIcons();
    // The name at a position of the order; empty outside it.
    virtual QString getNthTemplateName(int index);
    // The position of the first name of the order equal to name, or -1.
    virtual int getTemplateIndex(const QString& name);
    // Brings the main window's icon strip, compose area and Templates menu in
    // step with the list; nothing before the main window exists.
    virtual void updateMenu();
    // Replaces a user's name in every template's recipients (not saved).
    virtual void nameChange(const QString& oldName, const QString& newName);

    // The template selected in the icon strip when the editor's list was last loaded.
    QString curTemplate;

private:
    QImage builtinPicture(const QImage* picture) const { return picture ? *picture : QImage(); }
    builtin::builtinResources& pictures_;
    mainWindowLocator mainWindow_;
};
using KVtemplatesPtr = std::shared_ptr<KVtemplates>;
