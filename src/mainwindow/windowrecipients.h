// The main window's recipients as code outside the window reaches them: the
// To/Cc/Bcc and groups pop-ups, the recipients list and the typed-name
// field, and the recipients area that runs over them with its controller
// (none when the application has no destination list).
#pragma once

#include <memory>

class KVdestsListBoxHandler;
class bevelPopUp;
class recipientsArea;

namespace controls {
class destsListBox;
class typeAhead;
}  // namespace controls

namespace mainwindow {

class windowRecipients {
public:
    struct fields {
        bevelPopUp* to_bvb = nullptr;
        bevelPopUp* groups_bvb = nullptr;
        controls::destsListBox* dests_lb = nullptr;
        controls::typeAhead* destGuessField = nullptr;
    };
    explicit windowRecipients(fields controls);
    ~windowRecipients();
    windowRecipients(const windowRecipients&) = delete;
    windowRecipients& operator=(const windowRecipients&) = delete;

    bevelPopUp* to_bvb() const { return fields_.to_bvb; }
    bevelPopUp* groups_bvb() const { return fields_.groups_bvb; }
    controls::destsListBox* dests_lb() const { return fields_.dests_lb; }
    controls::typeAhead* destGuessField() const { return fields_.destGuessField; }

    // The recipients area over these controls, and its controller.
    recipientsArea* area() const { return area_.get(); }
    KVdestsListBoxHandler* destsHandler() const;
    // Set once, as the compose area is set up (none without a destination list).
    void setArea(std::shared_ptr<recipientsArea> area) { area_ = std::move(area); }

private:
    fields fields_;
    std::shared_ptr<recipientsArea> area_;
};

}  // namespace mainwindow
