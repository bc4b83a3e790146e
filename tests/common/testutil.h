// Helpers shared by the tests.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <functional>

namespace testutil {
// Runs the Qt event loop until nothing is pending (posted task resumptions included).
void pumpEvents(int rounds = 20);
// Runs the event loop until cond() holds or the real-time limit passes.
bool waitFor(const std::function<bool()>& cond, int timeoutMs = 5000);
QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);
// A TCP port free on the loopback addresses at the moment of asking.
int freeTcpPort();
// Shows bytes with CR, LF, TAB and backslash visible, for readable golden comparisons.
QString visible(const QByteArray& bytes);
}  // namespace testutil
