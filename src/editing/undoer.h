// The undo manager of one field: a stack of actions that can be undone and one
// of actions that can be redone, both unbounded, top at index 0.
#pragma once

#include <functional>

#include "editing/undoableaction.h"
#include "foundation/list.h"

class undoer {
public:
    undoer() = default;
    virtual ~undoer() = default;
    undoer(const undoer&) = delete;
    undoer& operator=(const undoer&) = delete;

    // Performs the action, empties the redo stack and pushes the action.
    virtual void newAction(const undoableActionPtr& action);
    virtual void redo();
    virtual void undo();
    virtual bool undoAvailable() const;
    virtual bool redoAvailable() const;
    // The top of the undo stack, left in place; nullptr when it is empty.
    virtual undoableActionPtr getLastAction() const;
    virtual void clear();
    virtual void fireAction(const undoableActionPtr& action);
    virtual void fireUndoAction(const undoableActionPtr& action);
    // Extends the action on top of the undo stack: runs extend with the action
    // marked in progress. The text changes, so what was undone before can no
    // longer be redone over it: the redo stack is emptied.
    virtual void fireMerge(const undoableActionPtr& action, const std::function<void()>& extend);

    bool inProgress() const { return actionInProgress != nullptr; }

    list redoQueue;
    list undoQueue;
    undoableActionPtr actionInProgress;
};
