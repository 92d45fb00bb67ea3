// What the diagnosis's run and its stages share: the run (the caller's
// options, the results so far, what the stages learn and the tables read
// once for all of them), a stage's finding, and the small helpers the
// stages use. The run and the exports are in diagnosis.cpp, the local
// stages (adapter, address, route, gateway) in local_stages.cpp, the
// remote ones (name servers, resolution, target) in remote_stages.cpp.
#ifndef KESTRUNE_DIAGNOSIS_RUN_H
#define KESTRUNE_DIAGNOSIS_RUN_H

#include <winsock2.h>
#include <ws2tcpip.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../frame/async_run.h"
#include "../frame/lock.h"
#include "../frame/text_units.h"
#include "../frame/unique_any.h"
#include "KestruneApi.h"
#include "../net/address_entry.h"
#include "../net/address_text.h"
#include "diagnosis_text.h"

namespace kestrune::diagnosis {

constexpr DWORD kDefaultDeadline = 10000, kMinimumDeadline = 100, kMaximumDeadline = 60000;
constexpr DWORD kDefaultEchoCount = 4, kMaximumEchoCount = 10;
constexpr DWORD kDefaultEchoTimeout = 1000, kMaximumEchoTimeout = 5000;
// The wait for the name servers' answers and for a TCP connection or a
// request.
constexpr DWORD kNameServerWait = 2000;
constexpr DWORD kConnectWait = 5000;
// How often a wait looks at the cancel.
constexpr DWORD kCancelSlice = 50;
constexpr std::size_t kMaximumNameServers = 8;

// The adapter under diagnosis, as the adapter list had it.
struct Adapter {
    std::wstring name, friendlyName;
    DWORD ifIndex = 0, ipv6IfIndex = 0;
    ULONG64 luid = 0;
    DWORD operStatus = 0;
    bool loopback = false;
    std::vector<IpAddress> ipv4, ipv6Preferred, autoconfiguration, unusable;
    std::vector<IpAddress> gateways, nameServers;
};

struct Stage {
    bool completed = false;
    KESTRUNE_DIAGNOSIS_STAGE_RESULT result{};
    std::wstring evidence;
};

// One diagnosis: the caller's options, the results so far, and what its
// thread and the caller share (under `lock`: `stages`). The run's clock,
// cancel and end are the shared run's.
struct Run : AsyncRun {
    std::wstring adapterName;
    std::string name;
    TargetHost targetHost;  // host:port
    std::wstring targetPort;
    bool haveUrl = false;  // a URL, read when the diagnosis started
    UrlTarget url;
    std::wstring urlText;
    DWORD deadline = 0, echoCount = 0, echoTimeout = 0;
    KESTRUNE_DIAGNOSIS_CALLBACK callback = nullptr;
    void* context = nullptr;

    Lock lock;
    Stage stages[KESTRUNE_DIAGNOSIS_STAGE_COUNT];

    // The thread's own.
    Adapter adapter;
    bool haveAdapter = false;
    IpAddress nextHop;
    bool haveNextHop = false;
    bool deadlinePassed = false;
    // The routing table of both families, read once by the first stage
    // that needs it (the adapter's choice or the route stage).
    bool routesRead = false;
    DWORD routesResult = ERROR_SUCCESS;
    std::vector<KESTRUNE_ROUTE> routes;

    DWORD RemainingMilliseconds() const { return AsyncRun::RemainingMilliseconds(deadline); }
    // The routing table as the run read it (ERROR_SUCCESS and `routes`),
    // reading it on the first call.
    DWORD Routes();
};

// What a stage found: filled by the stage, handed out by the run.
struct Finding {
    DWORD outcome = KESTRUNE_OUTCOME_PASSED;
    DWORD error = 0;
    std::wstring evidence;
    IpAddress address;
    bool haveAddress = false;
    DWORD sent = 0, answered = 0;
    std::vector<std::uint32_t> roundTrips;  // microseconds
    DWORD failedStage = 0;                  // the verdict's

    void Fail(DWORD code, std::wstring text) {
        outcome = KESTRUNE_OUTCOME_FAILED;
        error = code;
        evidence = std::move(text);
    }
    void Set(DWORD result, std::wstring text) {
        outcome = result;
        evidence = std::move(text);
    }
    void About(const IpAddress& ip) {
        address = ip;
        haveAddress = true;
    }
};

// The deadline's failure for the stage it interrupted.
void DeadlinePassed(Run& run, Finding& finding, const std::wstring& during);

std::wstring Number(unsigned long long value);
std::wstring Milliseconds(std::uint32_t microseconds);

// The stages, each filling its finding.
void CheckAdapter(Run& run, Finding& finding);
void CheckAddress(Run& run, Finding& finding);
void CheckRoute(Run& run, Finding& finding);
void CheckGateway(Run& run, Finding& finding);
void CheckNameServers(Run& run, Finding& finding);
void CheckResolution(Run& run, Finding& finding);
void CheckTarget(Run& run, Finding& finding);

}  // namespace kestrune::diagnosis

#endif  // KESTRUNE_DIAGNOSIS_RUN_H
