// The diagnosis's request to a URL: one GET through WinHTTP (looked up at
// run time) with the system's proxy settings, a PAC file included.
#ifndef KESTRUNE_DIAGNOSIS_HTTP_H
#define KESTRUNE_DIAGNOSIS_HTTP_H

#include <windows.h>

#include <cstdint>
#include <string>

namespace kestrune::diagnosis {

struct HttpOutcome {
    DWORD outcome = 0;  // KESTRUNE_OUTCOME_*
    DWORD error = 0;    // WinHTTP's code, or the HTTP status of a server error
    DWORD status = 0;   // the HTTP status, 0 without a response
    std::uint32_t roundTripMicroseconds = 0;
    std::wstring evidence;
};

// GETs `url`, every wait at most `timeoutMilliseconds`: passed for any
// response below 500 (the way to the server works), failed for 500 and
// above (a server or proxy error) and for no response; not available where
// the system has no WinHTTP.
HttpOutcome RequestUrl(const std::wstring& url, DWORD timeoutMilliseconds);

}  // namespace kestrune::diagnosis

#endif  // KESTRUNE_DIAGNOSIS_HTTP_H
