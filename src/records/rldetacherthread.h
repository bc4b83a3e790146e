// The cooperative task that extracts a received bundle into its folder, and
// the timer that finishes the attachment well's clean-up after a drag.
#pragma once

#include <QString>
#include <memory>

#include "platform/clock.h"
#include "platform/task.h"
#include "records/attachmentscatalog.h"

// Told about a finished extraction.
class RLdetacherClient {
public:
    virtual ~RLdetacherClient() = default;
    virtual void RLdetacherClientFinished(const QString& bundle, attachmentsCatalogPtr catalog,
                                          const QString& folder) = 0;
};

class RLextractionRegistry;

class RLdetacherThread {
public:
    // Starts at once; the extraction goes on (yielding between pieces) even
    // when this object is dropped. The client and the registry, when given,
    // must outlive it; the bundle is entered in the registry while it runs.
    // Without a bundle file (attachments only in the other encoding) or
    // without a catalog it ends at once, creating and showing nothing.
    RLdetacherThread(attachmentsCatalogPtr catalog, QString bundle, RLdetacherClient* client = nullptr,
                     RLextractionRegistry* registry = nullptr);
    bool done() const { return task_.done(); }
    platform::Task& task() { return task_; }

private:
    static platform::Task run(attachmentsCatalogPtr catalog, QString bundle, RLdetacherClient* client,
                              RLextractionRegistry* registry);
    platform::Task task_;
};

// What the cleanup timer asks of the attachment well.
class attachmentCleanupClient {
public:
    virtual ~attachmentCleanupClient() = default;
    // Cleans up the messages whose extraction folders are empty; true when
    // every one was.
    virtual bool deleteAfterDrag() = 0;
};

// Every second asks the well to clean up, until it succeeds or a minute
// (3600 ticks) has passed. Dropping the timer stops it.
class attachmentCleanupTimer {
public:
    explicit attachmentCleanupTimer(attachmentCleanupClient* handler);
    bool isActive() const { return timer_ && timer_->isActive(); }
    void action();

    attachmentCleanupClient* handler;
    int64_t endTicks = 0;

private:
    std::unique_ptr<platform::Timer> timer_;
};
