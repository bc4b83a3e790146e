// A received user list ("KVnameList": the line-break encoded store of user
// records) read as the control mail reads it: whatever the text, the reader
// ends; what was read, written and read again keeps its names and entries,
// and from then on writing and reading change nothing. (The first writing
// may round a time to whole seconds.)
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "foundation/hash.h"
#include "foundation/serializable.h"
#include "node/rldestination.h"
#include "node/rlstuff.h"

namespace {

QByteArray readAndWrite(const QByteArray& encoded, QStringList& names) {
    aHash list;
    hashStuff::unserializeHash(list, CRLFstuff::CRLFdecoder(encoded));
    names.clear();
    for (int i = 0; i < list.len(); ++i) names << list.nthKey(i);
    for (int i = 0; i < list.len(); ++i) {
        QString name;
        Value v;
        list.nthPair(i, name, v);
        // What the merge takes as a user; anything else it refuses by name.
        if (auto d = v.as<RLdestination>()) {
            (void)RLdestination::isValidName(name);
            (void)d->isAvailable();
            (void)d->getData(QStringLiteral("s"));
        }
    }
    return CRLFstuff::CRLFencoder(hashStuff::serializeHash(list));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        RLstuff::RLNinitializeNetworking();  // the record factories
        return true;
    }();
    (void)ready;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList first, second, third;
    const QByteArray once = readAndWrite(input, first);
    const QByteArray twice = readAndWrite(once, second);
    const QByteArray thrice = readAndWrite(twice, third);
    if (first != second || second != third || twice != thrice) {
        std::fprintf(stderr, "read and written once:\n%s\ntwice:\n%s\nthrice:\n%s\n", once.constData(),
                     twice.constData(), thrice.constData());
        __builtin_trap();
    }
    return 0;
}
