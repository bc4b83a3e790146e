// Fakes of the windows and menus the settings stores talk to.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "settings/settingsinterfaces.h"

namespace settingstest {

// The editor's two-column list.
class Rows : public twoColumnList {
public:
    Rows(std::initializer_list<QPair<QString, QString>> rows = {}) : rows(rows) {}
    int rowCount() const override { return int(rows.size()); }
    QString cell(int row, int column) const override { return column == 0 ? rows.at(row).first : rows.at(row).second; }
    QList<QPair<QString, QString>> rows;
};

// The main window: an icon strip that keeps its selection as the real one
// does, and a record of what it was asked.
class FakeMainWindow : public settingsMainWindow {
public:
    std::function<int()> iconCount;  // how many icons iconsSetup gives the strip
    void iconsSetup() override {
        calls << "iconsSetup";
        count = iconCount ? iconCount() : 0;
        if (selected >= count) selected = 0;
    }
    int iconsSelected() override { return selected; }
    void iconsSetSelected(int position, bool force) override {
        calls << QString("setSelected %1").arg(position);
        if (position != selected || force) {
            iconsSetSelected_(position);
            calls << "changeAction";
        }
    }
    void iconsSetSelected_(int position) override {
        if (position >= 0 && position < count) selected = position;
    }
    int outBoxKeyStrokes() override { return keyStrokes; }
    void clearOutBoxToCurrentTemplate() override { calls << "refill"; }
    void fillTemplateMenu() override { calls << "fillTemplateMenu"; }
    void refreshGroups() override { calls << "refreshGroups"; }

    int selected = 0;
    int count = 0;
    int keyStrokes = 0;
    QStringList calls;
};

// A pop-up menu's rows.
class FakePopup : public popupMenuRows {
public:
    void addRow(const QString& text) override { rows << text; }
    void setListIndex(int row) override { selected = row; }
    QStringList rows;
    int selected = -1;
};

}  // namespace settingstest
