// Helpers shared by the tests.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <string>

class QWidget;

namespace testutil {
// Runs the Qt event loop until nothing is pending (posted task resumptions included).
void pumpEvents(int rounds = 20);
// Runs the event loop until cond() holds or the real-time limit passes.
bool waitFor(const std::function<bool()>& cond, int timeoutMs = 5000);
QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);
// A port (TCP and UDP) that no other test on this machine is handed while
// this process lives: drawn below the range the system gives out for port 0
// and for outgoing connections, and held by a lock on a file of its own in
// the shared folder of reserved ports, which the system releases when the
// process ends. Also free on 127.0.0.1 at the moment of asking. 0 when none
// could be had.
int freeTcpPort();
// Shows bytes with CR, LF, TAB and backslash visible, for readable golden comparisons.
QString visible(const QByteArray& bytes);
// The controls of a window (buttons, fields, lists, pop-ups, tabs, sliders
// and any other widget that takes focus) that lack an object name or an
// accessible name (the one a screen reader is told: set, or derived by Qt
// from a caption or a buddy label), each as "class 'object name' 'name'" (joined
// by "; ", empty when every control has both names). Qt's own
// inner parts (object names beginning "qt_") and the parts inside a control
// are left out; pages of tab widgets and the contents of scroll areas are
// walked. Windows of their own (dialogs parented to it) are checked apart.
std::string unnamedControls(const QWidget* window);
// How many times longer work(large) takes than work(small), each the best of
// `runs`. Beside large/small it tells linear growth from quadratic, with a
// baseline taken in the same run: a busy machine slows both sizes alike.
double growth(const std::function<void(int)>& work, int small, int large, int runs = 3);
}  // namespace testutil
