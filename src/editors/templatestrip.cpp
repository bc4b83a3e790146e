/*
 * Wraps an iconList widget in the templateStrip interface, so code holding only that interface can
 * fill the strip and read or change its selection. Calls go straight down to the list, while the
 * list's change and double-click signals come back up through the onChanged and onDoubleClick
 * callbacks.
 */
#include "editors/templatestrip.h"

#include "editors/iconlist.h"
#include "foundation/betastuff.h"

namespace editors {

namespace {

class iconListStrip : public mainwindow::templateStrip {
public:
    iconListStrip(platform::Desktop& desktop, platform::Clock& clock, QWidget* parent)
        : list_(new iconList(desktop, clock, parent)) {
        // The callback is looked up when the signal fires, so it may be set after construction;
        // while it is empty the signal is ignored.
        QObject::connect(list_, &iconList::changed, list_, betaStuff::guarded("templatestrip.list_", [this] {
                             if (onChanged) onChanged();
                         }));
        QObject::connect(list_, &iconList::doubleClick, list_,
                         betaStuff::guarded("templatestrip.list_", [this](int, int) {
                             if (onDoubleClick) onDoubleClick();
                         }));
    }
    QWidget* widget() override { return list_; }
    void setup(const QList<QImage>& icons) override {
        list_->setup(icons);
        list_->update();
    }
    int count() const override { return int(list_->icons.size()); }
    int selected() const override { return list_->selected; }
    void setSelected(int index, bool force) override {
        // An index outside the list is dropped and the selection stays: with 3 icons, 0 to 2 pass,
        // while -1 and 3 do nothing.
        if (index >= 0 && index < list_->icons.size()) list_->setSelected(index, force);
    }
    void setSelected_(int index) override {
        if (index >= 0 && index < list_->icons.size()) list_->setSelected_(index);
    }
    QImage getSelectedIcon() const override { return list_->getSelectedIcon(); }

private:
    iconList* list_;  // a child of the window
};

}  // namespace

std::unique_ptr<mainwindow::templateStrip> makeTemplateStrip(platform::Desktop& desktop, platform::Clock& clock,
                                                             QWidget* parent) {
    return std::make_unique<iconListStrip>(desktop, clock, parent);
}

}  // namespace editors
