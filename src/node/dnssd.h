// The DNS Service Discovery operations the Bonjour handler uses: register,
// browse, resolve and an address query. Each running operation is an object;
// dropping it ends the operation. The real one runs over Avahi's client
// library (the daemon over D-Bus), its sockets and timers on the event loop;
// tests install fakes.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace dnssd {

// One running operation; its destructor ends it. Callbacks never run after
// the operation is dropped, also when it is dropped inside one of them.
class operation {
public:
    virtual ~operation() = default;
};
using operationPtr = std::unique_ptr<operation>;

// The DNS-SD "add" flag of a browse event.
constexpr uint32_t kFlagsAdd = 0x2;

struct browseEvent {
    uint32_t flags = 0;
    uint32_t interfaceIndex = 0;
    int32_t error = 0;
    QString name, type, domain;
};

struct resolveEvent {
    uint32_t flags = 0;
    uint32_t interfaceIndex = 0;
    int32_t error = 0;
    QString fullName, hostName;
    int32_t port = 0;  // host order
    QByteArray txt;    // the record's bytes as they came
};

class api {
public:
    virtual ~api() = default;
    // Each returns none when the operation could not be started. name is the
    // instance name (UTF-8, at most 63 bytes), port in host order, txt the
    // record's bytes.
    virtual operationPtr registerService(const QString& name, const QString& type, const QString& domain, int32_t port,
                                         const QByteArray& txt,
                                         std::function<void(int32_t error, const QString& name)> done) = 0;
    virtual operationPtr browse(const QString& type, const QString& domain,
                                std::function<void(const browseEvent&)> event) = 0;
    virtual operationPtr resolve(uint32_t interfaceIndex, const QString& name, const QString& type,
                                 const QString& domain, std::function<void(const resolveEvent&)> event) = 0;
    // The host's first IPv4 address as dotted text (empty on failure).
    virtual operationPtr queryAddress(uint32_t interfaceIndex, const QString& hostName,
                                      std::function<void(int32_t error, const QString& address)> answer) = 0;
};

// The system's library. The node's discovery is handed the api it uses (this
// one unless a test hands a fake).
api& systemApi();

// The longest instance name DNS-SD takes, in bytes of UTF-8.
constexpr int kMaxInstanceNameBytes = 63;
// The name cut to at most kMaxInstanceNameBytes bytes of UTF-8, whole
// characters only.
QString shortenedInstanceName(const QString& name);

}  // namespace dnssd
