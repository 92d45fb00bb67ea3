// kestrune-info reachability URL [--expect TEXT | --sha256 DIGEST]
// [--status N] [--deadline MS] [--json]: whether the probe URL answers as
// expected, or what is in the way (a captive portal, a hijacked name, no
// route, no answer), through the C interface; with --json one document
// (see docs/json.md). Exit code 3 for any verdict but reachable.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <KestruneApi.h>

#include "arguments.h"
#include "json_document.h"
#include "wide_console.h"

namespace {

// The names are those of the JSON document, and the text output uses them too. A verdict without a
// name gives null, which the text shows as "?".
const char* VerdictName(DWORD verdict) {
    switch (verdict) {
        case KESTRUNE_REACHABILITY_VERDICT_REACHABLE:
            return "reachable";
        case KESTRUNE_REACHABILITY_VERDICT_CAPTIVE_PORTAL:
            return "captivePortal";
        case KESTRUNE_REACHABILITY_VERDICT_HIJACKED:
            return "hijacked";
        case KESTRUNE_REACHABILITY_VERDICT_NO_ROUTE:
            return "noRoute";
        case KESTRUNE_REACHABILITY_VERDICT_NO_ANSWER:
            return "noAnswer";
        default:
            return nullptr;
    }
}

// Accepts only a whole decimal number up to 4294967295. Too large a number, a leading minus,
// trailing characters or an empty text fail, and value is then left unchanged.
bool Number(const std::wstring& text, DWORD& value) {
    wchar_t* end = nullptr;
    const unsigned long long number = std::wcstoull(text.c_str(), &end, 10);
    if (text.empty() || *end != L'\0' || text[0] == L'-' || number > 0xFFFFFFFFull) return false;
    value = static_cast<DWORD>(number);
    return true;
}

}  // namespace

// Runs one check and waits for it. The exit code is 0 for reachable, 1 when the check could not
// start, 2 for bad arguments and 3 for any other verdict, so a script can tell a bad call from a
// bad network.
int Reachability(const Arguments& arguments) {
    KESTRUNE_REACHABILITY_OPTIONS options{};
    options.cbSize = sizeof options;
    // A named copy, because the options hold only a pointer into it; it has to live as long as the
    // check may read it.
    const std::wstring url = arguments.Word(0).wide;
    options.pszUrl = url.c_str();
    for (const auto& number : {std::make_pair("--status", &options.dwExpectedStatus),
                               std::make_pair("--deadline", &options.dwDeadlineMilliseconds)}) {
        const Argument* given = arguments.Value(number.first);
        if (given != nullptr && !Number(given->wide, *number.second)) {
            std::fprintf(stderr, "reachability: %s takes a number\n", number.first);
            return 2;
        }
    }
    // Declared outside the two blocks below for the same reason: strings inside them would be gone
    // before the check starts. An option not given leaves its pointer null, which differs from an
    // expected text that is empty.
    std::wstring expect, digest;
    if (const Argument* given = arguments.Value("--expect")) {
        expect = given->wide;
        options.pszExpectedBody = expect.c_str();
    }
    if (const Argument* given = arguments.Value("--sha256")) {
        digest = given->wide;
        options.pszExpectedSha256 = digest.c_str();
    }
    const bool json = arguments.Has("--json");
    UseUtf8Console();
    HKESTRUNE_REACHABILITY check = nullptr;
    // No callback and no context are passed; the result is fetched after the wait instead.
    const DWORD started = KestruneCheckReachability(&options, nullptr, nullptr, &check);
    if (started != ERROR_SUCCESS) {
        std::fprintf(stderr, "KestruneCheckReachability failed: error %lu\n", started);
        return started == ERROR_INVALID_PARAMETER ? 2 : 1;
    }
    KestruneWaitReachability(check, INFINITE);
    KESTRUNE_REACHABILITY_RESULT result{};
    result.cbSize = sizeof result;
    KestruneGetReachabilityResult(check, &result);
    // A family of 0 means that the result holds no address; the JSON then has null.
    const bool haveAddress = result.address.wFamily != 0;
    // The two forms treat absent evidence differently: the JSON always has the member, as an empty
    // text, while the text output drops the line.
    if (json) {
        json::Object document = JsonDocument("reachability");
        document.Add("url", json::Text(url))
            .Add("verdict", json::Name(VerdictName(result.dwVerdict)))
            .Add("verdictCode", std::to_string(result.dwVerdict))
            .Add("error", result.dwError != 0 ? std::to_string(result.dwError) : "null")
            .Add("status", result.dwStatus != 0 ? std::to_string(result.dwStatus) : "null")
            .Add("address", haveAddress ? json::Text(result.address.szAddress) : "null")
            .Add("portalUrl", json::TextOrNull(result.pszPortalUrl))
            .Add("evidence", json::Text(result.pszEvidence != nullptr ? result.pszEvidence : L""))
            .Add("elapsedMilliseconds", std::to_string(result.dwElapsedMilliseconds));
        std::printf("%s\n", document.Json().c_str());
    } else {
        // Builds one line from the parts that are there, for example "noAnswer (error 5) after 120
        // ms".
        const char* name = VerdictName(result.dwVerdict);
        std::printf("%s", name != nullptr ? name : "?");
        if (result.dwError != 0) std::printf(" (error %lu)", result.dwError);
        if (result.pszPortalUrl != nullptr) std::printf(": the portal is %s", Utf8(result.pszPortalUrl).c_str());
        std::printf(" after %lu ms\n", result.dwElapsedMilliseconds);
        if (result.pszEvidence != nullptr) std::printf("  %s\n", Utf8(result.pszEvidence).c_str());
    }
    // The verdict is noted and the result's texts are printed before the handle is released.
    const bool reachable = result.dwVerdict == KESTRUNE_REACHABILITY_VERDICT_REACHABLE;
    KestruneReleaseReachability(check);
    return reachable ? 0 : 3;
}
