// The application's sounds by name: built-in sounds, the sound files of the
// application's sounds folder and those of the system's sound folders, each a
// playable eSound; a later source replaces an earlier one of the same name.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

#include "foundation/hash.h"
#include "foundation/preferences.h"
#include "settings/settingsinterfaces.h"

namespace platform {
class audio;
class moviePlayer;
class soundEffect;
}  // namespace platform
namespace builtin {
class builtinResources;
}

// A playable sound.
class eSound : public virtual Object {
public:
    virtual void play() = 0;
    // Loudness in percent.
    virtual void setVolume(int32_t volume) = 0;
};
using eSoundPtr = std::shared_ptr<eSound>;

// A sound held by the program (a built-in sound).
class soundPF : public eSound {
public:
    soundPF(std::shared_ptr<platform::soundEffect> sound, int32_t volume) : snd(std::move(sound)) { setVolume(volume); }
    // Loads the sound when it is not loaded, then plays it at the volume.
    void play() override;
    // Nothing: a built-in sound is loaded already.
    virtual void load() {}
    // Takes effect at the next play.
    void setVolume(int32_t v) override { volume = v; }

    std::shared_ptr<platform::soundEffect> snd;
    int32_t volume = 0;

protected:
    soundPF() = default;
};

// A short sound file (WAV), opened at its first play.
class soundPFFile : public soundPF {
public:
    soundPFFile(platform::audio& audio, QString file) : soundFile(std::move(file)), audio_(audio) {}
    void load() override;

    QString soundFile;

private:
    platform::audio& audio_;
};

// A sound file of another format, played through the one shared player.
class soundMovie : public eSound {
public:
    soundMovie(platform::audio& audio, QString file, platform::moviePlayer* player)
        : soundFile(std::move(file)), player(player), audio_(audio) {}
    virtual void load();
    // Stops whatever the player plays and plays this sound.
    void play() override;
    // Sets the shared player's volume at once: the percent times 2.56 (100 gives 256).
    void setVolume(int32_t volume) override;

    QUrl snd;  // empty until loaded
    QString soundFile;
    platform::moviePlayer* player;

private:
    platform::audio& audio_;
};

class sounds : public aHash, public prefsClient {
public:
    // Adds the built-in sounds to a list.
    using defaultSoundFiller = std::function<void(sounds&)>;

    // Makes the list: built-in sounds (unless the setting "reloadSounds" is on),
    // then the files of the folder (may be empty), then those of the system's
    // sound folders. The list listens to "reloadSounds" of the general settings.
    static std::shared_ptr<sounds> create(platform::audio& audio, platform::moviePlayer* player, const QString& folder,
                                          std::shared_ptr<preferences> generalSettings, defaultSoundFiller fillDefaults,
                                          QStringList systemFolders = freedesktopSoundFolders());
    sounds(platform::audio& audio, platform::moviePlayer* player, QStringList systemFolders)
        : player(player), audio_(audio), systemFolders_(std::move(systemFolders)) {}
    ~sounds() override;

    // Adds every sound file of the folder under its name up to the first ".".
    virtual void addFileSounds(const QString& folder);
    // The system's sound folders (the freedesktop ones unless given at creation).
    virtual QStringList getMacOSXSoundsFolder() { return systemFolders_; }
    // Appends every name, sorted, and selects the given one when it is there.
    virtual void fillSoundMenu(popupMenuRows& menu, const QString& name);
    // Plays the named sound at the volume (percent); nothing at 0 or less.
    virtual void playNamedSound(const QString& name, int32_t volume);
    // No such folder here.
    virtual QStringList getWinSoundsFolder() { return {}; }
    // A file whose name does not begin with ".".
    virtual bool isValidSoundFile(const QString& path);
    void prefChanged(const QString& key, const Value& newValue, const Value& oldValue) override;
    // The media-player version test; there is no such player here, so the
    // list never counts it faulty.
    virtual void setQuickTimeFails();

    // Whether a media-player version number is one of the faulty ones: its
    // hexadecimal form's first three characters read as 700, 701 or 702.
    static bool isFaultyPlayerVersion(uint32_t version);
    // /usr/share/sounds and the user's data folder's "sounds", each followed
    // by its sub-folders.
    static QStringList freedesktopSoundFolders();
    // Each folder followed by every folder below it (by path); symbolic
    // links to folders are not followed.
    static QStringList foldersWithin(const QStringList& roots);

    platform::moviePlayer* player;
    bool mustReload = false;
    bool quickTimeFails = false;

private:
    void setUp(const QString& folder, const std::shared_ptr<preferences>& generalSettings,
               const defaultSoundFiller& fillDefaults);
    platform::audio& audio_;
    QStringList systemFolders_;
    std::weak_ptr<preferences> settings_;
};
using soundsPtr = std::shared_ptr<sounds>;

namespace soundsStuff {
// The settings key that makes file sounds load again at every play.
inline const QString reloadSoundsKey = QStringLiteral("reloadSounds");
// Adds "Kavimo Bing!", "Kavimo Strum" and "Kavimo Zoom" at volume 100 (each
// that the resources hold) to the sound list; the list's default filler.
void fillDefaultSoundList(sounds& soundList, builtin::builtinResources& resources, platform::audio& audio);
}  // namespace soundsStuff
