// The extractions running now, by bundle file. The detacher enters its bundle
// while it extracts; the attachment well leaves such a message alone (no
// icon, drag, save or clean-up) and draws it again when the extraction ends.
#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <map>

class RLextractionRegistry {
public:
    using Listener = std::function<void(const QString& bundle)>;

    bool isRunning(const QString& bundle) const;
    // One extraction of the bundle starts / ends; the listeners hear of every end.
    void begin(const QString& bundle);
    void end(const QString& bundle);

    // A listener stays until removed; it may remove itself while called.
    int addListener(Listener listener);
    void removeListener(int id);

private:
    static QString keyOf(const QString& bundle);
    QHash<QString, int> running_;
    std::map<int, Listener> listeners_;
    int nextID_ = 1;
};
