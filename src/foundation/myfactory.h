// The application's record factory: registered in the serializer registry for
// the type tags of the application-side records, it makes an empty record for
// a tag whenever an object line of that tag is read.
//
// The window-state records are made here. The other records of the table
// (text styles, notification settings, start-up items, templates and the
// main window's layout) belong to later parts of the program, which hand
// their makers in with setMaker; until then their tags read as no value.
// The retired tag "kvWinState" stays registered and never makes anything.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>

#include "foundation/serializable.h"
#include "platform/casedict.h"

class myFactory : public serializableFactory, public std::enable_shared_from_this<myFactory> {
public:
    using Maker = std::function<SerializablePtr()>;

    // Makes the application's one factory and registers it under every tag
    // of tags(), in that order.
    static std::shared_ptr<myFactory> create();
    // The tags the factory registers for.
    static const QStringList& tags();

    SerializablePtr serializableFactoryNew(const QString& tag) override;
    // Gives the maker of a tag's record (registering the factory for the tag
    // when it is not one of tags()). The retired tag keeps making nothing.
    void setMaker(const QString& tag, Maker maker);

private:
    myFactory();
    platform::CaseDict<Maker> makers_;
};
