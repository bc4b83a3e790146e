/*
 * Turns an exception that reached an entry point into a log line, a message box and the end of the
 * program. The log and the quitting state are read from the services in force, which reportTo
 * connects to a host through callbacks holding a reference to it. reportLoopFailures routes the
 * loop's own errors into the same path.
 */
#include "foundation/betastuff.h"

#include <typeinfo>

#include "foundation/errors.h"
#include "foundation/logger.h"
#include "platform/alerts.h"

namespace betaStuff {

void reportTo(platform::Services& services, ReporterHost& host) {
    services.appLog = [&host](int32_t level, const QString& source, const QString& text) {
        if (logger* l = host.theLog()) l->log(level, source, text);
    };
    services.quitting = [&host] { return host.quitting(); };
}

ScopedReporterHost::ScopedReporterHost(ReporterHost& host)
    : scope_(platform::servicesWith([&host](platform::Services& s) { reportTo(s, host); })) {}

// Rethrows the stored exception to sort it by type; e must not be null.
QString exceptionName(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const RuntimeException& r) {
        return QString::fromLatin1(r.kindName());
    } catch (const std::out_of_range&) {
        return QStringLiteral("OutOfBoundsException");
    } catch (const std::bad_cast&) {
        return QStringLiteral("IllegalCastException");
    } catch (...) {
        return QStringLiteral("unknownExceptionType");
    }
}

void betaException(std::exception_ptr e, const QString& where) {
    const QString report = exceptionName(e) + " in " + where + ":  ";
    const platform::Services& services = platform::services();
    if (services.appLog) services.appLog(1, QStringLiteral("betaException"), report);
    // Without a quitting callback the program counts as running, so the box is shown.
    if (!(services.quitting && services.quitting())) platform::desktop().messageBox(report);
    platform::desktop().quit(fatalExitStatus);
}

void reportAtEntry(std::exception_ptr e, const QString& where) { betaException(e, where); }

void reportLoopFailures(platform::Services& services) {
    services.loopError = [](std::exception_ptr e, const std::string& tag) {
        // A failure with an empty tag is reported as coming from "task".
        reportAtEntry(e, QString::fromStdString(tag.empty() ? std::string("task") : tag));
    };
}

}  // namespace betaStuff
