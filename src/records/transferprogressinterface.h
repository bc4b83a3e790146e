// What the bundle writer and the bundle copy ask of the shared transfer
// progress bar. The transport's progress bar implements it.
#pragma once

#include <QString>
#include <cstdint>

class RLtransferProgressInterface {
public:
    virtual ~RLtransferProgressInterface() = default;
    // Registers an item (replacing one of the same id) with its total bytes;
    // the bar shows after delayMs (at once for 0).
    virtual void addItem(const QString& itemID, int64_t totalBytes, int delayMs) = 0;
    virtual void increaseSent(const QString& itemID, int64_t bytes) = 0;
    virtual void removeItem(const QString& itemID) = 0;
    virtual void setCaption(const QString& text) = 0;
    virtual QString getCaption() const = 0;
};
