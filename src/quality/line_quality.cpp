// Line quality: KestruneMeasureQuality starts a thread of the library that
// sends probes (echo requests, or TCP connection set-ups) to each host at
// a fixed interval without waiting for the answers one by one, records
// every answer with the prober's own clock, and calls back per sample. The
// run is a run of frame/async_run.h: in the table of live handles, its
// thread holding a reference of its own, so the release may take the
// handle out at any time, from any thread or from the callback.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../adapter/adapter_snapshot.h"
#include "../frame/async_run.h"
#include "../frame/c_interface.h"
#include "../frame/handle_table.h"
#include "../frame/lock.h"
#include "../frame/no_destructor.h"
#include "../frame/system_calls.h"
#include "../frame/unique_any.h"
#include "../frame/unique_network.h"
#include "../net/address_entry.h"
#include "../net/address_parse.h"
#include "../net/address_text.h"
#include "../net/icmp6_reply.h"
#include "../tables/network_tables.h"
#include "KestruneApi.h"
#include "quality_options.h"
#include "quality_statistics.h"

namespace kestrune::quality {

namespace {

// Probes awaited at once: the echo waits take their events and the
// cancel's in one wait of at most 64 handles.
constexpr std::size_t kMaximumInFlight = 60;
// How long an echo's completion may lag its own timeout before the
// prober's clock gives it up (a system that never completes one).
constexpr DWORD kEchoGrace = 250;
// Echo requests pending at once in the whole process, the graveyard's
// included: Wine's echo call blocks the caller, for good, once some 30 are
// pending, so the runs keep below that and wait for room instead.
constexpr long kMaximumPendingEchoes = 24;
std::atomic<long> g_pendingEchoes{0};
// How often a TCP wait looks at the cancel.
constexpr DWORD kCancelSlice = 50;

}  // namespace

// One host of a run: what the caller named, what it resolved to, and the
// samples so far (under the run's lock once the probing has begun).
struct Host {
    std::wstring text;
    IpAddress address;
    bool resolved = false;
    DWORD error = 0;
    std::uint32_t sent = 0;  // probes whose fate is known
    std::vector<Answer> answers;
    std::uint32_t refused = 0;
};

struct Run : AsyncRun {
    Settings settings;
    bool gateway = false;  // no hosts named: the default route's next hop
    KESTRUNE_QUALITY_CALLBACK callback = nullptr;
    void* context = nullptr;

    Lock lock;
    std::vector<Host> hosts;  // the list is fixed once the thread runs
    DWORD state = KESTRUNE_QUALITY_STATE_RUNNING;
    DWORD elapsed = 0;
    bool hostsReady = false;

    std::uint64_t DeadlineAt() const { return startedAt + settings.deadline * 1000ull; }
};

namespace {

// One probe awaited.
struct Probe {
    std::size_t host = 0;
    std::uint32_t sequence = 0;
    std::uint64_t sentAt = 0;
    std::uint64_t expiresAt = 0;
    // Echo requests: the completion's event and the reply's room, which
    // the system writes into until the event is set.
    UniqueHandle event;
    std::vector<unsigned char> reply;
    // TCP probes: the socket being connected.
    UniqueSocket socket;
};

// Records a sample and calls back; false once the run is cancelled.
bool Record(Run& run, std::size_t host, std::uint32_t sequence, DWORD outcome, std::uint32_t roundTrip, DWORD error) {
    {
        Held guard(run.lock);
        Host& entry = run.hosts[host];
        if (outcome != KESTRUNE_QUALITY_SAMPLE_DUPLICATE) ++entry.sent;
        if (outcome == KESTRUNE_QUALITY_SAMPLE_ANSWERED || outcome == KESTRUNE_QUALITY_SAMPLE_DUPLICATE)
            entry.answers.push_back(Answer{sequence, roundTrip});
        if (error == WSAECONNREFUSED) ++entry.refused;
    }
    return run.CallBack([&] {
        if (run.callback == nullptr) return;
        KESTRUNE_QUALITY_SAMPLE sample;
        std::memset(&sample, 0, sizeof sample);
        sample.cbSize = sizeof sample;
        sample.iHost = static_cast<DWORD>(host);
        sample.dwSequence = sequence;
        sample.dwOutcome = outcome;
        sample.dwRoundTripMicroseconds = outcome == KESTRUNE_QUALITY_SAMPLE_LOST ? KESTRUNE_UNKNOWN : roundTrip;
        sample.dwError = error;
        run.callback(run.context, &sample);
    });
}

// The next hop of the lowest-metric default route, IPv4 before IPv6.
bool DefaultGateway(IpAddress& gateway) {
    std::vector<KESTRUNE_ROUTE> routes;
    if (tables::ReadRoutes(tables::RouteCallsOfSystem(), KESTRUNE_FAMILY_ANY, routes) != ERROR_SUCCESS) return false;
    const KESTRUNE_ROUTE* best = nullptr;
    for (const KESTRUNE_ROUTE& route : routes) {
        if (route.destination.bPrefixLength != 0 || route.bLoopback) continue;
        bool zero = true;
        for (const BYTE b : route.nextHop.abAddress) zero = zero && b == 0;
        if (zero) continue;
        const bool better = best == nullptr ||
                            (route.nextHop.wFamily == KESTRUNE_FAMILY_IPV4 && best->nextHop.wFamily != KESTRUNE_FAMILY_IPV4) ||
                            (route.nextHop.wFamily == best->nextHop.wFamily && route.dwMetric < best->dwMetric);
        if (better) best = &route;
    }
    if (best == nullptr) return false;
    gateway.family = best->nextHop.wFamily;
    std::memcpy(gateway.bytes, best->nextHop.abAddress, 16);
    gateway.scopeId = best->nextHop.dwScopeId;
    return true;
}

std::optional<IpAddress> Literal(const std::wstring& text) {
    const std::u16string_view view(reinterpret_cast<const char16_t*>(text.c_str()), text.size());
    if (auto v4 = ParseIpv4(view)) return v4;
    return ParseIpv6(view, true);
}

// Resolves every host before the first probe; a host that does not
// resolve keeps its error and is not probed.
void Resolve(Run& run, std::vector<Host>& hosts) {
    if (run.gateway) {
        Host host;
        if (DefaultGateway(host.address)) {
            host.resolved = true;
            host.text = AddressText(host.address);
        } else {
            host.error = ERROR_NOT_FOUND;
            host.text = L"(no default gateway)";
        }
        hosts.push_back(std::move(host));
        return;
    }
    const auto getAddrInfo = sys::GetAddrInfoWEntry();
    for (Host& host : hosts) {
        if (run.Cancelled()) return;
        if (const auto literal = Literal(host.text)) {
            host.address = *literal;
            host.resolved = true;
            continue;
        }
        if (getAddrInfo == nullptr) {
            host.error = ERROR_CALL_NOT_IMPLEMENTED;
            continue;
        }
        ADDRINFOW hints;
        std::memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        void* list = nullptr;
        const INT result = getAddrInfo(host.text.c_str(), nullptr, &hints, &list);
        const UniqueAddrInfo owner(static_cast<ADDRINFOW*>(list));
        if (result != 0 || owner.get() == nullptr) {
            host.error = result != 0 ? static_cast<DWORD>(result) : static_cast<DWORD>(WSAHOST_NOT_FOUND);
            continue;
        }
        // IPv4 first where the name has both.
        for (const int family : {AF_INET, AF_INET6}) {
            for (const auto* entry = static_cast<const ADDRINFOW*>(owner.get()); entry != nullptr && !host.resolved; entry = entry->ai_next) {
                if (entry->ai_family != family) continue;
                host.resolved = DecodeSocketAddress(reinterpret_cast<const unsigned char*>(entry->ai_addr),
                                                    entry->ai_addrlen, host.address);
            }
        }
        if (!host.resolved) host.error = static_cast<DWORD>(WSAHOST_NOT_FOUND);
    }
}

// ---- Echo requests -----------------------------------------------------

// The process's echo handle of a family, opened at first use and kept for
// as long as the process lives: closing one while requests of the process
// are pending does not return under Wine, and one handle serves every run.
HANDLE EchoHandle(bool ipv4, DWORD& error) {
    static NoDestructor<Lock> lock;
    static HANDLE handles[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
    Held guard(*lock);
    HANDLE& handle = handles[ipv4 ? 0 : 1];
    if (handle != INVALID_HANDLE_VALUE) return handle;
    const auto create = ipv4 ? sys::IcmpCreateFileEntry() : sys::Icmp6CreateFileEntry();
    const bool canSend = ipv4 ? sys::IcmpSendEcho2Entry() != nullptr : sys::Icmp6SendEcho2Entry() != nullptr;
    if (create == nullptr || !canSend) {
        error = ERROR_CALL_NOT_IMPLEMENTED;
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE opened = create();
    if (opened == INVALID_HANDLE_VALUE || opened == nullptr) {
        error = ::GetLastError() != 0 ? ::GetLastError() : ERROR_CALL_NOT_IMPLEMENTED;
        return INVALID_HANDLE_VALUE;
    }
    // A test's replacement of the echo calls gets a handle of its own.
    if (sys::g_replacements.IcmpCreateFile == nullptr && sys::g_replacements.Icmp6CreateFile == nullptr)
        handle = opened;
    return opened;
}

// The completion routine of every echo request. Wine keeps the request's
// status block in a block of its own that it frees only after this routine
// has run, in an alertable wait of the sending thread; sent with an event
// alone, Wine frees that block at once and the completion later writes into
// freed heap. The routine itself has nothing to do: the event says when the
// reply is in.
void WINAPI EchoCompleted(void*, void*, ULONG) {}

// Runs the completion routines queued to this thread.
void RunCompletedEchoes() {
    while (::SleepEx(0, TRUE) == WAIT_IO_COMPLETION) {
    }
}

// Sends one echo request to `host`; false with the platform's code in
// `error` when it cannot be sent at all.
bool SendEcho(Run& run, Host& host, Probe& probe, DWORD& error) {
    const bool ipv4 = host.address.family == kFamilyIpv4;
    const auto send4 = sys::IcmpSendEcho2Entry();
    const auto send6 = sys::Icmp6SendEcho2Entry();
    const HANDLE icmp = EchoHandle(ipv4, error);
    if (icmp == INVALID_HANDLE_VALUE) return false;
    probe.event.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!probe.event) {
        error = ::GetLastError();
        return false;
    }
    std::vector<char> payload(run.settings.payload, 'k');
    // Room for the reply, its data and an error message, as the platform asks.
    probe.reply.assign(sizeof(ICMP_ECHO_REPLY) + sizeof(Icmp6EchoReply) + run.settings.payload + 8 + 64, 0);
    sockaddr_storage source, destination;
    std::memset(&source, 0, sizeof source);
    source.ss_family = AF_INET6;
    SocketAddressOf(host.address, 0, destination);
    ULONG destination4 = 0;
    std::memcpy(&destination4, host.address.bytes, 4);
    const WORD size = static_cast<WORD>(payload.size());
    const DWORD replySize = static_cast<DWORD>(probe.reply.size());
    ::SetLastError(0);
    probe.sentAt = run.clock.Microseconds();
    void* const completed = reinterpret_cast<void*>(&EchoCompleted);
    const DWORD result = ipv4 ? send4(icmp, probe.event.get(), completed, nullptr, destination4,
                                      payload.data(), size, nullptr, probe.reply.data(), replySize, run.settings.timeout)
                              : send6(icmp, probe.event.get(), completed, nullptr, &source, &destination,
                                      payload.data(), size, nullptr, probe.reply.data(), replySize, run.settings.timeout);
    if (result == 0 && ::GetLastError() != ERROR_IO_PENDING) {
        error = ::GetLastError() != 0 ? ::GetLastError() : static_cast<DWORD>(IP_GENERAL_FAILURE);
        return false;
    }
    // Answered at once, or pending: either way the event is set when the
    // reply is in (a system that completes at once may not set it).
    if (result != 0) ::SetEvent(probe.event.get());
    ++g_pendingEchoes;
    probe.expiresAt = probe.sentAt + (run.settings.timeout + kEchoGrace) * 1000ull;
    return true;
}

// The outcome of a completed echo: its status (IP_SUCCESS for an answer).
ULONG EchoStatus(const Host& host, const Probe& probe) {
    if (host.address.family == kFamilyIpv4) return reinterpret_cast<const ICMP_ECHO_REPLY*>(probe.reply.data())->Status;
    return reinterpret_cast<const Icmp6EchoReply*>(probe.reply.data())->Status;
}

// ---- TCP connection set-ups --------------------------------------------

bool SendConnect(Run& run, Host& host, Probe& probe, DWORD& error) {
    sockaddr_storage address;
    const int length = SocketAddressOf(host.address, run.settings.tcpPort, address);
    probe.socket.reset(::socket(address.ss_family, SOCK_STREAM, IPPROTO_TCP));
    u_long nonBlocking = 1;
    if (!probe.socket || ::ioctlsocket(probe.socket.get(), FIONBIO, &nonBlocking) != 0) {
        error = static_cast<DWORD>(::WSAGetLastError());
        return false;
    }
    probe.sentAt = run.clock.Microseconds();
    if (::connect(probe.socket.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 &&
        ::WSAGetLastError() != WSAEWOULDBLOCK) {
        error = static_cast<DWORD>(::WSAGetLastError());
        return false;
    }
    probe.expiresAt = probe.sentAt + run.settings.timeout * 1000ull;
    return true;
}

// ---- The run -----------------------------------------------------------

// The probes awaited, with what finishing one takes.
class Prober {
public:
    explicit Prober(Run& run) : run_(run) {}

    bool SendAll(std::uint32_t sequence) {
        for (std::size_t i = 0; i < run_.hosts.size(); ++i) {
            Host& host = run_.hosts[i];
            if (!host.resolved || host.error != 0) continue;
            auto probe = std::make_unique<Probe>();
            probe->host = i;
            probe->sequence = sequence;
            DWORD error = 0;
            const bool sent = run_.settings.tcp ? SendConnect(run_, host, *probe, error)
                                                : SendEcho(run_, host, *probe, error);
            if (!sent) {
                // A probe that cannot be sent at all: the host cannot be
                // measured from here.
                {
                    Held guard(run_.lock);
                    host.error = error;
                }
                continue;
            }
            inFlight_.push_back(std::move(probe));
        }
        return !run_.Cancelled();
    }

    bool Idle() const { return inFlight_.empty(); }
    bool Full() const {
        if (inFlight_.size() + run_.hosts.size() > kMaximumInFlight) return true;
        if (run_.settings.tcp) return false;
        if (g_pendingEchoes.load() + static_cast<long>(run_.hosts.size()) <= kMaximumPendingEchoes) return false;
        Bury({});  // what the graveyard holds may be done by now
        return g_pendingEchoes.load() + static_cast<long>(run_.hosts.size()) > kMaximumPendingEchoes;
    }

    // Waits until `until` (microseconds of the run's clock) or the first
    // completion, and handles what completed or expired; false once the
    // run is cancelled.
    bool Wait(std::uint64_t until) {
        const std::uint64_t now = run_.clock.Microseconds();
        std::uint64_t wakeAt = until;
        for (const auto& probe : inFlight_)
            if (probe->expiresAt < wakeAt) wakeAt = probe->expiresAt;
        DWORD wait = wakeAt > now ? static_cast<DWORD>((wakeAt - now + 999) / 1000) : 0;
        if (run_.settings.tcp) {
            if (!WaitConnects(wait)) return false;
        } else if (!WaitEchoes(wait)) {
            return false;
        }
        return Expire();
    }

private:
    bool Finish(std::size_t index, DWORD outcome, DWORD error, std::uint64_t at) {
        std::unique_ptr<Probe> probe = std::move(inFlight_[index]);
        if (!run_.settings.tcp) --g_pendingEchoes;  // its event is set
        inFlight_.erase(inFlight_.begin() + static_cast<std::ptrdiff_t>(index));
        const std::uint64_t roundTrip = at > probe->sentAt ? at - probe->sentAt : 0;
        return Record(run_, probe->host, probe->sequence, outcome,
                      static_cast<std::uint32_t>(roundTrip > 0xFFFFFFFEull ? 0xFFFFFFFEull : roundTrip), error);
    }

    bool WaitEchoes(DWORD wait) {
        HANDLE handles[kMaximumInFlight + 1];
        DWORD count = 0;
        handles[count++] = run_.CancelEvent();
        for (const auto& probe : inFlight_) handles[count++] = probe->event.get();
        // Alertable, so that the completion routines run (a wake for one
        // falls outside the handles' range: a look again).
        const DWORD signalled = ::WaitForMultipleObjectsEx(count, handles, FALSE, wait, TRUE);
        const std::uint64_t at = run_.clock.Microseconds();
        if (run_.Cancelled()) return false;
        if (signalled < WAIT_OBJECT_0 + 1 || signalled >= WAIT_OBJECT_0 + count) return true;
        // The one signalled and every other already done, in the order sent.
        for (std::size_t i = 0; i < inFlight_.size();) {
            Probe& probe = *inFlight_[i];
            if (::WaitForSingleObject(probe.event.get(), 0) != WAIT_OBJECT_0) {
                ++i;
                continue;
            }
            const ULONG status = EchoStatus(run_.hosts[probe.host], probe);
            const bool answered = status == IP_SUCCESS;
            if (!Finish(i, answered ? KESTRUNE_QUALITY_SAMPLE_ANSWERED : KESTRUNE_QUALITY_SAMPLE_LOST,
                        answered ? 0 : status, at))
                return false;
        }
        return true;
    }

    bool WaitConnects(DWORD wait) {
        if (wait > kCancelSlice) wait = kCancelSlice;
        if (inFlight_.empty()) {
            return ::WaitForSingleObject(run_.CancelEvent(), wait) != WAIT_OBJECT_0 && !run_.Cancelled();
        }
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        for (const auto& probe : inFlight_) {
            FD_SET(probe->socket.get(), &writable);
            FD_SET(probe->socket.get(), &failed);
        }
        timeval timeout = {0, static_cast<long>(wait) * 1000};
        const int ready = ::select(0, nullptr, &writable, &failed, &timeout);
        const std::uint64_t at = run_.clock.Microseconds();
        if (run_.Cancelled()) return false;
        if (ready <= 0) return true;
        for (std::size_t i = 0; i < inFlight_.size();) {
            const SOCKET socket = inFlight_[i]->socket.get();
            const bool done = FD_ISSET(socket, &writable) != 0, refused = FD_ISSET(socket, &failed) != 0;
            if (!done && !refused) {
                ++i;
                continue;
            }
            int error = 0;
            int length = sizeof error;
            ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
            if (refused && error == 0) error = WSAECONNREFUSED;
            if (!Finish(i, error == 0 ? KESTRUNE_QUALITY_SAMPLE_ANSWERED : KESTRUNE_QUALITY_SAMPLE_LOST,
                        static_cast<DWORD>(error), at))
                return false;
        }
        return true;
    }

    // Gives up the probes whose time is over, by the prober's clock.
    bool Expire() {
        const std::uint64_t now = run_.clock.Microseconds();
        for (std::size_t i = 0; i < inFlight_.size();) {
            if (inFlight_[i]->expiresAt > now) {
                ++i;
                continue;
            }
            if (!run_.settings.tcp && ::WaitForSingleObject(inFlight_[i]->event.get(), 0) != WAIT_OBJECT_0) {
                // The system still holds the reply's room: it stays
                // allocated for as long as the run's thread lives.
                abandoned_.push_back(std::move(inFlight_[i]));
                inFlight_.erase(inFlight_.begin() + static_cast<std::ptrdiff_t>(i));
                const Probe& probe = *abandoned_.back();
                if (!Record(run_, probe.host, probe.sequence, KESTRUNE_QUALITY_SAMPLE_LOST, 0, IP_REQ_TIMED_OUT))
                    return false;
                continue;
            }
            if (!Finish(i, KESTRUNE_QUALITY_SAMPLE_LOST, run_.settings.tcp ? WSAETIMEDOUT : IP_REQ_TIMED_OUT, now))
                return false;
        }
        return true;
    }

public:
    // Waits until every echo request still pending is completed by the
    // system, or its own timeout and the grace have passed.
    void Linger() {
        if (run_.settings.tcp) return;
        for (auto* list : {&inFlight_, &abandoned_}) {
            for (const auto& probe : *list) {
                const std::uint64_t limit = probe->sentAt + (run_.settings.timeout + kEchoGrace) * 1000ull;
                for (;;) {
                    const std::uint64_t now = run_.clock.Microseconds();
                    const DWORD wait = limit > now ? static_cast<DWORD>((limit - now + 999) / 1000) : 0;
                    if (::WaitForSingleObjectEx(probe->event.get(), wait, TRUE) != WAIT_IO_COMPLETION) break;
                }
            }
        }
        RunCompletedEchoes();
    }

    ~Prober() {
        if (run_.settings.tcp) return;
        RunCompletedEchoes();
        // Echo requests still pending keep their rooms allocated (the
        // system writes into them until it sets their events): they go to
        // the graveyard, which lets go of them once their events are set.
        std::vector<std::unique_ptr<Probe>> pending;
        for (auto* list : {&inFlight_, &abandoned_})
            for (auto& probe : *list) {
                if (::WaitForSingleObject(probe->event.get(), 0) != WAIT_OBJECT_0)
                    pending.push_back(std::move(probe));
                else
                    --g_pendingEchoes;
            }
        std::vector<Tomb> tombs(1);
        tombs[0].probes = std::move(pending);
        if (tombs[0].probes.empty()) tombs.clear();
        Bury(std::move(tombs));
    }

private:
    struct Tomb {
        std::vector<std::unique_ptr<Probe>> probes;
        bool Done() const {
            for (const auto& probe : probes)
                if (::WaitForSingleObject(probe->event.get(), 0) != WAIT_OBJECT_0) return false;
            return true;
        }
    };

    // The echo requests of every run of the process that the system may
    // still complete; looked at whenever a run ends.
    static void Bury(std::vector<Tomb> tombs) {
        static NoDestructor<Lock> lock;
        static std::vector<Tomb>* graveyard = nullptr;
        Held guard(*lock);
        if (graveyard == nullptr) {
            if (tombs.empty()) return;
            graveyard = new std::vector<Tomb>();  // lives as long as the process
        }
        for (auto& tomb : tombs) graveyard->push_back(std::move(tomb));
        for (std::size_t i = 0; i < graveyard->size();) {
            if ((*graveyard)[i].Done()) {
                g_pendingEchoes -= static_cast<long>((*graveyard)[i].probes.size());
                graveyard->erase(graveyard->begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }

private:
    Run& run_;
    std::vector<std::unique_ptr<Probe>> inFlight_;
    std::vector<std::unique_ptr<Probe>> abandoned_;
};

// Whether any host is still being probed (the run's own thread alone
// writes the hosts' errors).
bool AnyHostToProbe(const Run& run) {
    for (const Host& host : run.hosts)
        if (host.resolved && host.error == 0) return true;
    return false;
}

DWORD Measure(Run& run, std::unique_ptr<Prober>& prober) {
    const SocketsStarted sockets;
    std::vector<Host> hosts;
    {
        Held guard(run.lock);
        hosts.swap(run.hosts);
    }
    if (sockets.Started()) {
        Resolve(run, hosts);
    } else {
        for (Host& host : hosts) host.error = ERROR_NOT_READY;
    }
    {
        Held guard(run.lock);
        run.hosts.swap(hosts);
        run.hostsReady = true;
    }
    if (run.Cancelled()) return KESTRUNE_QUALITY_STATE_CANCELLED;
    prober = std::make_unique<Prober>(run);
    const std::uint64_t interval = run.settings.interval * 1000ull;
    const std::uint64_t deadlineAt = run.DeadlineAt();
    std::uint64_t nextAt = run.clock.Microseconds();
    std::uint32_t sequence = 0;
    for (;;) {
        if (run.Cancelled()) return KESTRUNE_QUALITY_STATE_CANCELLED;
        std::uint64_t now = run.clock.Microseconds();
        if (now >= deadlineAt) return KESTRUNE_QUALITY_STATE_DEADLINE;
        const bool due = sequence < run.settings.count && now >= nextAt;
        const bool full = due && prober->Full();
        if (due && !full) {
            if (!prober->SendAll(sequence)) return KESTRUNE_QUALITY_STATE_CANCELLED;
            ++sequence;
            // A late tick does not bunch the next ones up.
            nextAt += interval;
            if (nextAt < now) nextAt = now + interval;
            continue;
        }
        if (sequence >= run.settings.count && prober->Idle()) return KESTRUNE_QUALITY_STATE_COMPLETED;
        // Every host failed (not resolved, or a probe that could not be
        // sent): nothing is left to wait for.
        if (prober->Idle() && !AnyHostToProbe(run)) return KESTRUNE_QUALITY_STATE_COMPLETED;
        // With no room for the probes due, a look again shortly.
        std::uint64_t until = sequence < run.settings.count && nextAt < deadlineAt ? nextAt : deadlineAt;
        if (full && until < now + 5000) until = now + 5000;
        if (!prober->Wait(until)) return KESTRUNE_QUALITY_STATE_CANCELLED;
    }
}

void Work(Run& run) {
    DWORD state = KESTRUNE_QUALITY_STATE_CANCELLED;
    std::unique_ptr<Prober> prober;
    try {
        state = Measure(run, prober);
    } catch (...) {
        // Out of memory: the run ends as cancelled, with what it had.
    }
    {
        Held guard(run.lock);
        run.state = run.Cancelled() ? KESTRUNE_QUALITY_STATE_CANCELLED : state;
        run.elapsed = run.ElapsedMilliseconds();
        // Every host that could not be probed, or whose every TCP probe was
        // refused, says so.
        for (Host& host : run.hosts)
            if (host.error == 0 && host.sent != 0 && host.refused == host.sent) host.error = WSAECONNREFUSED;
    }
    run.Finish();
    // The run is over for its caller; its thread stays until the system
    // has let go of the echo requests it sent (Wine does not complete
    // pending requests whose thread has ended, and blocks later ones).
    if (prober) prober->Linger();
}

DWORD Start(const KESTRUNE_QUALITY_OPTIONS& options, KESTRUNE_QUALITY_CALLBACK callback, void* context,
            HKESTRUNE_QUALITY* handleOut) {
    Numbers numbers;
    numbers.hostCount = options.dwHostCount;
    numbers.probe = options.dwProbe;
    numbers.tcpPort = options.dwTcpPort;
    numbers.count = options.dwCount;
    numbers.interval = options.dwIntervalMilliseconds;
    numbers.payload = options.dwPayloadBytes;
    numbers.timeout = options.dwTimeoutMilliseconds;
    numbers.deadline = options.dwDeadlineMilliseconds;
    auto run = std::make_shared<Run>();
    run->settings = SettingsOf(numbers);
    if (!run->settings.valid) return ERROR_INVALID_PARAMETER;
    if (options.dwHostCount != 0 && options.ppszHosts == nullptr) return ERROR_INVALID_PARAMETER;
    run->gateway = options.dwHostCount == 0;
    for (DWORD i = 0; i < options.dwHostCount; ++i) {
        const WCHAR* text = options.ppszHosts[i];
        if (text == nullptr) return ERROR_INVALID_PARAMETER;
        // Never read past the longest text allowed, whatever the caller holds.
        std::size_t length = 0;
        while (length <= KESTRUNE_QUALITY_MAXIMUM_HOST_LENGTH && text[length] != L'\0') ++length;
        if (length > KESTRUNE_QUALITY_MAXIMUM_HOST_LENGTH) return ERROR_INVALID_PARAMETER;
        Host host;
        host.text.assign(text, length);
        const std::u16string_view view(reinterpret_cast<const char16_t*>(host.text.c_str()), length);
        if (!Literal(host.text) && !IsHostName(view)) return ERROR_INVALID_PARAMETER;
        run->hosts.push_back(std::move(host));
    }
    run->callback = callback;
    run->context = context;
    return StartRun(handles::Kind::Quality, run, &Work, handleOut);
}

std::shared_ptr<Run> RunOf(HKESTRUNE_QUALITY handle, DWORD& result) {
    return handles::Lookup<Run>(handle, handles::Kind::Quality, result);
}

}  // namespace
}  // namespace kestrune::quality

using kestrune::quality::Run;

extern "C" DWORD WINAPI KestruneMeasureQuality(const KESTRUNE_QUALITY_OPTIONS* pOptions,
                                               KESTRUNE_QUALITY_CALLBACK pfnCallback, void* pContext,
                                               HKESTRUNE_QUALITY* phQuality) {
    if (phQuality == nullptr) return ERROR_INVALID_PARAMETER;
    return kestrune::capi::Guarded([&]() -> DWORD {
        KESTRUNE_QUALITY_OPTIONS options;
        if (const DWORD result = kestrune::capi::ReadFromCaller(pOptions, options, KESTRUNE_QUALITY_OPTIONS_V1_SIZE);
            result != ERROR_SUCCESS)
            return result;
        return kestrune::quality::Start(options, pfnCallback, pContext, phQuality);
    });
}

extern "C" DWORD WINAPI KestruneWaitQuality(HKESTRUNE_QUALITY hQuality, DWORD dwMilliseconds) {
    return kestrune::WaitRun<Run>(hQuality, kestrune::handles::Kind::Quality, dwMilliseconds);
}

extern "C" DWORD WINAPI KestruneGetQualityResult(HKESTRUNE_QUALITY hQuality, KESTRUNE_QUALITY_RESULT* pResult) {
    DWORD result;
    const std::shared_ptr<Run> run = kestrune::quality::RunOf(hQuality, result);
    if (!run) return result;
    KESTRUNE_QUALITY_RESULT ours;
    std::memset(&ours, 0, sizeof ours);
    ours.cbSize = sizeof ours;
    {
        kestrune::Held guard(run->lock);
        ours.dwState = run->state;
        ours.dwHostCount = run->gateway ? 1 : static_cast<DWORD>(run->hosts.size());
        ours.dwElapsedMilliseconds =
            run->state == KESTRUNE_QUALITY_STATE_RUNNING ? run->ElapsedMilliseconds() : run->elapsed;
    }
    return kestrune::capi::CopyToCaller(ours, pResult, KESTRUNE_QUALITY_RESULT_V1_SIZE);
}

extern "C" DWORD WINAPI KestruneGetQualityHost(HKESTRUNE_QUALITY hQuality, DWORD iHost, KESTRUNE_QUALITY_HOST* pHost) {
    DWORD result;
    const std::shared_ptr<Run> run = kestrune::quality::RunOf(hQuality, result);
    if (!run) return result;
    if (pHost == nullptr || pHost->cbSize < KESTRUNE_QUALITY_HOST_V1_SIZE) return ERROR_INVALID_PARAMETER;
    return kestrune::capi::Guarded([&]() -> DWORD {
        KESTRUNE_QUALITY_HOST ours;
        std::memset(&ours, 0, sizeof ours);
        ours.cbSize = sizeof ours;
        kestrune::Held guard(run->lock);
        if (!run->hostsReady && run->gateway) return ERROR_NOT_FOUND;
        if (iHost >= run->hosts.size()) return ERROR_NOT_FOUND;
        const kestrune::quality::Host& host = run->hosts[iHost];
        const kestrune::quality::Figures figures = kestrune::quality::Summarise(host.sent, host.answers);
        ours.pszHost = host.text.c_str();
        if (host.resolved) {
            kestrune::FillAddress(host.address, 0, ours.address);
        } else {
            ours.address.cbSize = sizeof ours.address;
        }
        ours.dwProbe = run->settings.tcp ? KESTRUNE_QUALITY_PROBE_TCP : KESTRUNE_QUALITY_PROBE_ECHO;
        ours.dwError = host.error;
        ours.dwSent = figures.sent;
        ours.dwReceived = figures.received;
        ours.dwLost = figures.lost;
        ours.dwLossHundredthsPercent = figures.lossHundredths;
        ours.dwDuplicates = figures.duplicates;
        ours.dwOutOfOrder = figures.outOfOrder;
        ours.dwLongestLossRun = figures.longestLossRun;
        const auto known = [&figures](std::uint32_t value) { return figures.answered ? value : KESTRUNE_UNKNOWN; };
        ours.dwRoundTripMinimum = known(figures.minimum);
        ours.dwRoundTripMean = known(figures.mean);
        ours.dwRoundTripMaximum = known(figures.maximum);
        ours.dwRoundTripDeviation = known(figures.standardDeviation);
        ours.dwRoundTripP50 = known(figures.p50);
        ours.dwRoundTripP95 = known(figures.p95);
        ours.dwRoundTripP99 = known(figures.p99);
        ours.dwJitterRfc3550 = known(figures.jitterRfc3550);
        ours.dwJitterMeanDifference = known(figures.jitterMeanDifference);
        return kestrune::capi::CopyToCaller(ours, pHost, KESTRUNE_QUALITY_HOST_V1_SIZE);
    });
}

extern "C" DWORD WINAPI KestruneCancelQuality(HKESTRUNE_QUALITY hQuality) {
    return kestrune::CancelRun<Run>(hQuality, kestrune::handles::Kind::Quality);
}

extern "C" void WINAPI KestruneReleaseQuality(HKESTRUNE_QUALITY hQuality) {
    kestrune::ReleaseRun<Run>(hQuality, kestrune::handles::Kind::Quality);
}
