// A dictionary held as an object, so that it can be a value (an element of a
// list, an entry of another dictionary).
#pragma once

#include <memory>

#include "foundation/value.h"

class DictionaryObject : public virtual Object {
public:
    Dictionary d;
};
using DictionaryObjectPtr = std::shared_ptr<DictionaryObject>;
