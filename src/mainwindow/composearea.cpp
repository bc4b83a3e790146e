#include "mainwindow/composearea.h"

#include "mainwindow/composehooks.h"
#include "mainwindow/formprogress.h"
#include "mainwindow/mainservices.h"
#include "transport/rltransferprogress.h"
#include "settings/settingsinterfaces.h"

namespace mainwindow {

composeArea::composeArea(mainServices& app, fields controls, std::unique_ptr<templateStrip> strip)
    : app_(app), fields_(controls), strip_(std::move(strip)) {}

composeArea::~composeArea() = default;

RLtransferProgressInterface* composeArea::transferProgress() const { return progressOwner_.get(); }

void composeArea::templateMenuAction(int tag) {
    if (tag == -1) app_.doEditTemplates();
    else if (tag >= 0) strip_->setSelected(tag, false);
}

}  // namespace mainwindow
