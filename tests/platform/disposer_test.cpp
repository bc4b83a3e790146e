// Values handed to the disposer are freed on its thread once dropped, none
// is lost, and a value that outlives the disposer is freed where it goes.
#include "platform/disposer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "common/testutil.h"

namespace {

struct freedLog {
    std::mutex mutex;
    std::vector<std::thread::id> where;
};

struct record {
    explicit record(freedLog* l) : log(l) {}
    freedLog* log;
    int payload[16] = {};
    ~record() {
        std::lock_guard<std::mutex> lock(log->mutex);
        log->where.push_back(std::this_thread::get_id());
    }
};

TEST(Disposer, DroppedValuesAreFreedOffTheCallersThreadAndNoneIsLost) {
    freedLog log;
    const size_t count = 1000;
    {
        platform::Disposer disposer;
        for (size_t i = 0; i < count; ++i) {
            std::shared_ptr<record> r = disposer.handOver(std::make_shared<record>(&log));
            std::shared_ptr<record> copy = r;  // the last holder frees it
            r.reset();
            ASSERT_EQ(copy->log, &log);
        }
        // The disposer's thread takes them in batches, in its own time.
        EXPECT_TRUE(testutil::waitFor([&] { return disposer.batches() > 0; }));
    }
    ASSERT_EQ(log.where.size(), count);
    const std::set<std::thread::id> threads(log.where.begin(), log.where.end());
    EXPECT_FALSE(threads.count(std::this_thread::get_id()));
}

TEST(Disposer, AValueDroppedAfterTheDisposerIsFreedWhereItIsDropped) {
    freedLog log;
    std::shared_ptr<record> kept;
    {
        platform::Disposer disposer;
        kept = disposer.handOver(std::make_shared<record>(&log));
        EXPECT_FALSE(disposer.handOver(std::shared_ptr<record>()));
    }
    EXPECT_TRUE(log.where.empty());
    kept.reset();
    ASSERT_EQ(log.where.size(), 1u);
    EXPECT_EQ(log.where.front(), std::this_thread::get_id());
}

}  // namespace
