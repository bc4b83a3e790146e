// Any reply is accepted, refused or incomplete, the same whatever the split.
#include <cstddef>
#include <cstdint>

#include "transport/transfercodec.h"

// Feeds the same reply to two readers, one in a single call and one in pieces, and traps unless
// both agree.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // A first byte of 7 gives pieces of 7 % 5 + 1 = 3 bytes.
    const int step = data[0] % 5 + 1;
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    transferReply whole, pieces;
    whole.feed(input);
    for (qsizetype i = 0; i < input.size(); i += step) pieces.feed(input.mid(i, step));
    if (whole.status() != pieces.status() || whole.text() != pieces.text() || whole.errorText() != pieces.errorText())
        __builtin_trap();
    return 0;
}
