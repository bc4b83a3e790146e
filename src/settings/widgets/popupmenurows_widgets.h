// A QComboBox as the pop-up menu the sound list and the font list fill.
#pragma once

#include <QComboBox>
#include <QPointer>

#include "settings/settingsinterfaces.h"

class comboBoxRows : public popupMenuRows {
public:
    explicit comboBoxRows(QComboBox* box) : box_(box) {}
    void addRow(const QString& text) override {
        if (box_) box_->addItem(text);
    }
    void setListIndex(int row) override {
        if (box_) box_->setCurrentIndex(row);
    }

private:
    QPointer<QComboBox> box_;
};
