/*
 * Builds a list of sounds by name from built-in sounds and folder contents, and plays them on
 * request. create makes the object and then runs setUp, which adds the built-in sounds before the
 * folders, so a file replaces a built-in sound of its name. Files are only probed while the list
 * is built; play loads them when first needed. The movie sounds of a list share one player, so
 * starting one ends the one before. mustReload, kept current by prefChanged, decides whether a
 * soundPFFile is dropped again after playing.
 */
#include "settings/sounds.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

#include "builtin/builtinresources.h"
#include "platform/audio.h"
#include "platform/task.h"

void soundPF::play() {
    // load may leave snd null, for instance when the file no longer opens. That play is then
    // silent, and the next one tries again.
    if (!snd) load();
    if (snd) snd->play(double(volume) / 100.0);
}

void soundPFFile::load() {
    if (!soundFile.isEmpty() && audio_.opensAsSound(soundFile)) snd = audio_.openSound(QUrl::fromLocalFile(soundFile));
}

void soundMovie::load() {
    // Only the address is kept here; the player is given it in play.
    if (!soundFile.isEmpty() && audio_.opensAsMovie(soundFile)) snd = QUrl::fromLocalFile(soundFile);
}

void soundMovie::play() {
    if (snd.isEmpty()) load();
    if (!player) return;
    // Done before the check of snd, so a sound that cannot be loaded still silences whatever was
    // playing.
    if (player->hasMovie()) {
        player->stop();
        player->clearMovie();
    }
    if (snd.isEmpty()) return;
    player->setMovie(snd);
    player->play();
}

void soundMovie::setVolume(int32_t volume) {
    // Widened to 64 bits because the product would overflow 32 bits from 8388608 percent. The
    // division drops the fraction: 50 gives 128, 33 gives 84.
    if (player) player->setVolume(int(int64_t(volume) * 256 / 100));
}

std::shared_ptr<sounds> sounds::create(platform::audio& audio, platform::moviePlayer* player, const QString& folder,
                                       std::shared_ptr<preferences> generalSettings, defaultSoundFiller fillDefaults,
                                       QStringList systemFolders) {
    auto s = std::make_shared<sounds>(audio, player, std::move(systemFolders));
    s->setUp(folder, generalSettings, fillDefaults);
    return s;
}

void sounds::setUp(const QString& folder, const std::shared_ptr<preferences>& generalSettings,
                   const defaultSoundFiller& fillDefaults) {
    setQuickTimeFails();
    if (generalSettings) {
        settings_ = generalSettings;
        generalSettings->registerPrefClient(this, soundsStuff::reloadSoundsKey);
        // Read before the filler runs, since it decides whether built-in sounds are added. A later
        // change of the setting neither adds nor removes them.
        mustReload = generalSettings->get(soundsStuff::reloadSoundsKey).toBool();
    }
    if (!mustReload && fillDefaults) fillDefaults(*this);
    if (!folder.isEmpty() && !quickTimeFails) addFileSounds(folder);
    if (!quickTimeFails)
        for (const QString& system : getMacOSXSoundsFolder()) addFileSounds(system);
}

sounds::~sounds() {
    // The list registered itself with the settings by plain pointer, so it must sign off before it
    // is gone. The weak pointer gives null when the settings went first.
    if (auto s = settings_.lock()) s->unregisterPrefClientAll(this);
}

bool sounds::isValidSoundFile(const QString& path) {
    return !path.isEmpty() && !QFileInfo(path).fileName().startsWith(QLatin1Char('.'));
}

void sounds::addFileSounds(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
    // Listed by name, so that of two files of one sound name the later one wins the same way every time.
    const QFileInfoList items =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& item : items) {
        if (isValidSoundFile(item.filePath())) {
            // A link is opened through its target but named after itself. canonicalFilePath is
            // empty for a broken link, which the path test below then drops.
            const QString path = item.isSymLink() ? item.canonicalFilePath() : item.filePath();
            // "ding.long.wav" is listed as "ding".
            const QString name = item.fileName().section(QLatin1Char('.'), 0, 0);
            if (!path.isEmpty() && QFileInfo(path).isFile()) {
                // The sound test comes first, so a file that both tests accept becomes a
                // soundPFFile.
                if (audio_.opensAsSound(path)) set(name, Value(std::make_shared<soundPFFile>(audio_, path)));
                else if (audio_.opensAsMovie(path))
                    set(name, Value(std::make_shared<soundMovie>(audio_, path, player)));
            }
        }
        platform::syncYield();
    }
}

void sounds::fillSoundMenu(popupMenuRows& menu, const QString& name) {
    list keys;
    keysAsStringList(keys);
    QStringList names = listUtilities::toStrings(keys);
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.localeAwareCompare(b) < 0; });
    int selected = -1;
    for (int i = 0; i < names.size(); ++i) {
        menu.addRow(names.at(i));
        if (names.at(i).compare(name, Qt::CaseInsensitive) == 0) selected = i;
        platform::syncYield();
    }
    // The index counts from the first row added here, so it fits a menu that was empty before the
    // call.
    if (selected >= 0) menu.setListIndex(selected);
}

void sounds::playNamedSound(const QString& name, int32_t volume) {
    if (volume <= 0) return;
    const eSoundPtr sound = get(name).as<eSound>();
    if (!sound) return;
    // Must precede play, because a soundPF reads its volume only when it starts.
    sound->setVolume(volume);
    sound->play();
    // With snd dropped, the next play loads the file anew. Built-in sounds must keep theirs, as
    // their load does nothing.
    if (mustReload)
        if (auto file = std::dynamic_pointer_cast<soundPFFile>(sound)) file->snd.reset();
}

void sounds::prefChanged(const QString& key, const Value& newValue, const Value&) {
    if (key.compare(soundsStuff::reloadSoundsKey, Qt::CaseInsensitive) == 0) mustReload = newValue.toBool();
}

void sounds::setQuickTimeFails() {
    // The old media player does not exist here: counted as not installed, the
    // list is never marked faulty.
}

bool sounds::isFaultyPlayerVersion(uint32_t version) {
    // The hexadecimal form has no leading zeros: 0x07018000 gives "7018000", then "701", which is
    // in the range. For 0x70A0 the head is "70a", and only 70 is read.
    const QString head = QString::number(version, 16).left(3);
    int digits = 0;
    while (digits < head.size() && head.at(digits).isDigit()) ++digits;
    const int number = digits ? head.left(digits).toInt() : 0;
    return number >= 700 && number <= 702;
}

QStringList sounds::foldersWithin(const QStringList& roots) {
    QStringList folders;
    for (const QString& root : roots) {
        folders << root;
        // Themes keep their sounds in sub-folders ("freedesktop/stereo").
        QStringList below;
        QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) below << it.next();
        // The iterator promises no order; sorting keeps the winner among files of one name the
        // same at each start.
        below.sort();
        folders << below;
    }
    return folders;
}

QStringList sounds::freedesktopSoundFolders() {
    QStringList roots{QStringLiteral("/usr/share/sounds")};
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // The user's folder comes last, so its sounds replace system sounds of the same name.
    if (!data.isEmpty()) roots << QDir(data).filePath(QStringLiteral("sounds"));
    return foldersWithin(roots);
}

namespace soundsStuff {

void fillDefaultSoundList(sounds& soundList, builtin::builtinResources& resources, platform::audio& audio) {
    const builtin::builtinSound* builtins[] = {resources.KavimoBing(), resources.KavimoStrum(), resources.KavimoZoom()};
    for (const builtin::builtinSound* s : builtins)
        if (s) soundList.set(s->name, Value(std::make_shared<soundPF>(audio.openSound(s->source), 100)));
}

}  // namespace soundsStuff
