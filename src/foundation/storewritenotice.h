// The program's listener of store writes: a write that fails is told to the
// user in an alert, beside the store's own log line, once; the next failure
// is told again only after some write has succeeded in between. So a full
// disk during a burst of arriving mail, or at start-up, shows one alert, not
// one per file. The alert goes up from the event loop, after the code that
// met the failure has run on.
#pragma once

#include <QString>
#include <memory>

#include "platform/storewrites.h"

namespace platform {
class Desktop;
}

class storeWriteNotice : public platform::StoreWrites {
public:
    static constexpr const char* message = "Kavimo could not save its data.";
    // The explanation: "$" is the file and the reason.
    static constexpr const char* explanation =
        "Writing $ failed. Free some space on the disk, or make the storage folder writable: until then "
        "changes are kept only while Kavimo runs, and mail that can't be stored is refused to its sender.";

    storeWriteNotice();
    ~storeWriteNotice() override;

    void written(const QString& path) override;
    void failed(const QString& path, const QString& error) override;
    QString toldByCaller() override;

    // A failure told (or being told) and no success since.
    bool told() const { return told_; }
    // The words of a failure: the file's name and the reason.
    static QString words(const QString& path, const QString& error);

private:
    bool onLoop() const;

    bool told_ = false;
    QString last_;
    // The posted alert, shared with the call that shows it: cleared when a
    // caller tells the failure itself, or when this listener goes.
    std::shared_ptr<bool> pending_;
};

// A window whose OK could not save says so and stays open: a caution alert
// on the desktop naming what ("Your preferences") and the failed write.
// The store-write listener then shows no notice of that failure.
void tellNotSaved(platform::Desktop& desktop, const QString& what);
