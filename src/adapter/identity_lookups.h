// The identity lookups behind CAdapterInfo's private members, callable by
// the rest of the library.
#ifndef KESTRUNE_IDENTITY_LOOKUPS_H
#define KESTRUNE_IDENTITY_LOOKUPS_H

#include <string>

#include "Kestrune.h"

namespace kestrune {

// 0 when the stored number was read into `subType`; -1 otherwise, with
// `subType` untouched when the connection key does not open and
// MEDIA_SUBTYPE_DEFAULT when it holds no usable "MediaSubType".
long ReadMediaSubType(const std::string& adapterName, _MediaSubType& subType);

}  // namespace kestrune

#endif  // KESTRUNE_IDENTITY_LOOKUPS_H
