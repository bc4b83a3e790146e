// A reversible action that the undo manager performs, reverts and stacks.
#pragma once

#include <memory>

#include "foundation/value.h"

class undoableAction : public virtual Object {
public:
    // Performs the action, or performs it again after an undo.
    virtual void doAction() = 0;
    // Reverts the action.
    virtual void undoAction() = 0;
};
using undoableActionPtr = std::shared_ptr<undoableAction>;
