// The request to a URL (see http_request.h).
#include "http_request.h"

#include <windows.h>
#include <winhttp.h>

#include <cstring>
#include <memory>

#include "../frame/system_calls.h"
#include "../frame/system_directory.h"
#include "../frame/unique_any.h"
#include "../frame/unique_network.h"
#include "KestruneApi.h"

namespace kestrune {

namespace {

std::wstring Number(unsigned long value) { return std::to_wstring(value); }

}  // namespace

bool ChooseProxy(void* session, const std::wstring& url, std::wstring& proxy, std::wstring& bypass, std::wstring& via,
                 DWORD& error) {
    const auto getConfig = sys::WinHttpGetIEProxyConfigForCurrentUserEntry();
    const auto getProxy = sys::WinHttpGetProxyForUrlEntry();
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config;
    std::memset(&config, 0, sizeof config);
    via = L"direct";
    if (getConfig == nullptr || !getConfig(&config)) return true;
    const UniqueGlobalText autoConfigUrl(config.lpszAutoConfigUrl), namedProxy(config.lpszProxy),
        namedBypass(config.lpszProxyBypass);
    if ((config.fAutoDetect || autoConfigUrl) && getProxy != nullptr) {
        WINHTTP_AUTOPROXY_OPTIONS options;
        std::memset(&options, 0, sizeof options);
        options.dwFlags = autoConfigUrl ? WINHTTP_AUTOPROXY_CONFIG_URL : WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = autoConfigUrl ? 0 : WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        options.lpszAutoConfigUrl = autoConfigUrl.get();
        options.fAutoLogonIfChallenged = TRUE;
        WINHTTP_PROXY_INFO info;
        std::memset(&info, 0, sizeof info);
        if (getProxy(session, url.c_str(), &options, &info)) {
            const UniqueGlobalText chosen(info.lpszProxy), chosenBypass(info.lpszProxyBypass);
            if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && chosen) {
                proxy = chosen.get();
                if (chosenBypass) bypass = chosenBypass.get();
                via = L"proxy " + proxy + L" (from the PAC file)";
            } else {
                via = L"direct (from the PAC file)";
            }
            return true;
        }
        if (autoConfigUrl) {
            error = ::GetLastError();
            via = L"the PAC file " + std::wstring(autoConfigUrl.get()) + L" cannot be run";
            return false;
        }
    }
    if (namedProxy) {
        proxy = namedProxy.get();
        if (namedBypass) bypass = namedBypass.get();
        via = L"proxy " + proxy;
    }
    return true;
}

UniqueInternet OpenProxiedSession(const wchar_t* agent, const std::wstring& url, DWORD timeoutMilliseconds,
                                  std::wstring& via, DWORD& error) {
    const auto open = sys::WinHttpOpenEntry();
    const auto setTimeouts = sys::WinHttpSetTimeoutsEntry();
    via.clear();
    if (!open || !setTimeouts) {
        error = ERROR_PROC_NOT_FOUND;
        return UniqueInternet();
    }
    const int wait = static_cast<int>(timeoutMilliseconds);
    // The proxy first (a PAC file runs in a session of its own), then the
    // session that goes through it: a proxy given when the session opens is
    // the one every implementation honours.
    std::wstring proxy, bypass, chosenVia;
    {
        const UniqueInternet probe(open(agent, WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0));
        if (!probe) {
            error = ::GetLastError();
            return UniqueInternet();
        }
        setTimeouts(probe.get(), wait, wait, wait, wait);
        if (!ChooseProxy(probe.get(), url, proxy, bypass, chosenVia, error)) {
            via = chosenVia;
            return UniqueInternet();
        }
    }
    UniqueInternet session(open(agent, proxy.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                                proxy.empty() ? nullptr : proxy.c_str(), bypass.empty() ? nullptr : bypass.c_str(), 0));
    if (!session) {
        error = ::GetLastError();
        return session;
    }
    setTimeouts(session.get(), wait, wait, wait, wait);
    via = chosenVia;
    return session;
}

UniqueModule LoadWinHttp() {
    UniqueModule winHttp = LoadSystemModule("winhttp.dll");
    KeepLoadedForTheProcess(winHttp);
    return winHttp;
}

bool LookUpWinHttpCalls(WinHttpCalls& calls) {
    calls.connect = sys::WinHttpConnectEntry();
    calls.openRequest = sys::WinHttpOpenRequestEntry();
    calls.send = sys::WinHttpSendRequestEntry();
    calls.receive = sys::WinHttpReceiveResponseEntry();
    calls.query = sys::WinHttpQueryHeadersEntry();
    calls.read = sys::WinHttpReadDataEntry();
    calls.write = sys::WinHttpWriteDataEntry();
    calls.available = sys::WinHttpQueryDataAvailableEntry();
    return calls.connect && calls.openRequest && calls.send && calls.receive && calls.query && calls.read &&
           calls.write && calls.available && sys::WinHttpOpenEntry() && sys::WinHttpSetTimeoutsEntry() &&
           sys::WinHttpCloseHandleEntry();
}

HttpOutcome RequestUrl(const UrlTarget& target, const std::wstring& url, DWORD timeoutMilliseconds,
                       const RequestShape& shape) {
    HttpOutcome result;
    const UniqueModule winHttp = LoadWinHttp();
    WinHttpCalls calls;
    if (!LookUpWinHttpCalls(calls)) {
        result.outcome = KESTRUNE_OUTCOME_NOT_AVAILABLE;
        result.evidence = L"this system has no WinHTTP";
        return result;
    }
    const auto fail = [&result](DWORD error, const std::wstring& text) {
        result.outcome = KESTRUNE_OUTCOME_FAILED;
        result.error = error;
        result.evidence = text + L" (" + Number(error) + L")";
        return result;
    };
    std::wstring via;
    DWORD sessionError = 0;
    const UniqueInternet session =
        OpenProxiedSession(L"Kestrune-diagnosis/1", url, timeoutMilliseconds, via, sessionError);
    if (!session) return fail(sessionError, via.empty() ? L"WinHTTP cannot be opened" : via);
    const UniqueInternet connection(calls.connect(session.get(), target.host.host.c_str(), target.port, 0));
    if (!connection) return fail(::GetLastError(), L"no connection to " + target.host.host);
    const UniqueInternet request(calls.openRequest(connection.get(), L"GET", target.object.c_str(), nullptr, nullptr,
                                                   nullptr, target.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return fail(::GetLastError(), L"no request for " + url);
    if (!shape.followRedirects) {
        const auto setOption = sys::WinHttpSetOptionEntry();
        DWORD disable = WINHTTP_DISABLE_REDIRECTS;
        if (setOption == nullptr || !setOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable))
            return fail(setOption ? ::GetLastError() : static_cast<DWORD>(ERROR_PROC_NOT_FOUND),
                        L"redirects cannot be turned off for " + url);
    }

    LARGE_INTEGER frequency, start, end;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);
    if (!calls.send(request.get(), nullptr, 0, nullptr, 0, 0, 0) || !calls.receive(request.get(), nullptr))
        return fail(::GetLastError(), url + L" via " + via + L": no response");
    ::QueryPerformanceCounter(&end);
    DWORD status = 0, length = sizeof status;
    if (!calls.query(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr, &status, &length,
                     nullptr))
        return fail(::GetLastError(), url + L" via " + via + L": no status");
    result.status = status;
    result.roundTripMicroseconds = static_cast<std::uint32_t>((end.QuadPart - start.QuadPart) * 1000000 /
                                                              (frequency.QuadPart != 0 ? frequency.QuadPart : 1));
    result.evidence = url + L" via " + via + L": HTTP " + Number(status);
    if (!shape.followRedirects && status >= 300 && status < 400) {
        WCHAR location[2048];
        DWORD bytes = sizeof location;
        if (calls.query(request.get(), WINHTTP_QUERY_LOCATION, nullptr, location, &bytes, nullptr))
            result.location.assign(location, bytes / sizeof(WCHAR));
    }
    if (shape.bodyLimit != 0) {
        char buffer[4096];
        while (result.body.size() < shape.bodyLimit) {
            DWORD want = sizeof buffer, got = 0;
            if (shape.bodyLimit - result.body.size() < want)
                want = static_cast<DWORD>(shape.bodyLimit - result.body.size());
            if (!calls.read(request.get(), buffer, want, &got) || got == 0) break;
            result.body.append(buffer, got);
        }
    }
    if (status >= 500) {
        result.outcome = KESTRUNE_OUTCOME_FAILED;
        result.error = status;
    } else {
        result.outcome = KESTRUNE_OUTCOME_PASSED;
    }
    return result;
}

BoundedEnd BoundedRequestUrl(const UrlTarget& url, const std::wstring& text, DWORD milliseconds, HANDLE cancel,
                             HttpOutcome& outcome, const RequestShape& shape) {
    // The request's thread owns its copies of the URL and the outcome it
    // writes; the outcome is read here only after the thread has ended.
    const auto written = std::make_shared<HttpOutcome>();
    const BoundedEnd end =
        RunBounded([written, url, text, milliseconds, shape] { *written = RequestUrl(url, text, milliseconds, shape); },
                   cancel, milliseconds);
    if (end == BoundedEnd::Done) outcome = *written;
    return end;
}

}  // namespace kestrune
