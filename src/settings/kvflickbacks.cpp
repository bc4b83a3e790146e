/*
 * Opens the quick-reply store and supplies its starting content: button labels mapped to the
 * sentences they stand for, plus one entry under orderKey that lists the labels.
 */
#include "settings/kvflickbacks.h"

std::shared_ptr<KVflickbacks> KVflickbacks::create(const QString& dataFolder) {
    return make<KVflickbacks>(dataFolder, QStringLiteral("Flickbacks"));
}

void KVflickbacks::getDefaults(hash& defaults) {
    defaults.set(QStringLiteral("I'm Busy"), Value("I'm busy right now. Please try again later."));
    defaults.set(QStringLiteral("Thanks"), Value("Thanks."));
    defaults.set(QStringLiteral("No"), Value("No."));
    defaults.set(QStringLiteral("Yes"), Value("Yes."));
    defaults.set(QStringLiteral("Take Message"), Value("Please take a message for me."));
    defaults.set(QStringLiteral("I'll Take It"), Value("I'll take the call, please put it through."));
    defaults.set(QStringLiteral("Hold"), Value("Please tell them to hold."));
    defaults.set(QStringLiteral("OK"), Value("OK."));
    // Repeats the eight labels set above, separated by tabs; keep both in step when a reply is
    // added or renamed.
    defaults.set(orderKey, Value("Yes\tNo\tOK\tThanks\tI'm Busy\tTake Message\tI'll Take It\tHold"));
}
