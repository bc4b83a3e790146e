// How one kind of arriving message (mail or flick) of one priority is
// announced: alert window, icon mark, coming to the front, and which sound
// at which volume. Stored in the general settings as an object value.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "foundation/serializable.h"

class myFactory;

class notifyParams : public Serializable {
public:
    static constexpr const char* typeTag = "notifyParams";

    // All flags false, no sound, volume 0.
    notifyParams() = default;
    notifyParams(bool alert, bool icon, bool open, bool soundActive, QString sound, int32_t volume);
    notifyParams(const notifyParams& other) = default;
    notifyParams& operator=(const notifyParams& other) = default;

    QString type() const override { return QString::fromLatin1(typeTag); }
    // alert, icon, open, soundActive, sound, volume: one typed-value line each.
    QByteArray serialize() override;
    // Reads the lines in the same order; a missing line leaves its field as it was.
    bool unserialize(const QByteArray& text) override;

    // Registers the maker of the type tag with the application's factory.
    static void registerMaker(myFactory& factory);

    bool icon = false;
    bool soundActive = false;
    QString sound;
    bool alert = false;
    bool open = false;
    int32_t volume = 0;
};
