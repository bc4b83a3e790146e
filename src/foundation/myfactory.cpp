/*
 * Links type tags to functions that make empty records. create registers one shared factory under
 * the tags of tags(); a later read looks its tag up in makers_ and gets null when no maker is
 * found, and setMaker adds or replaces makers afterwards.
 */
#include "foundation/myfactory.h"

#include "foundation/betastuff.h"
#include "foundation/windowstate.h"

namespace {
const QString retiredTag = QStringLiteral("kvWinState");
}

myFactory::myFactory() {
    makers_.set(QStringLiteral("windowState"), [] { return std::make_shared<windowState>(); });
    makers_.set(QStringLiteral("alertWinState"), [] { return std::make_shared<alertWinState>(); });
}

const QStringList& myFactory::tags() {
    static const QStringList t = {"notifyParams",  "TextAttributes", "windowState", "kvWinState",
                                  "kvWinStateNew", "alertWinState",  "stus",        "template"};
    return t;
}

std::shared_ptr<myFactory> myFactory::create() {
    // The constructor is private, so make_shared can't reach it; a shared_ptr must own the factory
    // before setMaker can call shared_from_this.
    std::shared_ptr<myFactory> f(new myFactory);
    for (const QString& tag : tags()) SerializableStuff::RegisterSerializableFactory(tag, f);
    return f;
}

SerializablePtr myFactory::serializableFactoryNew(const QString& tag) {
    if (tag.compare(retiredTag, Qt::CaseInsensitive) == 0) return nullptr;
    const Maker* make = makers_.find(tag);
    // An empty std::function would throw when called, so it counts as no maker.
    if (!make || !*make) return nullptr;
    return (*make)();
}

void myFactory::setMaker(const QString& tag, Maker maker) {
    if (tag.compare(retiredTag, Qt::CaseInsensitive) == 0) return;
    makers_.set(tag, std::move(maker));
    if (!tags().contains(tag, Qt::CaseInsensitive))
        SerializableStuff::RegisterSerializableFactory(tag, shared_from_this());
}
