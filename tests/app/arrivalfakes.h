// Shared stand-ins of the messaging tests: the general settings with their
// defaults, the sound list on the fake audio back end, a counting mark.
#pragma once

#include <QDir>
#include <QTemporaryDir>

#include "desk/attention.h"
#include "builtin/builtinresources.h"
#include "foundation/preferences.h"
#include "platform/audio.h"
#include "settings/kvprefs.h"
#include "settings/sounds.h"

namespace arrivaltest {

class countingAttention : public attentionSignal {
public:
    bool putMarkUp() override {
        ++ups;
        if (refuse) return false;
        ++up;
        return true;
    }
    void takeMarkDown() override {
        ++downs;
        --up;
    }
    void announce(const announcement& m) override {
        announced << QString("%1 %2: %3 (%4)").arg(m.flick ? "flick" : "mail", m.sender, m.text).arg(m.waiting);
    }
    void withdraw() override { ++withdrawn; }
    bool refuse = false;
    int ups = 0, downs = 0, up = 0;
    QStringList announced;
    int withdrawn = 0;
};

// Settings with the program's defaults and the built-in sounds on the fake player.
struct settingsAndSounds {
    settingsAndSounds() {
        auto defaults = std::make_shared<aHash>();
        KVprefs::getDefaults(*defaults);
        prefs = preferences::make(dir.path(), defaults, "preferences", "prefs", "");
        QDir().mkpath(dir.filePath("Sounds"));
        player = audio.createPlayer();
        soundList =
            sounds::create(audio, player.get(), dir.filePath("Sounds"), prefs,
                           [this](sounds& list) { soundsStuff::fillDefaultSoundList(list, builtins, audio); }, {});
    }
    QTemporaryDir dir;
    std::shared_ptr<preferences> prefs;
    platform::FakeAudio audio;
    std::unique_ptr<platform::moviePlayer> player;
    builtin::builtinResources builtins;
    std::shared_ptr<sounds> soundList;
};

}  // namespace arrivaltest
