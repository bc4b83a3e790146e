// A pop-up menu that records what it was asked to show and answers at once
// with a chosen index.
#pragma once

#include <QStringList>

#include "editing/contextmenupresenter.h"

class RecordingMenuPresenter : public contextMenuPresenter {
public:
    void present(const QList<contextMenuEntry>& entries, QPoint globalPos, QWidget* window,
                 std::function<void(int)> done) override {
        shown.append(entries);
        points.append(globalPos);
        windows.append(window);
        if (beforeAnswer) beforeAnswer();
        bool ok = choice >= 0 && choice < entries.size() && entries[choice].enabled && entries[choice].text != "-";
        done(ok ? choice : -1);
    }
    // "Cut+", "Copy-": the entries last shown with their enabling.
    QStringList lastEntries() const {
        QStringList out;
        if (shown.isEmpty()) return out;
        for (const auto& e : shown.last()) out << e.text + (e.enabled ? "+" : "-");
        return out;
    }

    int choice = -1;
    std::function<void()> beforeAnswer;
    QList<QList<contextMenuEntry>> shown;
    QList<QPoint> points;
    QList<QWidget*> windows;
};
