// Shared set-up of the settings tests: a fresh serializer registry with the
// application's factory and the settings' value makers, a captured log, and
// a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include "common/testutil.h"
#include "foundation/myfactory.h"
#include "foundation/serializable.h"
#include "foundation/storetestutil.h"
#include "platform/fileio.h"
#include "settings/kvprefs.h"

namespace settingstest {

class SettingsTest : public ::testing::Test {
protected:
    // Registrations made while the test runs end with it.
    SerializableStuff::ScopedRegistry serializers;
    void SetUp() override {
        factory = myFactory::create();
        KVprefs::registerValueMakers(*factory);
        ASSERT_TRUE(dir.isValid());
    }

    std::shared_ptr<myFactory> factory;
    QTemporaryDir dir;
    storetest::LogCapture log;
};

// An object line as a settings file holds it: "o", the tag, ".", then each
// line with its CR LF written as backslash n.
inline QByteArray objectLine(const char* tag, const QList<QByteArray>& lines) {
    QByteArray out = QByteArray("o") + tag + ".";
    for (const QByteArray& l : lines) out += l + "\\n";
    return out;
}

// The file's bytes: each key and value line ended by CR LF.
inline QByteArray storeText(const QList<QPair<QByteArray, QByteArray>>& pairs) {
    QByteArray out;
    for (const auto& [k, v] : pairs) out += k + "\r\n" + v + "\r\n";
    return out;
}

inline int fileMode(const QString& path) { return platform::fileio::permissions(path) & 0777; }

}  // namespace settingstest
