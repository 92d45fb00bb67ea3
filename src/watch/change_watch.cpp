// Change watching: KestruneWatchChanges starts a thread of the library that
// compares the adapters with what it saw last and calls the caller's
// callback once for every change, one at a time. While nothing changes a
// comparison reads only the unicast address table and the interface table;
// the adapter list, many times dearer, is read only to describe a change
// (and where the tables are missing). Registrations whose comparisons fall
// due together share one reading. The platform's interface and address
// notifications, where they deliver, wake a registration for a comparison
// at once; until both have been seen to arrive it also compares at the
// caller's interval, which is all there is where they do not deliver (Wine
// answers the registrations but never calls back); once they have, only a
// slow safety poll remains. KestruneCancelWatch and KestruneReleaseWatch
// stop the thread and wait for it.
#include "change_watch.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "../frame/c_interface.h"
#include "../frame/handle_table.h"
#include "../frame/lock.h"
#include "../frame/no_destructor.h"
#include "../frame/unique_any.h"

namespace kestrune::watch {

static_assert(KESTRUNE_CHANGE_ADAPTER_ADDED == static_cast<int>(ChangeKind::AdapterAdded) &&
                  KESTRUNE_CHANGE_ADAPTER_REMOVED == static_cast<int>(ChangeKind::AdapterRemoved) &&
                  KESTRUNE_CHANGE_ADDRESS_ADDED == static_cast<int>(ChangeKind::AddressAdded) &&
                  KESTRUNE_CHANGE_ADDRESS_REMOVED == static_cast<int>(ChangeKind::AddressRemoved) &&
                  KESTRUNE_CHANGE_OPER_STATUS == static_cast<int>(ChangeKind::OperStatus) &&
                  KESTRUNE_CHANGE_MEDIA_STATE == static_cast<int>(ChangeKind::MediaState),
              "the change kinds are numbered as the C interface numbers them");
static_assert(KESTRUNE_FAMILY_IPV4 == kFamilyIpv4 && KESTRUNE_FAMILY_IPV6 == kFamilyIpv6 && AF_INET == kFamilyIpv4 &&
                  AF_INET6 == kFamilyIpv6,
              "the families are numbered as the platform numbers them");
static_assert(KESTRUNE_WATCH_DEFAULT_INTERVAL == kDefaultIntervalMilliseconds &&
                  KESTRUNE_WATCH_MINIMUM_INTERVAL == kMinimumIntervalMilliseconds &&
                  KESTRUNE_WATCH_MAXIMUM_INTERVAL == kMaximumIntervalMilliseconds &&
                  KESTRUNE_WATCH_SAFETY_POLL_INTERVAL == kSafetyPollMilliseconds,
              "the header publishes the intervals in use");

namespace {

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

// The record of a decoded unicast address.
WatchedAddress AddressOf(IpAddress ip, std::uint8_t prefixLength) {
    // The zone index names the link of a loopback, link-local or site-local
    // address; a global address has none.
    const std::uint32_t scope = ScopeLevelOf(ip);
    if (scope != kScopeInterface && scope != kScopeLink && scope != kScopeSite) ip.scopeId = 0;
    WatchedAddress address;
    address.ip = ip;
    address.prefixLength = prefixLength;
    return address;
}

// The LUIDs of an interface table, sorted.
std::vector<std::uint64_t> TableLuidsOf(const MIB_IF_TABLE2* table) {
    std::vector<std::uint64_t> luids;
    if (table == nullptr) return luids;
    luids.reserve(table->NumEntries);
    for (ULONG i = 0; i < table->NumEntries; ++i) luids.push_back(table->Table[i].InterfaceLuid.Value);
    std::sort(luids.begin(), luids.end());
    return luids;
}

// The 64-bit interface table, or null with the reason.
UniqueMibTable InterfaceTable(DWORD& result) {
    const auto getIfTable2 = sys::GetIfTable2Entry();
    void* table = nullptr;
    result = getIfTable2 != nullptr ? getIfTable2(&table) : ERROR_CALL_NOT_IMPLEMENTED;
    UniqueMibTable owner(table);
    if (result != NO_ERROR) owner.reset();
    return owner;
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
            IpAddress ip;
            if (DecodeSocketAddress(unicast->Address, ip)) adapter.addresses.push_back(AddressOf(ip, prefixLength));
        }
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

DWORD ReadWatchedAdapters(std::vector<WatchedAdapter>& adapters, AdapterSet* set) {
    // The interface table before the list: an interface that comes or goes
    // between the two leaves the table's LUIDs unlike the next table's, so
    // that the next comparison reads the list again.
    DWORD tableResult = NO_ERROR;
    const UniqueMibTable table = InterfaceTable(tableResult);
    const auto* interfaces = static_cast<const MIB_IF_TABLE2*>(table.get());
    FetchedList fetched;
    const DWORD result = FetchAdapterAddresses(kWatchedListFlags, fetched);
    // ERROR_RETRY (the list kept growing) passes on, as from the adapter
    // snapshot. No adapters at all (ERROR_NO_DATA) is an empty list.
    if (result != ERROR_SUCCESS && result != ERROR_NO_DATA) return result;
    const auto* list = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(fetched.block.get());
    std::vector<WatchedAdapter> read =
        WatchedAdaptersOf(result == ERROR_SUCCESS ? list : nullptr, MediaStatesOf(interfaces));
    if (set != nullptr) {
        AdapterSet now;
        now.tableLuids = TableLuidsOf(interfaces);
        for (const WatchedAdapter& adapter : read) now.listed.push_back(adapter.luid);
        *set = std::move(now);
    }
    adapters = std::move(read);
    return ERROR_SUCCESS;
}

bool WatchedAdaptersOfTables(const MIB_IF_TABLE2& interfaces, const MIB_UNICASTIPADDRESS_TABLE& unicast,
                             const AdapterSet& set, std::vector<WatchedAdapter>& adapters) {
    if (TableLuidsOf(&interfaces) != set.tableLuids) return false;
    // Where each listed adapter's record is (its first place, as the
    // comparison counts a LUID listed twice).
    std::vector<std::pair<ULONG64, std::size_t>> places;
    places.reserve(set.listed.size());
    for (std::size_t i = 0; i < set.listed.size(); ++i) places.emplace_back(set.listed[i], i);
    const SortedIndex<ULONG64, std::size_t> placeOf(std::move(places));

    std::vector<WatchedAdapter> records(set.listed.size());
    std::vector<bool> found(set.listed.size(), false);
    for (ULONG i = 0; i < interfaces.NumEntries; ++i) {
        const MIB_IF_ROW2& row = interfaces.Table[i];
        const std::size_t* place = placeOf.Find(row.InterfaceLuid.Value);
        if (place == nullptr || found[*place]) continue;  // a pseudo-interface, or a LUID seen already
        found[*place] = true;
        WatchedAdapter& record = records[*place];
        record.luid = row.InterfaceLuid.Value;
        record.ifIndex = row.InterfaceIndex;
        record.operStatus = static_cast<std::uint32_t>(row.OperStatus);
        record.mediaState = static_cast<std::uint32_t>(row.MediaConnectState);
    }
    // A listed adapter that the table lacks: the set is not the table's.
    // A LUID listed twice keeps its record at its first place only, as the
    // comparison counts it.
    for (std::size_t i = 0; i < set.listed.size(); ++i) {
        const bool firstPlace = *placeOf.Find(set.listed[i]) == i;
        if (firstPlace && !found[i]) return false;
        if (!firstPlace) records[i].luid = set.listed[i];
    }
    // The IPv6 addresses first, as the adapter list gives them (the
    // comparison does not mind the order; a reader of the records might).
    for (const std::uint16_t family : {kFamilyIpv6, kFamilyIpv4}) {
        for (ULONG i = 0; i < unicast.NumEntries; ++i) {
            const MIB_UNICASTIPADDRESS_ROW& row = unicast.Table[i];
            const std::size_t* place = placeOf.Find(row.InterfaceLuid.Value);
            IpAddress ip;
            if (place == nullptr ||
                !DecodeSocketAddress(reinterpret_cast<const unsigned char*>(&row.Address), sizeof row.Address, ip) ||
                ip.family != family)
                continue;
            records[*place].addresses.push_back(AddressOf(ip, row.OnLinkPrefixLength));
        }
    }
    adapters = std::move(records);
    return true;
}

DWORD ReadWatchedTables(const AdapterSet& set, std::vector<WatchedAdapter>& adapters) {
    const auto getUnicast = sys::GetUnicastIpAddressTableEntry();
    if (getUnicast == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
    void* unicast = nullptr;
    const DWORD unicastResult = getUnicast(AF_UNSPEC, &unicast);
    const UniqueMibTable unicastOwner(unicast);
    // No address at all is an empty table.
    if (unicastResult != NO_ERROR && unicastResult != ERROR_NOT_FOUND) return unicastResult;
    MIB_UNICASTIPADDRESS_TABLE none{};
    DWORD result = NO_ERROR;
    const UniqueMibTable interfaces = InterfaceTable(result);
    if (result != NO_ERROR) return result;
    std::vector<WatchedAdapter> read;
    if (!WatchedAdaptersOfTables(*static_cast<const MIB_IF_TABLE2*>(interfaces.get()),
                                 unicast != nullptr && unicastResult == NO_ERROR
                                     ? *static_cast<const MIB_UNICASTIPADDRESS_TABLE*>(unicast)
                                     : none,
                                 set, read))
        return kAdapterSetChanged;
    adapters = std::move(read);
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

namespace kestrune::watch {
namespace {

using Adapters = std::vector<WatchedAdapter>;
using SharedAdapters = std::shared_ptr<const Adapters>;

// Microseconds on the performance counter: the clock on which comparisons
// fall due and readings are stamped.
std::int64_t NowMicroseconds() {
    static const std::int64_t frequency = [] {
        LARGE_INTEGER value;
        ::QueryPerformanceFrequency(&value);
        return value.QuadPart;
    }();
    LARGE_INTEGER value;
    ::QueryPerformanceCounter(&value);
    return value.QuadPart / frequency * 1000000 + value.QuadPart % frequency * 1000000 / frequency;
}

// The readings that the registrations share: a comparison that falls due at
// a moment takes the latest reading begun at that moment or later, or makes
// one; the lock is held while a reading is made, so that registrations due
// together wait for one reading instead of each making its own. The last
// registration to go lets go of what was read.
class SharedReadings {
public:
    void Join() {
        const Held held(lock_);
        ++members_;
    }
    void Leave() {
        const Held held(lock_);
        if (--members_ == 0) {
            list_ = Cached();
            tables_ = Cached();
            set_ = AdapterSet();
        }
    }

    // The adapter list's records, from a reading begun at `due` or later.
    DWORD List(std::int64_t due, SharedAdapters& adapters) {
        const Held held(lock_);
        if (list_.adapters && list_.start >= due) {
            adapters = list_.adapters;
            return ERROR_SUCCESS;
        }
        const std::int64_t start = NowMicroseconds();
        auto read = std::make_shared<Adapters>();
        AdapterSet set;
        if (const DWORD result = ReadWatchedAdapters(*read, &set); result != ERROR_SUCCESS) return result;
        list_ = Cached{start, read};
        set_ = std::move(set);
        adapters = std::move(read);
        return ERROR_SUCCESS;
    }

    // The tables' records of the list's adapters, from a reading begun at
    // `due` or later; null where the tables cannot tell (the system lacks
    // them, or the adapter set may have changed since the list was read).
    SharedAdapters Tables(std::int64_t due) {
        const Held held(lock_);
        if (tables_.start >= due) return tables_.adapters;
        const std::int64_t start = NowMicroseconds();
        auto read = std::make_shared<Adapters>();
        SharedAdapters answer;
        if (list_.adapters && ReadWatchedTables(set_, *read) == ERROR_SUCCESS) answer = std::move(read);
        tables_ = Cached{start, answer};
        return answer;
    }

private:
    struct Cached {
        std::int64_t start = INT64_MIN;
        SharedAdapters adapters;
    };

    Lock lock_;
    int members_ = 0;
    Cached list_;
    Cached tables_;
    AdapterSet set_;  // of the list's reading in `list_`
};

SharedReadings& Readings() {
    static NoDestructor<SharedReadings> readings;
    return *readings;
}

// A member of the shared readings for as long as it lives.
struct ReadingsMembership {
    ReadingsMembership() { Readings().Join(); }
    ~ReadingsMembership() { Readings().Leave(); }
    ReadingsMembership(const ReadingsMembership&) = delete;
    ReadingsMembership& operator=(const ReadingsMembership&) = delete;
};

// A registration, behind a handle of the one handle table. The table, the
// registration's thread and a cancel in progress share it; the last of them
// releases it.
struct Registration {
    ReadingsMembership membership;  // first made, last gone
    KESTRUNE_CHANGE_CALLBACK callback = nullptr;
    void* context = nullptr;
    DWORD intervalMilliseconds = 0;
    // Set by a notification or by cancelling: compare now, or stop.
    UniqueHandle wake;
    // Opened once the start is decided: the thread waits for it before it
    // does anything, and then stops at once when the start failed.
    UniqueHandle go;
    std::atomic<bool> stopping{false};
    SharedAdapters seen;
    UniqueHandle thread;
    DWORD threadId = 0;
    // Declared after `wake`, so cancelled before it closes: a notification
    // callback may be signalling it.
    UniqueNotification interfaceNotification;
    UniqueNotification addressNotification;
    // Whether each notification has been seen to arrive: once both have, the
    // platform delivers them, and the interval's comparisons give way to the
    // slow safety poll.
    std::atomic<bool> interfaceDelivered{false};
    std::atomic<bool> addressDelivered{false};
};

// What the thread starts with: its share of the registration, and the
// reference that keeps the library loaded while it runs (let go of as its
// very last step). The thread owns both from the moment it exists.
struct ThreadStart {
    std::shared_ptr<Registration> registration;
    HMODULE pinned = nullptr;
};

VOID WINAPI OnInterfaceChange(PVOID context, void* /*row*/, int /*notificationType*/) {
    auto* registration = static_cast<Registration*>(context);
    registration->interfaceDelivered.store(true);
    ::SetEvent(registration->wake.get());
}

VOID WINAPI OnAddressChange(PVOID context, void* /*row*/, int /*notificationType*/) {
    auto* registration = static_cast<Registration*>(context);
    registration->addressDelivered.store(true);
    ::SetEvent(registration->wake.get());
}

// The interval between comparisons that no notification asks for: the
// caller's, or, once both notifications have been seen to arrive (so that
// every change brings one), the safety poll, for a notification the
// platform might have lost.
std::int64_t PollMilliseconds(const Registration& registration) {
    const std::int64_t interval = registration.intervalMilliseconds;
    const bool delivered = registration.interfaceDelivered.load() && registration.addressDelivered.load();
    return delivered ? std::max<std::int64_t>(interval, kSafetyPollMilliseconds) : interval;
}

// Waits for the next comparison and gives the moment it fell due: at once
// after a notification (or a cancel), else the next whole multiple of the
// interval on the shared clock, so that registrations of one interval (or
// of intervals that divide each other) fall due together.
std::int64_t WaitUntilDue(Registration& registration) {
    const std::int64_t interval = PollMilliseconds(registration) * 1000;
    std::int64_t now = NowMicroseconds();
    const std::int64_t due = (now / interval + 1) * interval;
    while (now < due) {
        const auto wait = static_cast<DWORD>((due - now + 999) / 1000);
        if (::WaitForSingleObject(registration.wake.get(), wait) == WAIT_OBJECT_0) return NowMicroseconds();
        now = NowMicroseconds();
    }
    return due;
}

// One comparison: the tables tell whether anything changed since what was
// seen; only then is the adapter list read, to describe the changes, and
// the callback called for each, until the watch is stopped. A failed
// reading (out of memory, a platform error) leaves what was seen, for the
// next comparison.
void Compare(Registration& registration, std::int64_t due) {
    const SharedAdapters tables = Readings().Tables(due);
    if (tables && DiffAdapters(*registration.seen, *tables).empty()) return;
    SharedAdapters now;
    if (Readings().List(due, now) != ERROR_SUCCESS) return;
    const std::vector<WatchedChange> changes = DiffAdapters(*registration.seen, *now);
    registration.seen = std::move(now);
    for (const WatchedChange& change : changes) {
        if (registration.stopping.load()) return;
        const KESTRUNE_CHANGE forCaller = ChangeForCaller(change);
        registration.callback(registration.context, &forCaller);
    }
}

DWORD WINAPI WatchThread(void* parameter) {
    HMODULE pinned = nullptr;
    {
        std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(parameter));
        pinned = start->pinned;
        const std::shared_ptr<Registration> registration = std::move(start->registration);
        start.reset();
        ::WaitForSingleObject(registration->go.get(), INFINITE);
        while (!registration->stopping.load()) {
            const std::int64_t due = WaitUntilDue(*registration);
            if (registration->stopping.load()) break;
            try {
                Compare(*registration, due);
            } catch (...) {
                // Out of memory in a comparison: the next one tries again.
            }
        }
        // After a cancel from its own callback the thread holds the last
        // share: the registration is released here.
    }
    ::FreeLibraryAndExitThread(pinned, 0);
    return 0;
}

// Lets the thread, which waits at its gate, go on: to watch, or, once
// `stopping` is set, to end at once. It is never ended from outside (a
// thread ended before it has started can take the process with it under
// Wine); opening the gate is all a failed start needs to end it.
void OpenGate(Registration& registration) { sys::SetEvent(registration.go.get()); }

// A start that failed after the thread exists: the thread is let go to
// see that it is stopped, and waited for; it lets go of its share and the pin.
void EndUnstartedThread(Registration& registration) {
    registration.stopping.store(true);
    OpenGate(registration);
    ::WaitForSingleObject(registration.thread.get(), INFINITE);
}

DWORD StartWatch(KESTRUNE_CHANGE_CALLBACK callback, void* context, DWORD interval, HKESTRUNE_WATCH* watchOut) {
    if (sys::NotifyIpInterfaceChangeEntry() == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;

    // Every step below that fails leaves through the owners made so far:
    // the registration (its event, its notifications, its share of the
    // readings), the pin and the thread's start.
    const auto registration = std::make_shared<Registration>();
    registration->callback = callback;
    registration->context = context;
    registration->intervalMilliseconds = EffectiveInterval(interval);
    registration->wake.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!registration->wake) return ::GetLastError();
    registration->go.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!registration->go) return ::GetLastError();

    // Notifications first, then the first reading: a change between the
    // two is seen at the first comparison. A registration the platform
    // refuses leaves the interval alone to find changes.
    HANDLE notification = nullptr;
    if (sys::NotifyIpInterfaceChangeEntry()(AF_UNSPEC, &OnInterfaceChange, registration.get(), FALSE, &notification) ==
        NO_ERROR)
        registration->interfaceNotification.reset(notification);
    notification = nullptr;
    if (const auto notifyAddress = sys::NotifyUnicastIpAddressChangeEntry()) {
        if (notifyAddress(AF_UNSPEC, &OnAddressChange, registration.get(), FALSE, &notification) == NO_ERROR)
            registration->addressNotification.reset(notification);
    }
    // What the changes are measured against: the adapters as they are when
    // the call returns.
    if (const DWORD result = Readings().List(NowMicroseconds(), registration->seen); result != ERROR_SUCCESS)
        return result;

    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&WatchThread)), &module))
        return ::GetLastError();
    UniqueModule pin(module);
    auto start = std::make_unique<ThreadStart>();
    start->registration = registration;
    start->pinned = pin.get();

    DWORD threadId = 0;
    registration->thread.reset(sys::CreateThread(nullptr, 0, &WatchThread, start.get(), 0, &threadId));
    if (!registration->thread) {
        const DWORD error = ::GetLastError();
        return error != ERROR_SUCCESS ? error : ERROR_NOT_ENOUGH_MEMORY;
    }
    // The thread owns its start and the pin now, and waits at its gate.
    pin.release();
    start.release();
    registration->threadId = threadId;

    std::uintptr_t handle = 0;
    try {
        handle = handles::RegisterObject(handles::Kind::Watch, registration);
    } catch (const std::bad_alloc&) {
        EndUnstartedThread(*registration);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    // The handle is live and handed out before the thread goes on, so that
    // the first callback can already cancel it.
    *watchOut = reinterpret_cast<HKESTRUNE_WATCH>(handle);
    OpenGate(*registration);
    return ERROR_SUCCESS;
}

// Stops a registration, whether or not it is still in the handle table;
// any number of threads may stop it at once. Only the first stop drops the
// platform's notifications; every stop but one from the watch's own
// callback waits for the thread to end.
void StopWatch(Registration& registration) {
    if (!registration.stopping.exchange(true)) {
        // No notification wakes the watch any more once these return.
        registration.interfaceNotification.reset();
        registration.addressNotification.reset();
    }
    // Called from the watch's own callback: it returns to the thread, which
    // sees `stopping` and calls nothing more; the thread's share goes when
    // it ends.
    if (::GetCurrentThreadId() == registration.threadId) return;
    ::SetEvent(registration.wake.get());
    ::WaitForSingleObject(registration.thread.get(), INFINITE);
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
    using namespace kestrune;
    DWORD result = ERROR_SUCCESS;
    const auto registration = handles::Lookup<watch::Registration>(hWatch, handles::Kind::Watch, result);
    if (!registration) return result;
    watch::StopWatch(*registration);
    return ERROR_SUCCESS;
}

extern "C" void WINAPI KestruneReleaseWatch(HKESTRUNE_WATCH hWatch) {
    using namespace kestrune;
    const auto registration = std::static_pointer_cast<watch::Registration>(
        handles::UnregisterObject(reinterpret_cast<std::uintptr_t>(hWatch), handles::Kind::Watch));
    if (registration) watch::StopWatch(*registration);
}
