#include "editing/spellerundoermenuhandler.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>

#include "editing/speller.h"

spellerUndoerMenuHandler::spellerUndoerMenuHandler(speller& field) : mySpeller(field) {}

void spellerUndoerMenuHandler::setMenu() {
    Items.clear();
    const bool selected = mySpeller.selLength() > 0;
    const QClipboard* clip = QApplication::clipboard();
    Items.push_back({QStringLiteral("Cut"), selected && !mySpeller.isReadOnly()});
    Items.push_back({QStringLiteral("Copy"), selected});
    Items.push_back({QStringLiteral("Paste"), clip && !clip->text().isEmpty() && !mySpeller.isReadOnly()});
    if (!mySpeller.stuff().spellerIsLoaded()) return;
    QString suggestions;
    bool canAdd = false, canRemove = false;
    if (!mySpeller.fillCorrections(suggestions, canAdd, canRemove)) return;
    Items.push_back({QStringLiteral("-"), false});
    if (suggestions.isEmpty()) {
        Items.push_back({QStringLiteral("<no suggestions>"), false});
    } else {
        for (const QString& s : suggestions.split(QLatin1Char(','))) Items.push_back({s, true});
    }
    Items.push_back({QStringLiteral("-"), false});
    Items.push_back({QStringLiteral("Add Word To Dictionary"), canAdd});
    Items.push_back({QStringLiteral("Remove Word from Dictionary"), canRemove});
}

void spellerUndoerMenuHandler::handleResult(const QString& text, int index) {
    if (index == 0) {
        mySpeller.cut();
    } else if (index == 1) {
        mySpeller.copy();
    } else if (index == 2) {
        mySpeller.paste();
    } else if (index >= 3) {
        const QString word = mySpeller.selText();
        if (text == QLatin1String("Add Word To Dictionary")) {
            mySpeller.stuff().spellerAddToUser(word);
            mySpeller.recheckFromSelStart();
        } else if (text == QLatin1String("Remove Word from Dictionary")) {
            mySpeller.stuff().spellerRemoveFromUser(word);
            mySpeller.recheckFromSelStart();
        } else {
            mySpeller.insertText(text, true);
        }
    }
}

void spellerUndoerMenuHandler::displayMenu(const QPoint& globalPos) {
    setMenu();
    // Shown without a nested event loop: the choice arrives as a signal.
    auto* menu = new QMenu(&mySpeller);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::vector<Entry> items = Items;
    for (size_t i = 0; i < items.size(); ++i) {
        const Entry& e = items[i];
        if (e.text == QLatin1String("-")) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(e.text);
        a->setEnabled(e.enabled);
        const QString text = e.text;
        const int index = int(i);
        QObject::connect(a, &QAction::triggered, &mySpeller, [this, text, index] { handleResult(text, index); });
    }
    menu->popup(globalPos);
}
