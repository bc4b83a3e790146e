/*
 * Keeps a stack of service sets and answers services() from its top, or with the real set when no
 * scope is alive. Store results go to the listener of the set in force at the moment of the call,
 * not the one in force when the write began.
 */
#include "platform/services.h"

#include <vector>

#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/icons.h"
#include "platform/localnetwork.h"
#include "platform/storewrites.h"

namespace platform {

namespace {
// The scopes alive, innermost last. A scope that ends out of order leaves
// the others in force.
std::vector<const Services*>& scopes() {
    static std::vector<const Services*> v;
    return v;
}
}  // namespace

Services Services::real() {
    // Static because Services holds plain pointers: each set made here points to the same four
    // objects, which outlive it.
    static RealClock clock;
    static HeadlessDesktop desktop;
    static SystemLocalNetwork network;
    static ThemeFileIconProvider icons;
    Services s;
    s.clock = &clock;
    s.desktop = &desktop;
    s.localNetwork = &network;
    s.icons = &icons;
    return s;
}

const Services& services() {
    if (!scopes().empty()) return *scopes().back();
    static const Services realOnes = Services::real();
    return realOnes;
}

// The stack holds the address of mine_, so a scope has to stay where it was made.
ServicesScope::ServicesScope(Services s) : mine_(std::move(s)) { scopes().push_back(&mine_); }
ServicesScope::~ServicesScope() { std::erase(scopes(), &mine_); }

void storeWritten(const QString& path) {
    if (StoreWrites* w = services().storeWrites) w->written(path);
}

void storeWriteFailed(const QString& path, const QString& error) {
    if (StoreWrites* w = services().storeWrites) w->failed(path, error);
}

QString storeFailureToldByCaller() {
    StoreWrites* w = services().storeWrites;
    return w ? w->toldByCaller() : QString();
}

}  // namespace platform
