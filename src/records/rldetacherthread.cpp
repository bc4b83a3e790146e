/*
 * Runs the extraction of a bundle as a coroutine that does one step, yields, and goes on until
 * nothing is left, then reports to its client. A second class retries clean-up on a repeating
 * timer that stops on success or at its deadline.
 */
#include "records/rldetacherthread.h"

#include "foundation/betastuff.h"
#include "records/attachmentsstuff.h"
#include "records/extractionregistry.h"

RLdetacherThread::RLdetacherThread(attachmentsCatalogPtr catalog, QString bundle, RLdetacherClient* client,
                                   RLextractionRegistry* registry) {
    task_ = run(std::move(catalog), std::move(bundle), client, registry);
    task_.setTag("RLdetacherThread");
}

namespace {
// Keeps the bundle entered in the registry for as long as the task lives,
// also when it is cancelled.
struct runningEntry {
    RLextractionRegistry* registry;
    QString bundle;
    runningEntry(RLextractionRegistry* r, QString b) : registry(r), bundle(std::move(b)) {
        if (registry) registry->begin(bundle);
    }
    ~runningEntry() {
        if (registry) registry->end(bundle);
    }
    runningEntry(const runningEntry&) = delete;
    runningEntry& operator=(const runningEntry&) = delete;
};
}  // namespace

// Catalog and bundle come by value so that the coroutine's own frame holds them across the yields.
platform::Task RLdetacherThread::run(attachmentsCatalogPtr catalog, QString bundle, RLdetacherClient* client,
                                     RLextractionRegistry* registry) {
    if (!catalog || bundle.isEmpty()) co_return;
    const QString folder = attachmentsStuff::getAttachmentFolderFromBundle(bundle);
    {
        // The enclosing block destroys the extraction first and the entry second, so the registry
        // mark covers the whole extraction and is gone before the client is called.
        runningEntry entry(registry, bundle);
        attachmentsStuff::attachmentExtraction extraction(catalog, bundle, folder);
        while (extraction.step()) co_await platform::yield();
    }
    if (client) client->RLdetacherClientFinished(bundle, catalog, folder);
}

attachmentCleanupTimer::attachmentCleanupTimer(attachmentCleanupClient* h) : handler(h) {
    endTicks = platform::theClock().ticks() + 3600;
    timer_ = platform::theClock().createTimer();
    timer_->setHandler([this] { action(); });
    timer_->start(1000, platform::Timer::Mode::Multiple);
}

void attachmentCleanupTimer::action() {
    if (handler && handler->deleteAfterDrag()) {
        timer_->stop();
        return;
    }
    // Tested after the attempt, so even a first tick past the deadline asks the well once.
    if (platform::theClock().ticks() > endTicks) timer_->stop();
}
