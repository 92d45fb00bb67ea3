// The lead bytes of the code pages that tests read texts in.
#ifndef KESTRUNE_TEST_LEAD_BYTES_H
#define KESTRUNE_TEST_LEAD_BYTES_H

#include "frame/code_page_text.h"

namespace kestrune::test {

// Code page 932 (Japanese): lead bytes 81-9F and E0-FC.
inline LeadBytes JapaneseLeadBytes() {
    LeadBytes lead;
    lead.Mark(0x81, 0x9F);
    lead.Mark(0xE0, 0xFC);
    return lead;
}

}  // namespace kestrune::test

#endif  // KESTRUNE_TEST_LEAD_BYTES_H
