// Launch at login: the stored choice (launch, start hidden) and the routine
// that turns it into the desktop's autostart entry.
#pragma once

#include <QByteArray>
#include <QString>

#include "foundation/serializable.h"

class myFactory;

class startupItemsState : public Serializable {
public:
    static constexpr const char* typeTag = "stus";

    startupItemsState() = default;
    startupItemsState(bool launch, bool inBackground) : launch(launch), inBackground(inBackground) {}

    // Two boolean lines: launch, then inBackground.
    QByteArray serialize() override;
    QString type() const override { return QString::fromLatin1(typeTag); }
    bool unserialize(const QByteArray& text) override;

    static void registerMaker(myFactory& factory);

    bool launch = false;
    bool inBackground = false;
};

namespace startupItemsUtils {
// The name of our entry in the autostart folder.
constexpr const char* autostartEntryName = "kavimo5.desktop";
// The command-line switch the entry starts the program with.
constexpr const char* autostartSwitch = "--autostart";

// The entry file: "autostart/kavimo5.desktop" in the user's settings folder
// (XDG_CONFIG_HOME).
QString autostartEntryFile(const QString& configFolder);
// The entry's text for the program at that path; empty for a path that an
// entry cannot name (empty, relative, or holding a control character).
QByteArray autostartEntryText(const QString& applicationFile);

// With launch on, writes the entry starting the application file with
// "--autostart"; with launch off, deletes the entry whether or not it
// exists. inBackground plays no part here. Failures are logged, never shown.
void startupItemsUtilsSetStartupState(const QString& applicationFile, const startupItemsState& state,
                                      const QString& configFolder);
// A start-up shortcut of another platform: does nothing here.
void setWin32Shortcut(const QString& targetFile, const QString& folder, bool flag);
}  // namespace startupItemsUtils
