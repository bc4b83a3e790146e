// The Qt Multimedia sound system as a module of its own (kavimo-audio.so),
// which the program loads at its first sound (platform::loadQtAudioModule).
#include "platform/audio.h"

extern "C" __attribute__((visibility("default"))) platform::audio* kavimoMakeQtAudio(platform::Clock* clock,
                                                                                     long long holdLimitMs) {
    return platform::createQtAudio(*clock, int64_t(holdLimitMs)).release();
}
