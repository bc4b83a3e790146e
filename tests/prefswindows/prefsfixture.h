// The settings windows over the real stores in a temporary data folder: a
// store that counts its saves, a listener that records every notice, a
// recording sound list, a fake desktop and virtual time.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include "common/testutil.h"
#include "foundation/errors.h"
#include "foundation/myfactory.h"
#include "foundation/serializable.h"
#include "platform/alerts.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "prefswindows/prefsservices.h"
#include "settings/kvnetworking.h"
#include "settings/kvprefs.h"
#include "settings/sounds.h"

namespace prefstest {

template <class Base>
class countingStore : public Base {
public:
    [[nodiscard]] bool save() override {
        ++saves;
        // A disk that can't be written: nothing is written, and the answer says so.
        return !unwritable && Base::save();
    }
    int saves = 0;
    bool unwritable = false;
};
using countingPrefs = countingStore<KVprefs>;
using countingNetworking = countingStore<KVnetworking>;

// Records "key" for each notice, in order.
class recordingListener : public prefsClient {
public:
    void prefChanged(const QString& key, const Value& newValue, const Value&) override {
        keys << key;
        values << newValue;
    }
    void listen(preferences& store) {
        for (int i = 0; i < store.len(); ++i) store.registerPrefClient(this, store.nthKey(i));
    }
    QStringList keys;
    QList<Value> values;
};

// A sound list of three names whose previews are recorded as "name@volume".
class recordingSounds : public sounds {
public:
    explicit recordingSounds(platform::audio& audio) : sounds(audio, nullptr, {}) {
        for (const char* n : {"Kavimo Bing!", "Kavimo Strum", "Kavimo Zoom", "Basso"}) set(n, Value("x"));
    }
    void playNamedSound(const QString& name, int32_t volume) override {
        if (volume > 0 && defined(name)) played << name + "@" + QString::number(volume);
    }
    QStringList played;
};

class scriptedPicker : public colourPicker {
public:
    std::optional<QColor> pickColour(const QColor& initial, QWidget*) override {
        initials << initial;
        if (fails) throw NilObjectException();
        return answer;
    }
    std::optional<QColor> answer;
    bool fails = false;
    QList<QColor> initials;
};

// A fake desktop that also calls a hook while an alert is up.
class hookDesktop : public platform::FakeDesktop {
public:
    void systemAlert(int kind, const QString& message, const QString& explanation) override {
        FakeDesktop::systemAlert(kind, message, explanation);
        if (onAlert) onAlert();
    }
    std::function<void()> onAlert;
};

class PrefsTest : public ::testing::Test {
protected:
    // Registrations made while the test runs end with it.
    SerializableStuff::ScopedRegistry serializers;
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        oldData = qgetenv("XDG_DATA_HOME");
        oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
        factory = myFactory::create();
        KVprefs::registerValueMakers(*factory);
        reopen();
    }
    void TearDown() override {
        qputenv("XDG_DATA_HOME", oldData);
        qputenv("XDG_CONFIG_HOME", oldConfig);
    }
    // Opens (or reopens from their files) both stores and listens to every key.
    void reopen() {
        listener = std::make_unique<recordingListener>();
        auto defaults = std::make_shared<aHash>();
        KVprefs::getDefaults(*defaults);
        prefs = preferences::make<countingPrefs>(PreferencesStuff::getFolderStorage(), defaults,
                                                 QString::fromLatin1(KVprefs::fileName), "prefs",
                                                 QString::fromLatin1(PreferencesStuff::prefsSubfolderName));
        auto netDefaults = std::make_shared<aHash>();
        KVnetworking::getDefaults(*netDefaults);
        networking =
            preferences::make<countingNetworking>(PreferencesStuff::getFolderData(), netDefaults,
                                                  QString::fromLatin1(KVnetworking::fileName), "prefs", QString());
        listener->listen(*prefs);
        listener->listen(*networking);
        services.prefs = prefs;
        services.networking = networking;
        prefs->saves = 0;
        networking->saves = 0;
    }
    QByteArray prefsFile() { return testutil::readFile(prefs->file); }

    QTemporaryDir dir;
    QByteArray oldData, oldConfig;
    std::shared_ptr<myFactory> factory;
    std::shared_ptr<countingPrefs> prefs;
    std::shared_ptr<countingNetworking> networking;
    std::unique_ptr<recordingListener> listener;
    hookDesktop desktop;
    platform::FakeClock clock;
    platform::FakeAudio audio;
    recordingSounds soundList{audio};
    scriptedPicker picker;
    int prefGroup = 0;
    prefsWindowServices services{
        prefs, networking, nullptr, desktop, clock, &soundList, &picker, &prefGroup, nullptr, nullptr, [] {
            return QStringList{"DejaVu Sans", "DejaVu Serif", "Liberation Mono"};
        }};
};

inline QString saveScreenshot(QWidget& w, const QString& name) {
    const QString dir = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(dir);
    const QString path = dir + "/" + name + ".png";
    w.grab().save(path);
    return path;
}

}  // namespace prefstest
