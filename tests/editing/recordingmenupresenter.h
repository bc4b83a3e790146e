// The fields' contextual menu as the application builds it (an HCMenu of
// ConItems), shown through the menus' recording back end: it records what
// was asked and built, and answers at once with a scripted choice.
#pragma once

#include <QStringList>

#include "editing/contextmenupresenter.h"
#include "menus/hcmenu.h"
#include "menus/menubackend.h"

struct RecordingBackendHolder {
    menus::RecordingMenuBackend recorder;
};

class RecordingMenuPresenter : public RecordingBackendHolder, public hcMenuPresenter {
public:
    RecordingMenuPresenter() : hcMenuPresenter(RecordingBackendHolder::recorder) {}

    void present(const QList<contextMenuEntry>& entries, QPoint globalPos, QWidget* window,
                 std::function<void(int)> done) override {
        shown.append(entries);
        points.append(globalPos);
        windows.append(window);
        // The user picks the entry at index `choice` of the root menu (1-based item there).
        recorder.chooseMenuId = choice >= 0 && choice < entries.size() ? HCMenu::rootId : 0;
        recorder.chooseItem = choice + 1;
        recorder.whileOpen = [this] {
            built.clear();
            if (const auto* m = recorder.menuWithId(HCMenu::rootId)) built = m->items;
            if (beforeAnswer) beforeAnswer();
        };
        hcMenuPresenter::present(entries, globalPos, window, [this, done = std::move(done)](int index) {
            answers.append(index);
            done(index);
        });
    }
    // "Cut+", "Copy-": the entries the back end last built, with their enabling.
    QStringList lastEntries() const {
        QStringList out;
        for (const auto& item : built) out << item.text + (item.enabled ? "+" : "-");
        return out;
    }

    int choice = -1;
    std::function<void()> beforeAnswer;
    QList<QList<contextMenuEntry>> shown;
    QList<QPoint> points;
    QList<QWidget*> windows;
    QList<int> answers;
    std::vector<menus::RecordingMenuBackend::Item> built;
};
