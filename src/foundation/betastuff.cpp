#include "foundation/betastuff.h"

#include <typeinfo>

#include "foundation/errors.h"
#include "foundation/logger.h"
#include "platform/alerts.h"
#include "platform/task.h"

namespace betaStuff {

namespace {
ReporterHost* theHost = nullptr;
}

void setHost(ReporterHost* h) { theHost = h; }
ReporterHost* host() { return theHost; }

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
    try {
        std::rethrow_exception(e);
    } catch (const userCancelException&) {
        throw;
    } catch (const EndException&) {
        return;
    } catch (const ThreadEndException&) {
        return;
    } catch (...) {
    }
    const QString report = exceptionName(e) + " in " + where + ":  ";
    if (theHost && theHost->theLog()) theHost->theLog()->log(1, QStringLiteral("betaException"), report);
    if (!(theHost && theHost->quitting())) platform::desktop().messageBox(report);
    platform::desktop().quit(fatalExitStatus);
}

void installTaskReporter() {
    platform::setTaskErrorHandler([](std::exception_ptr e, const std::string& tag) {
        try {
            betaException(e, QString::fromStdString(tag.empty() ? std::string("task") : tag));
        } catch (const userCancelException&) {
            // a cancelled task simply ends
        }
    });
}

}  // namespace betaStuff
