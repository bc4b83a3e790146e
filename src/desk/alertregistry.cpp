/*
 * Maps message ids to alert windows and drops entries whose window has died. Entering a window
 * also subscribes to its destruction, so an entry leaves through an explicit remove or through
 * that signal. Entries hold weak pointers, so a lookup gives null both for an unknown id and for a
 * window already gone.
 */
#include "desk/alertregistry.h"

#include <vector>

#include "foundation/betastuff.h"
#include "platform/task.h"

namespace {
struct alertWindowEntry : public virtual Object {
    QPointer<QWidget> window;
};
}  // namespace

void alertRegistry::enter(const QString& messageID, QWidget* window) {
    auto entry = std::make_shared<alertWindowEntry>();
    entry->window = window;
    alerts.set(messageID, Value(entry));
    // A window destroyed without removing itself takes its entry along.
    watches_.push_back(QObject::connect(window, &QObject::destroyed,
                                        betaStuff::guarded("alertRegistry.window", [this, messageID](QObject* gone) {
                                            // The weak pointer may already read null while its
                                            // window is being destroyed, so null counts as gone. A
                                            // different live window entered later under the same
                                            // id keeps its entry.
                                            QWidget* held = this->window(messageID);
                                            if (!held || static_cast<QObject*>(held) == gone) remove(messageID);
                                        })));
}

alertRegistry::~alertRegistry() {
    // The handlers capture this, and a window can outlive the registry.
    for (const auto& c : watches_) QObject::disconnect(c);
}

void alertRegistry::remove(const QString& messageID) {
    if (alerts.defined(messageID)) alerts.delete_(messageID);
}

QWidget* alertRegistry::window(const QString& messageID) {
    if (!alerts.defined(messageID)) return nullptr;
    auto entry = alerts.get(messageID).as<alertWindowEntry>();
    return entry ? entry->window.data() : nullptr;
}

void alertRegistry::closeAllAlerts() {
    std::vector<QPointer<QWidget>> snapshot;
    // Closing a window can remove its entry and shift the indexes, so the pointers are copied out
    // before the first close.
    for (int i = 0; i < alerts.len(); ++i) {
        auto entry = alerts.nthValue(i).as<alertWindowEntry>();
        snapshot.emplace_back(entry ? entry->window : QPointer<QWidget>());
    }
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
        if (QWidget* w = it->data()) w->close();
        platform::syncYield();
    }
}
