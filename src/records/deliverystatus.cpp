/*
 * Translates between deliveryStatus and its stored text through one table indexed by the enum's
 * value.
 */
#include "records/deliverystatus.h"

#include <array>
#include <cstddef>

namespace {
// The stored texts in the enum's order; other, last, has none.
constexpr std::array<const char*, 12> texts{"0", "1", "2", "3", "4", "5", "6", "7", "10", "11", "12", "13"};
// Adding a status before other without its text stops the build.
static_assert(size_t(deliveryStatus::other) == texts.size());
}  // namespace

QString deliveryStatusText(deliveryStatus status) {
    const auto i = size_t(status);
    // sending has index 8 but gives "10".
    return i < texts.size() ? QString::fromLatin1(texts[i]) : QString();
}

deliveryStatus deliveryStatusFromText(const QString& text) {
    for (size_t i = 0; i < texts.size(); ++i)
        if (text == QLatin1String(texts[i])) return deliveryStatus(i);
    return deliveryStatus::other;
}
