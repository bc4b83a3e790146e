// Built only by the layers.include_roots test, which expects it to fail: it
// links foundation alone, so foundation's own headers are found and the
// application object's are not.
#include "foundation/hash.h"
#include "app/kavimoapp.h"
