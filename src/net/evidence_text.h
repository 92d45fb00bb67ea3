// The evidence texts of the network checks (a diagnosis stage's, the
// reachability check's): one bound for all of them. Free of platform
// headers.
#ifndef KESTRUNE_EVIDENCE_TEXT_H
#define KESTRUNE_EVIDENCE_TEXT_H

#include <cstddef>
#include <string>

namespace kestrune {

// Every evidence text is at most this many characters; a longer one is
// cut and ends in "...".
constexpr std::size_t kMaximumEvidence = 1024;

inline std::wstring BoundedEvidence(std::wstring text) {
    if (text.size() > kMaximumEvidence) {
        text.resize(kMaximumEvidence - 3);
        text += L"...";
    }
    return text;
}

}  // namespace kestrune

#endif  // KESTRUNE_EVIDENCE_TEXT_H
