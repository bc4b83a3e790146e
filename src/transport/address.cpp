/*
 * Opens nothing itself: the TCP address yields an endpoint bound to its client, while the two base
 * methods assert and return an empty result.
 */
#include "transport/address.h"

#include "foundation/assertions.h"
#include "transport/pf5endpoint.h"

endpointPtr RLaddress::makeEndpoint(endpointClient*, int32_t, int32_t) {
    assertionStuff::assert_(false, QStringLiteral("makeEndpoint in RLaddress must be subclassed!"));
    return nullptr;
}

endpointPtr TCPIPaddress::makeEndpoint(endpointClient* client, int32_t, int32_t) {
    // Shared with the caller, so this address keeps the endpoint alive until the next call.
    e = PF5endpoint::create(client, address, port);
    return e;
}

QString RLdestInfo::getPrintableAddress() {
    assertionStuff::assert_(false, QStringLiteral("getPrintableAddress unimplemented!"));
    return QString();
}
