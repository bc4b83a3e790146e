#include "app/firewall.h"

#include <QDir>
#include <QFileInfo>

#include "foundation/dictionaryobject.h"
#include "foundation/list.h"
#include "foundation/plist.h"
#include "platform/alerts.h"
#include "platform/task.h"

namespace firewallCheck {
QString localPreferencesFolder() { return QString(); }
}  // namespace firewallCheck

namespace {

// The number at the start of the text (0 when it has none).
int64_t leadingNumber(const QString& text) {
    int64_t n = 0;
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) negative = text[i++] == '-';
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i) {
        n = n * 10 + (text[i].unicode() - '0');
        if (n > 0xFFFFFFFFLL) break;  // far past any port
    }
    return negative ? -n : n;
}

// Whether an enabled entry opens the port; nullopt when the file breaks the
// expected shape (the check then ends without a word).
std::optional<bool> portOpened(plistFile& file, int32_t port) {
    const Value state = file.value(QStringLiteral("state"));
    if (state.kind() != Value::Boolean) return std::nullopt;
    if (!state.toBool()) return true;  // a firewall that is off blocks nothing
    auto entries = file.value(QStringLiteral("firewall")).as<DictionaryObject>();
    if (!entries) return std::nullopt;
    for (const auto& entry : entries->d) {
        auto fields = entry.value.as<DictionaryObject>();
        if (!fields) return std::nullopt;
        const Value* enable = fields->d.find(QStringLiteral("enable"));
        if (!enable || enable->kind() != Value::Integer) return std::nullopt;
        if (enable->toInt() == 1) {
            const Value* ports = fields->d.find(QStringLiteral("port"));
            auto portList = ports ? ports->as<list>() : nullptr;
            if (!portList) return std::nullopt;
            for (int i = 0; i < portList->len(); ++i) {
                if (leadingNumber(portList->get(i).toString()) == port) return true;
                platform::syncYield();
            }
        }
        platform::syncYield();
    }
    return false;
}

}  // namespace

void checkFirewall(int32_t port, const QString& localPreferencesFolder, platform::Desktop& desktop) {
    if (localPreferencesFolder.isEmpty() || !QFileInfo(localPreferencesFolder).isDir()) return;
    const QString path = QDir(localPreferencesFolder).filePath(QString::fromLatin1(firewallCheck::settingsFileName));
    if (!QFileInfo(path).isFile()) return;
    std::optional<bool> opened;
    try {
        plistFile file(path);
        opened = portOpened(file, port);
    } catch (const std::exception&) {
        // A file that can't be read as expected says nothing about the firewall.
        return;
    }
    if (!opened || *opened) return;
    desktop.systemAlert(2, QStringLiteral("Your firewall is disabling Kavimo!"),
                        QStringLiteral("Please change your Firewall settings by going to the \"Sharing\" panel of your "
                                       "System Preferences and adding an entry to allow communication on port ") +
                            QString::number(port));
}
