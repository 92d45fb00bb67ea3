// The lead bytes of the system ANSI code page, in which the exports take
// their texts.
#ifndef KESTRUNE_ANSI_CODE_PAGE_H
#define KESTRUNE_ANSI_CODE_PAGE_H

#include "code_page_text.h"

namespace kestrune {

// The lead bytes of the ANSI code page in use (none for a single-byte one,
// and none when the platform cannot describe the code page). Asked anew at
// each call, as the path texts are.
LeadBytes AnsiLeadBytes();

}  // namespace kestrune

#endif  // KESTRUNE_ANSI_CODE_PAGE_H
