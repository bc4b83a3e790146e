// The quick replies ("Flickbacks" in the data folder): named canned answers,
// offered as buttons in the window that shows an arriving flick.
#pragma once

#include "settings/preferencesordered.h"

class KVflickbacks : public preferencesOrdered {
public:
    static std::shared_ptr<KVflickbacks> create(const QString& dataFolder);
    void getDefaults(hash& defaults) override;
};
using KVflickbacksPtr = std::shared_ptr<KVflickbacks>;
