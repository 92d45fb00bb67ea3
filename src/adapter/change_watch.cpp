// Change watching: KestruneWatchChanges starts a thread of the library that
// compares the adapter list with the one it saw last and calls the caller's
// callback once for every change, one at a time. The platform's interface
// and address notifications, where they deliver, wake it for a comparison at
// once; in any case it compares at the caller's interval, which is all there
// is where they do not deliver (Wine answers the registrations but never
// calls back). KestruneCancelWatch stops the thread and waits for it.
#include "change_watch.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "../frame/c_interface.h"
#include "../frame/unique_any.h"

using kestrune::watch::WatchedAdapter;

namespace kestrune::watch {

static_assert(KESTRUNE_CHANGE_ADAPTER_ADDED == static_cast<int>(ChangeKind::AdapterAdded) &&
                  KESTRUNE_CHANGE_ADAPTER_REMOVED == static_cast<int>(ChangeKind::AdapterRemoved) &&
                  KESTRUNE_CHANGE_ADDRESS_ADDED == static_cast<int>(ChangeKind::AddressAdded) &&
                  KESTRUNE_CHANGE_ADDRESS_REMOVED == static_cast<int>(ChangeKind::AddressRemoved) &&
                  KESTRUNE_CHANGE_OPER_STATUS == static_cast<int>(ChangeKind::OperStatus) &&
                  KESTRUNE_CHANGE_MEDIA_STATE == static_cast<int>(ChangeKind::MediaState),
              "the change kinds are numbered as the C interface numbers them");
static_assert(KESTRUNE_FAMILY_IPV4 == kFamilyIpv4 && KESTRUNE_FAMILY_IPV6 == kFamilyIpv6 &&
                  AF_INET == kFamilyIpv4 && AF_INET6 == kFamilyIpv6,
              "the families are numbered as the platform numbers them");
static_assert(KESTRUNE_WATCH_DEFAULT_INTERVAL == kDefaultIntervalMilliseconds &&
                  KESTRUNE_WATCH_MINIMUM_INTERVAL == kMinimumIntervalMilliseconds &&
                  KESTRUNE_WATCH_MAXIMUM_INTERVAL == kMaximumIntervalMilliseconds,
              "the header publishes the intervals in use");

namespace {

// Handles whose empty value is null (events, threads).
struct HandleTraits {
    using Value = HANDLE;
    static Value invalid() { return nullptr; }
    static void close(Value handle) { sys::CloseHandle(handle); }
};
using UniqueHandle = UniqueAny<HandleTraits>;

// A registration for the platform's notifications. Cancelling it waits for
// a notification callback that is running, so none runs after it.
struct NotificationTraits {
    using Value = HANDLE;
    static Value invalid() { return nullptr; }
    static void close(Value registration) {
        if (auto cancel = sys::CancelMibChangeNotify2Entry()) cancel(registration);
    }
};
using UniqueNotification = UniqueAny<NotificationTraits>;

// The record of a unicast address; false when its socket address is of no
// family the watch knows.
bool AddressOf(const SOCKET_ADDRESS& socketAddress, std::uint8_t prefixLength, WatchedAddress& address) {
    if (!DecodeSocketAddress(socketAddress, address.ip)) return false;
    // The zone index names the link of a loopback, link-local or site-local
    // address; a global address has none.
    const std::uint32_t scope = ScopeLevelOf(address.ip);
    if (scope != kScopeInterface && scope != kScopeLink && scope != kScopeSite) address.ip.scopeId = 0;
    address.prefixLength = prefixLength;
    return true;
}

}  // namespace

std::vector<WatchedAdapter> WatchedAdaptersOf(const IP_ADAPTER_ADDRESSES* list,
                                              const SortedIndex<ULONG64, DWORD>& mediaStates) {
    std::vector<WatchedAdapter> adapters;
    for (const IP_ADAPTER_ADDRESSES* entry = list; entry != nullptr; entry = entry->Next) {
        WatchedAdapter adapter;
        adapter.ifIndex = entry->IfIndex;
        if (Reaches(*entry, entry->Ipv6IfIndex) && adapter.ifIndex == 0) adapter.ifIndex = entry->Ipv6IfIndex;
        adapter.operStatus = entry->OperStatus;
        if (Reaches(*entry, entry->Luid)) adapter.luid = entry->Luid.Value;
        const DWORD* mediaState = mediaStates.Find(adapter.luid);
        adapter.mediaState = mediaState != nullptr ? *mediaState : KESTRUNE_MEDIA_UNKNOWN;
        for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = entry->FirstUnicastAddress; unicast != nullptr;
             unicast = unicast->Next) {
            // OnLinkPrefixLength came with Vista; the entry's Length says
            // whether this one has it.
            const std::uint8_t prefixLength =
                Reaches(*unicast, unicast->OnLinkPrefixLength) ? unicast->OnLinkPrefixLength : 0;
            WatchedAddress address;
            if (AddressOf(unicast->Address, prefixLength, address)) adapter.addresses.push_back(address);
        }
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

DWORD ReadWatchedAdapters(std::vector<WatchedAdapter>& adapters) {
    FetchedList fetched;
    const DWORD result = FetchAdapterAddresses(kWatchedListFlags, fetched);
    // ERROR_RETRY (the list kept growing) passes on, as from the adapter
    // snapshot. No adapters at all (ERROR_NO_DATA) is an empty list.
    if (result != ERROR_SUCCESS && result != ERROR_NO_DATA) return result;
    const auto* list = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(fetched.block.get());
    adapters = WatchedAdaptersOf(result == ERROR_SUCCESS ? list : nullptr, MediaStates());
    return ERROR_SUCCESS;
}

KESTRUNE_CHANGE ChangeForCaller(const WatchedChange& change) {
    KESTRUNE_CHANGE out;
    std::memset(&out, 0, sizeof out);
    out.cbSize = sizeof out;
    out.dwKind = static_cast<DWORD>(change.kind);
    out.ullLuid = change.luid;
    out.dwIfIndex = change.ifIndex;
    out.dwOperStatus = change.operStatus;
    out.dwMediaConnectState = change.mediaState;
    out.address.cbSize = sizeof out.address;
    if (change.kind == ChangeKind::AddressAdded || change.kind == ChangeKind::AddressRemoved)
        FillAddress(change.address.ip, change.address.prefixLength, out.address);
    return out;
}

}  // namespace kestrune::watch

// A registration. Its thread owns the comparison; the registration is
// released by KestruneCancelWatch, or by the thread itself when its own
// callback cancelled it.
struct KestruneWatch {
    KESTRUNE_CHANGE_CALLBACK callback = nullptr;
    void* context = nullptr;
    DWORD intervalMilliseconds = 0;
    // Set by a notification or by cancelling: compare now, or stop.
    kestrune::watch::UniqueHandle wake;
    std::atomic<bool> stopping{false};
    // Set on the watch's own thread when its callback cancelled it.
    bool releaseWhenDone = false;
    std::vector<WatchedAdapter> seen;
    kestrune::watch::UniqueHandle thread;
    DWORD threadId = 0;
    // The library stays loaded while the thread runs; the thread lets go of
    // it as its very last step.
    HMODULE pinnedModule = nullptr;
    KestruneWatch* nextLive = nullptr;
    // Declared after `wake`, so cancelled before it closes: a notification
    // callback may be signalling it.
    kestrune::watch::UniqueNotification interfaceNotification;
    kestrune::watch::UniqueNotification addressNotification;
};

namespace kestrune::watch {
namespace {

// The registrations not yet cancelled, so that a handle cancelled twice, or
// never handed out, is refused instead of used. The lock is a flag held for
// a few instructions: constant-initialised (the library runs no code at
// load) and free of calls that older systems lack.
std::atomic_flag g_liveLock = ATOMIC_FLAG_INIT;
KestruneWatch* g_liveWatches = nullptr;

class LiveListLock {
public:
    LiveListLock() {
        while (g_liveLock.test_and_set(std::memory_order_acquire)) ::Sleep(0);
    }
    ~LiveListLock() { g_liveLock.clear(std::memory_order_release); }
    LiveListLock(const LiveListLock&) = delete;
    LiveListLock& operator=(const LiveListLock&) = delete;
};

void AddLive(KestruneWatch* watch) {
    LiveListLock lock;
    watch->nextLive = g_liveWatches;
    g_liveWatches = watch;
}

// Removes `watch` from the live registrations; false when it is not one.
bool TakeLive(KestruneWatch* watch) {
    LiveListLock lock;
    for (KestruneWatch** link = &g_liveWatches; *link != nullptr; link = &(*link)->nextLive) {
        if (*link == watch) {
            *link = watch->nextLive;
            return true;
        }
    }
    return false;
}

VOID WINAPI OnInterfaceChange(PVOID context, void* /*row*/, int /*notificationType*/) {
    ::SetEvent(static_cast<KestruneWatch*>(context)->wake.get());
}

VOID WINAPI OnAddressChange(PVOID context, void* /*row*/, int /*notificationType*/) {
    ::SetEvent(static_cast<KestruneWatch*>(context)->wake.get());
}

// One comparison: reads the adapters and calls back for each change, until
// the watch is stopped. A failed reading (out of memory, a platform error)
// leaves what was seen, for the next comparison.
void Compare(KestruneWatch& watch) {
    std::vector<WatchedAdapter> now;
    if (ReadWatchedAdapters(now) != ERROR_SUCCESS) return;
    const std::vector<WatchedChange> changes = DiffAdapters(watch.seen, now);
    watch.seen = std::move(now);
    for (const WatchedChange& change : changes) {
        if (watch.stopping.load()) return;
        const KESTRUNE_CHANGE forCaller = ChangeForCaller(change);
        watch.callback(watch.context, &forCaller);
    }
}

DWORD WINAPI WatchThread(void* parameter) {
    auto* watch = static_cast<KestruneWatch*>(parameter);
    while (!watch->stopping.load()) {
        ::WaitForSingleObject(watch->wake.get(), watch->intervalMilliseconds);
        if (watch->stopping.load()) break;
        try {
            Compare(*watch);
        } catch (...) {
            // Out of memory in a comparison: the next one tries again.
        }
    }
    const HMODULE pinned = watch->pinnedModule;
    if (watch->releaseWhenDone) delete watch;
    ::FreeLibraryAndExitThread(pinned, 0);
    return 0;
}

DWORD StartWatch(KESTRUNE_CHANGE_CALLBACK callback, void* context, DWORD interval, HKESTRUNE_WATCH* watchOut) {
    if (sys::NotifyIpInterfaceChangeEntry() == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;

    auto watch = std::make_unique<KestruneWatch>();
    watch->callback = callback;
    watch->context = context;
    watch->intervalMilliseconds = EffectiveInterval(interval);
    watch->wake.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!watch->wake) return ::GetLastError();

    // Notifications first, then the first reading: a change between the
    // two is seen at the first comparison. A registration the platform
    // refuses leaves the interval alone to find changes.
    HANDLE registration = nullptr;
    if (sys::NotifyIpInterfaceChangeEntry()(AF_UNSPEC, &OnInterfaceChange, watch.get(), FALSE, &registration) ==
        NO_ERROR)
        watch->interfaceNotification.reset(registration);
    registration = nullptr;
    if (const auto notifyAddress = sys::NotifyUnicastIpAddressChangeEntry()) {
        if (notifyAddress(AF_UNSPEC, &OnAddressChange, watch.get(), FALSE, &registration) == NO_ERROR)
            watch->addressNotification.reset(registration);
    }
    // What the changes are measured against: the adapters as they are when
    // the call returns.
    if (const DWORD result = ReadWatchedAdapters(watch->seen); result != ERROR_SUCCESS) return result;

    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&WatchThread)), &module))
        return ::GetLastError();
    UniqueModule pin(module);

    DWORD threadId = 0;
    watch->thread.reset(sys::CreateThread(nullptr, 0, &WatchThread, watch.get(), CREATE_SUSPENDED, &threadId));
    if (!watch->thread) {
        const DWORD error = ::GetLastError();
        return error != ERROR_SUCCESS ? error : ERROR_NOT_ENOUGH_MEMORY;
    }
    watch->threadId = threadId;
    watch->pinnedModule = pin.release();
    // The handle is live and handed out before the thread runs, so that the
    // first callback can already cancel it.
    KestruneWatch* const started = watch.release();
    AddLive(started);
    *watchOut = started;
    ::ResumeThread(started->thread.get());
    return ERROR_SUCCESS;
}

}  // namespace
}  // namespace kestrune::watch

extern "C" DWORD WINAPI KestruneWatchChanges(KESTRUNE_CHANGE_CALLBACK pfnCallback, void* pContext,
                                             DWORD dwIntervalMilliseconds, HKESTRUNE_WATCH* phWatch) {
    if (pfnCallback == nullptr || phWatch == nullptr) return ERROR_INVALID_PARAMETER;
    return kestrune::capi::Guarded(
        [&] { return kestrune::watch::StartWatch(pfnCallback, pContext, dwIntervalMilliseconds, phWatch); });
}

extern "C" DWORD WINAPI KestruneCancelWatch(HKESTRUNE_WATCH hWatch) {
    if (hWatch == nullptr) return ERROR_INVALID_PARAMETER;
    if (!kestrune::watch::TakeLive(hWatch)) return ERROR_INVALID_HANDLE;
    hWatch->stopping.store(true);
    // No notification wakes the watch any more once these return.
    hWatch->interfaceNotification.reset();
    hWatch->addressNotification.reset();
    if (::GetCurrentThreadId() == hWatch->threadId) {
        // Called from the watch's own callback: it returns to the thread,
        // which sees `stopping`, calls nothing more and releases the watch.
        hWatch->releaseWhenDone = true;
        return ERROR_SUCCESS;
    }
    ::SetEvent(hWatch->wake.get());
    ::WaitForSingleObject(hWatch->thread.get(), INFINITE);
    delete hWatch;
    return ERROR_SUCCESS;
}
