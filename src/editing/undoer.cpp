/*
 * Performs, reverts and repeats actions by moving them between two stacks. newAction pushes onto
 * the undo stack, undo moves its top to the redo stack, and redo moves it back. An action runs
 * inside one of the fire methods, which keep it in actionInProgress meanwhile, so that code called
 * from within can ask inProgress.
 */
#include "editing/undoer.h"

namespace {
// Clears the in-progress mark however the action ends.
struct InProgress {
    InProgress(undoableActionPtr& slot, const undoableActionPtr& a) : slot_(slot) { slot_ = a; }
    ~InProgress() { slot_ = nullptr; }
    undoableActionPtr& slot_;
};
}  // namespace

void undoer::newAction(const undoableActionPtr& action) {
    // The stacks change after the action has run: if doAction throws, both stay as they were, and
    // while it runs getLastAction still gives the action before it.
    fireAction(action);
    redoQueue.clear();
    undoQueue.push(Value(action));
}

void undoer::undo() {
    auto a = undoQueue.pop().as<undoableAction>();
    if (!a) return;
    fireUndoAction(a);
    redoQueue.push(Value(a));
}

void undoer::redo() {
    auto a = redoQueue.pop().as<undoableAction>();
    if (!a) return;
    fireAction(a);
    undoQueue.push(Value(a));
}

bool undoer::undoAvailable() const { return undoQueue.len() > 0; }

bool undoer::redoAvailable() const { return redoQueue.len() > 0; }

undoableActionPtr undoer::getLastAction() const {
    if (undoQueue.len() == 0) return nullptr;
    return undoQueue.get(0).as<undoableAction>();
}

void undoer::clear() {
    redoQueue.clear();
    undoQueue.clear();
}

void undoer::fireAction(const undoableActionPtr& action) {
    InProgress mark(actionInProgress, action);
    action->doAction();
}

void undoer::fireUndoAction(const undoableActionPtr& action) {
    InProgress mark(actionInProgress, action);
    action->undoAction();
}

void undoer::fireMerge(const undoableActionPtr& action, const std::function<void()>& extend) {
    {
        InProgress mark(actionInProgress, action);
        extend();
    }
    redoQueue.clear();
}
