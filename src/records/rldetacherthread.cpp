#include "records/rldetacherthread.h"

#include "foundation/betastuff.h"
#include "records/attachmentsstuff.h"

RLdetacherThread::RLdetacherThread(attachmentsCatalogPtr catalog, QString bundle, RLdetacherClient* client) {
    task_ = run(std::move(catalog), std::move(bundle), client);
    task_.setTag("RLdetacherThread");
}

platform::Task RLdetacherThread::run(attachmentsCatalogPtr catalog, QString bundle, RLdetacherClient* client) {
    const QString folder = attachmentsStuff::getAttachmentFolderFromBundle(bundle);
    {
        attachmentsStuff::attachmentExtraction extraction(catalog, bundle, folder);
        while (extraction.step()) co_await platform::yield();
    }
    if (client) client->RLdetacherClientDone(bundle, catalog, folder);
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
    if (platform::theClock().ticks() > endTicks) timer_->stop();
}
