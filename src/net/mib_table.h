// Tables that the 64-bit interface calls allocate (the interface, address,
// route and neighbour tables), released with FreeMibTable, which is looked
// up at run time.
#ifndef KESTRUNE_MIB_TABLE_H
#define KESTRUNE_MIB_TABLE_H

#include "../frame/system_calls.h"
#include "../frame/unique_any.h"

namespace kestrune {

struct MibTableTraits {
    using Value = void*;
    static Value invalid() { return nullptr; }
    static void close(Value table) {
        if (const auto freeMibTable = sys::FreeMibTableEntry()) freeMibTable(table);
    }
};
using UniqueMibTable = UniqueAny<MibTableTraits>;

}  // namespace kestrune

#endif  // KESTRUNE_MIB_TABLE_H
