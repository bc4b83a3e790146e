/*
 * Keeps the named message templates and brings the main window in line with them. Changes from the
 * editor go through the ordered base class, which merges and saves them, and then updateMenu
 * refreshes the icon strip, compose area and menu. Positions in the strip are positions in the
 * stored order, which is how a selected icon is turned into a name and back. curTemplate carries
 * the selection across a reload, when positions may shift.
 */
#include "settings/kvtemplates.h"

#include "builtin/builtinresources.h"
#include "platform/task.h"

namespace {
bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
}  // namespace

std::shared_ptr<KVtemplates> KVtemplates::create(const QString& dataFolder, builtin::builtinResources& pictures,
                                                 mainWindowLocator mainWindow) {
    return make<KVtemplates>(dataFolder, QStringLiteral("templates"), pictures, std::move(mainWindow));
}

// The order text must name every default item, since the lists and icons are built from the order
// and an item missing there would not appear.
void KVtemplates::getDefaults(hash& defaults) {
    const QChar cr(13);
    defaults.set(QStringLiteral("Mail"),
                 Value(std::make_shared<KVtemplate>(QStringLiteral("Subject: "), QString(), QString(),
                                                    builtinPicture(pictures_.iconMail()))));
    defaults.set(QStringLiteral("Phone"), Value(std::make_shared<KVtemplate>(
                                              QStringLiteral("Phone call from: ") + cr + QStringLiteral("Number: ") +
                                                  cr + QStringLiteral("Company: ") + cr + QStringLiteral("Message: "),
                                              QString(), QString(), builtinPicture(pictures_.iconPhone()))));
    defaults.set(QStringLiteral("Broadcast"),
                 Value(std::make_shared<KVtemplate>(QStringLiteral("Message To All: "), QString(),
                                                    QStringLiteral("All"), builtinPicture(pictures_.iconBugle()))));
    defaults.set(orderKey, Value(QStringLiteral("Mail\tPhone\tBroadcast")));
}

// unserialize accepts any text, so a malformed cell still gives a template, with whatever fields
// could be read.
Value KVtemplates::getValueFromListBoxRow(const twoColumnList& listBox, int row) {
    auto t = std::make_shared<KVtemplate>();
    t->unserialize(listBox.cell(row, 1).toUtf8());
    return Value(t);
}

// The selected name must be read before the base call, which clears the store and with it the
// order that turns the position into a name. Without a main window curTemplate keeps its earlier
// value.
bool KVtemplates::loadFromListBox(const twoColumnList& listBox) {
    if (settingsMainWindow* w = mainWindow_ ? mainWindow_() : nullptr)
        curTemplate = getNthTemplateName(w->iconsSelected());
    return preferencesOrdered::loadFromListBox(listBox);
}

// The window is refreshed even when saving failed, because memory already holds the merged list.
bool KVtemplates::applyChanges(hash& changes) {
    const bool saved = preferencesOrdered::applyChanges(changes);
    updateMenu();
    return saved;
}

// Clearing first leaves no current items for a merge to keep, so templates absent from the given
// table disappear.
bool KVtemplates::setAll(hash& templates) {
    clear();
    return applyChangesNoCallback(templates);
}

QStringList KVtemplates::getTemplatesList() {
    const listPtr order = getOrder();
    return order ? listUtilities::toStrings(*order) : QStringList();
}

QString KVtemplates::getDefaultTemplate() { return getNthTemplateName(0); }

QList<QImage> KVtemplates::getTemplatesIcons() {
    QList<QImage> icons;
    for (const QString& name : getTemplatesList()) {
        // The empty name is caught here because get would answer it with the first template of the
        // order.
        const KVtemplatePtr t = name.isEmpty() ? nullptr : get(name).as<KVtemplate>();
        // A picture is added for every name, even without a template, so that icon positions keep
        // matching name positions.
        icons.append(t && !t->picture.isNull() ? t->picture : builtinPicture(pictures_.iconMail()));
        platform::syncYield();
    }
    return icons;
}

QString KVtemplates::getNthTemplateName(int index) {
    const QStringList names = getTemplatesList();
    return index >= 0 && index < names.size() ? names.at(index) : QString();
}

int KVtemplates::getTemplateIndex(const QString& name) {
    const QStringList names = getTemplatesList();
    for (int i = 0; i < names.size(); ++i)
        if (sameName(names.at(i), name)) return i;
    return -1;
}

// The strip is rebuilt first, and only then is its selection compared with curTemplate. If Phone
// was selected at position 1 and the new order puts it at 2, position 1 now gives another name and
// the selection is moved to 2.
void KVtemplates::updateMenu() {
    settingsMainWindow* w = mainWindow_ ? mainWindow_() : nullptr;
    if (!w) return;
    w->iconsSetup();
    const QString selectedName = getNthTemplateName(w->iconsSelected());
    if (!sameName(selectedName, curTemplate)) {
        // A name that is empty or no longer stored gives -1, and the selection then goes to the
        // first icon.
        const int position = curTemplate.isEmpty() || !defined(curTemplate) ? -1 : getTemplateIndex(curTemplate);
        if (position >= 0) {
            if (w->outBoxKeyStrokes() == 0) w->iconsSetSelected(position, false);
            else w->iconsSetSelected_(position);
        } else {
            w->iconsSetSelected(0, false);
        }
    } else if (w->outBoxKeyStrokes() == 0) {
        // The same name may now stand for an edited template, so the compose area is reset to it,
        // but only while no key strokes are counted there.
        w->clearOutBoxToCurrentTemplate();
    }
    w->fillTemplateMenu();
}

void KVtemplates::nameChange(const QString& oldName, const QString& newName) {
    for (int i = 0; i < len(); ++i) {
        QString key;
        Value value;
        nthPair(i, key, value);
        // The order entry is skipped because its value is a text of names, not a template.
        const KVtemplatePtr t = key == orderKey ? nullptr : value.as<KVtemplate>();
        if (t) {
            const listPtr names = listUtilities::splitList(t->destinations, QStringLiteral(";"));
            const int at = listUtilities::findInStringList(oldName, *names);
            if (at >= 0) {
                names->set(at, Value(newName));
                // The change is made on a copy, so anyone still holding the old template object
                // does not see it altered. Renaming bob to rob turns "ann;bob" into "ann;rob".
                auto changed = std::make_shared<KVtemplate>(*t);
                changed->destinations = listUtilities::joinList(*names, QStringLiteral(";"));
                set(key, Value(changed));
            }
        }
        platform::syncYield();
    }
}
