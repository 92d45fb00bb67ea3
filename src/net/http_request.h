// The request to a URL that the network checks make (the diagnosis's
// target stage, the reachability check): one GET through WinHTTP (looked
// up at run time) with the system's proxy settings, a PAC file included.
#ifndef KESTRUNE_HTTP_REQUEST_H
#define KESTRUNE_HTTP_REQUEST_H

#include <windows.h>

#include <cstdint>
#include <string>

#include "../frame/system_calls.h"
#include "../frame/unique_network.h"
#include "bounded_call.h"
#include "url_text.h"

namespace kestrune {

struct HttpOutcome {
    DWORD outcome = 0;  // KESTRUNE_OUTCOME_*
    DWORD error = 0;    // WinHTTP's code, or the HTTP status of a server error
    DWORD status = 0;   // the HTTP status, 0 without a response
    std::uint32_t roundTripMicroseconds = 0;
    std::wstring evidence;
    // With a RequestShape that asks for them: a redirect's Location, and
    // the body's first bytes.
    std::wstring location;
    std::string body;
};

// How the request goes: the diagnosis follows redirects and reads no body;
// the reachability check sees the redirect itself and reads the body.
struct RequestShape {
    bool followRedirects = true;
    std::size_t bodyLimit = 0;  // bytes of the body read at most
};

// The proxy for `url` as the system's settings give it: a PAC file (named
// or found automatically) run for the URL, else the named proxy, else none
// (`proxy` empty); `via` says which, for the evidence. False when the
// settings name a PAC file that cannot be run (the code in `error`), so
// that a request does not go direct behind the user's back. `session` is a
// WinHTTP session to run the PAC file in.
bool ChooseProxy(void* session, const std::wstring& url, std::wstring& proxy, std::wstring& bypass, std::wstring& via,
                 DWORD& error);

// WinHTTP from the system directory, for the caller to hold while it makes
// its requests; it stays loaded for the process once used, since Wine's
// WinHTTP resolves names on threads of the system's pool that can still be
// running when a request has returned (a resolve that timed out, or the
// instant after it has answered), and a last free would unmap their code.
UniqueModule LoadWinHttp();

// The WinHTTP calls of a request and its body, looked up in the WinHTTP
// the caller holds loaded (LoadWinHttp).
struct WinHttpCalls {
    decltype(sys::SystemCalls::WinHttpConnect) connect = nullptr;
    decltype(sys::SystemCalls::WinHttpOpenRequest) openRequest = nullptr;
    decltype(sys::SystemCalls::WinHttpSendRequest) send = nullptr;
    decltype(sys::SystemCalls::WinHttpReceiveResponse) receive = nullptr;
    decltype(sys::SystemCalls::WinHttpQueryHeaders) query = nullptr;
    decltype(sys::SystemCalls::WinHttpReadData) read = nullptr;
    decltype(sys::SystemCalls::WinHttpWriteData) write = nullptr;
    decltype(sys::SystemCalls::WinHttpQueryDataAvailable) available = nullptr;
};

// Looks them up, with the session's own (open, timeouts, close); false
// where this system's WinHTTP lacks any of them.
bool LookUpWinHttpCalls(WinHttpCalls& calls);

// A WinHTTP session for `url` (its text) through the proxy that
// ChooseProxy picks, each of its waits set to `timeoutMilliseconds`; `via`
// says which way it goes. Null when it cannot be had, with the code in
// `error` and `via` the reason when the settings' PAC file cannot be run
// (empty when WinHTTP itself failed). The caller holds WinHTTP loaded.
UniqueInternet OpenProxiedSession(const wchar_t* agent, const std::wstring& url, DWORD timeoutMilliseconds,
                                  std::wstring& via, DWORD& error);

// GETs `url` (its text `text`, as read by ParseUrl), each of WinHTTP's
// waits set to `timeoutMilliseconds`: passed for any response below 500
// (the way to the server works), failed for 500 and above (a server or
// proxy error) and for no response; not available where the system has no
// WinHTTP. Wine's WinHTTP may wait far longer than asked: see BoundedRequestUrl.
HttpOutcome RequestUrl(const UrlTarget& url, const std::wstring& text, DWORD timeoutMilliseconds,
                       const RequestShape& shape = RequestShape());

// RequestUrl on a thread of its own (RunBounded), waited for until it
// returns, `cancel` is set or `milliseconds` pass: the request holds its
// own copies, WinHTTP and the library while it runs on after the wait.
// `outcome` is written only when the end is Done.
BoundedEnd BoundedRequestUrl(const UrlTarget& url, const std::wstring& text, DWORD milliseconds, HANDLE cancel,
                             HttpOutcome& outcome, const RequestShape& shape = RequestShape());

}  // namespace kestrune

#endif  // KESTRUNE_HTTP_REQUEST_H
