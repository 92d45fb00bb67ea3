#include "ansi_code_page.h"

#include <windows.h>

namespace kestrune {

LeadBytes AnsiLeadBytes() {
    LeadBytes lead;
    CPINFO info = {};
    if (!::GetCPInfo(CP_ACP, &info)) return lead;
    // Pairs of inclusive byte ranges, ended by a pair of zeros.
    for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
        lead.Mark(info.LeadByte[i], info.LeadByte[i + 1]);
    }
    return lead;
}

}  // namespace kestrune
