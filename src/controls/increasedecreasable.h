// A field whose selected sub-field can be stepped by arrow buttons.
#pragma once

namespace controls {

class increaseDecreasable {
public:
    virtual ~increaseDecreasable() = default;
    virtual void increaseSelectedField() = 0;
    virtual void decreaseSelectedField() = 0;
    virtual void giveMeFocus() = 0;
};

}  // namespace controls
