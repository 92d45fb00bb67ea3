// The identity lookups behind CAdapterInfo's private members, callable by
// the rest of the library.
#ifndef KESTRUNE_IDENTITY_LOOKUPS_H
#define KESTRUNE_IDENTITY_LOOKUPS_H

#include <windows.h>

#include <string>

#include "../frame/code_page_text.h"
#include "../frame/registry_key.h"
#include "Kestrune.h"

namespace kestrune {

// Opens (never creates) the adapter's network-connection key, the one
// place every identity lookup of either face opens it. `lead`: the lead
// bytes of the adapter name's code page. The registry's code, or
// ERROR_INVALID_PARAMETER when the name cannot name a key.
LONG OpenConnectionKey(const std::string& adapterName, const LeadBytes& lead, RegistryKey& key,
                       REGSAM access = RegistryKey::kAccess);

// 0 when the stored number was read into `subType`; -1 otherwise, with
// `subType` untouched when the connection key does not open and
// MEDIA_SUBTYPE_DEFAULT when it holds no usable "MediaSubType".
long ReadMediaSubType(const std::string& adapterName, _MediaSubType& subType);

}  // namespace kestrune

#endif  // KESTRUNE_IDENTITY_LOOKUPS_H
