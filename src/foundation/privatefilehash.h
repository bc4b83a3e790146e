// File stores kept readable and writable by their owner alone (mode 0600):
// the stores that hold names, notes, pass phrases and the identity.
#pragma once

#include <QString>
#include <functional>

#include "foundation/filehash.h"

// A file store that keeps its file readable and writable by its owner alone.
class privateFileHash : public fileHash {
public:
    using fileHash::fileHash;
    [[nodiscard]] bool save() override;

protected:
    // Removes the key and saves; nothing is written when it is absent.
    void removeAndSave(const QString& key);
};

// Saves a store so that its file is private to the user (mode 0600): a new
// file is created so before the first write, an existing one is set so.
bool savePrivately(fileHash& store, const std::function<bool()>& save);
