/*
 * Counts the running extractions by absolute bundle path and tells listeners when one ends. begin
 * raises the count, end lowers it and then calls the listeners, so each begin needs its own end.
 */
#include "records/extractionregistry.h"

#include <QFileInfo>
#include <vector>

QString RLextractionRegistry::keyOf(const QString& bundle) { return QFileInfo(bundle).absoluteFilePath(); }

bool RLextractionRegistry::isRunning(const QString& bundle) const {
    return !bundle.isEmpty() && running_.value(keyOf(bundle)) > 0;
}

void RLextractionRegistry::begin(const QString& bundle) {
    if (!bundle.isEmpty()) ++running_[keyOf(bundle)];
}

void RLextractionRegistry::end(const QString& bundle) {
    if (bundle.isEmpty()) return;
    const QString key = keyOf(bundle);
    auto it = running_.find(key);
    if (it == running_.end()) return;
    // After two begins, one end leaves 1: the listeners are called although isRunning is still
    // true.
    if (--it.value() <= 0) running_.erase(it);
    // Ids are gathered first because a listener may change the map; one removed meanwhile is
    // skipped.
    std::vector<int> ids;
    for (const auto& [id, listener] : listeners_) ids.push_back(id);
    for (int id : ids) {
        auto found = listeners_.find(id);
        if (found == listeners_.end()) continue;
        Listener call = found->second;  // the listener may remove itself
        call(bundle);
    }
}

int RLextractionRegistry::addListener(Listener listener) {
    const int id = nextID_++;
    listeners_[id] = std::move(listener);
    return id;
}

void RLextractionRegistry::removeListener(int id) { listeners_.erase(id); }
