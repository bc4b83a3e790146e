/*
 * Offers two ways to show the same entry list and report an index through done. The QMenu version
 * returns at once and answers later from signal handlers, which share a small state block so that
 * a single answer gets through. The HCMenu version waits for Open and answers before it returns.
 */
#include "editing/contextmenupresenter.h"

#include <QAction>
#include <QMenu>
#include <memory>

#include "foundation/betastuff.h"
#include "menus/hcmenu.h"
#include "platform/task.h"

void qMenuPresenter::present(const QList<contextMenuEntry>& entries, QPoint globalPos, QWidget* window,
                             std::function<void(int)> done) {
    auto* menu = new QMenu(window);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Shared by the handlers' copies of answer, and so alive after present has returned.
    struct State {
        bool answered = false;
        std::function<void(int)> done;
    };
    auto state = std::make_shared<State>();
    state->done = std::move(done);
    auto answer = [state](int index) {
        // The first answer wins: after a choice, the -1 posted when the menu hides is ignored.
        if (state->answered) return;
        state->answered = true;
        state->done(index);
    };
    for (int i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        if (entry.text == QLatin1String("-")) {
            menu->addSeparator();
            // Separators keep their place in the numbering: with Cut, "-" and Paste, choosing
            // Paste answers 2.
            continue;
        }
        QAction* a = menu->addAction(entry.text);
        a->setEnabled(entry.enabled);
        if (entry.checked) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        QObject::connect(a, &QAction::triggered, menu,
                         betaStuff::guarded("contextMenu.choice", [answer, i] { answer(i); }));
    }
    // The menu hides before its chosen action fires: answer "nothing" only
    // after the events pending at that moment have run.
    QObject::connect(menu, &QMenu::aboutToHide, betaStuff::guarded("qMenuPresenter.menu", [answer] {
                         // If no choice was made by the time this runs, the menu was dismissed and
                         // -1 goes out.
                         platform::postToLoop([answer] { answer(-1); });
                     }));
    menu->popup(globalPos);
}

void hcMenuPresenter::present(const QList<contextMenuEntry>& entries, QPoint globalPos, QWidget* window,
                              std::function<void(int)> done) {
    HCMenu menu(backend_);
    for (const auto& entry : entries) {
        // Separators are appended too, so item positions match the entries and SelectedItem can be
        // passed on unchanged.
        ConItem& item = menu.append(entry.text);
        const bool separator = entry.text == QLatin1String("-");
        item.Enabled = entry.enabled && !separator;
        item.Checked = entry.checked && !separator;
    }
    // The model answers only a menu in which an enabled entry was chosen.
    HCMenu* chosen = menu.Open(globalPos.x(), globalPos.y(), window);
    const int index = chosen == &menu ? chosen->SelectedItem : -1;
    done(index);
}
