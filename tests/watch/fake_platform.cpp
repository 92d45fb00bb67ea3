/*
 * Stands in for the Windows IP Helper, thread and event calls that change watching makes, so a
 * test can script what the platform reports and count what was asked. One process-wide FakeState
 * behind one mutex holds the script, the counters and the registered callbacks; the replacement
 * functions find it through static accessors because they are plain function pointers with no
 * object of their own. Constructing a FakePlatform resets that state and then points the call
 * table at the replacements. Each replacement takes the lock itself, and callbacks and waits run
 * outside it, since the code they reach may call a replacement again.
 */
#include "watch/fake_platform.h"

#include <cstring>

namespace kestrune::test {

WatchedAddress Ipv4(int a, int b, int c, int d, int prefixLength) {
    WatchedAddress address;
    address.ip.family = kFamilyIpv4;
    const int bytes[] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) address.ip.bytes[i] = static_cast<std::uint8_t>(bytes[i]);
    address.prefixLength = static_cast<std::uint8_t>(prefixLength);
    return address;
}

WatchedAddress Ipv6(std::vector<unsigned> groups, int prefixLength, std::uint32_t scopeId) {
    WatchedAddress address;
    address.ip.family = kFamilyIpv6;
    // Each group is split high byte first: 0xfd00 becomes 0xfd, 0x00. Groups past the eighth are
    // ignored, and with fewer than eight the loop leaves the remaining bytes as WatchedAddress set
    // them up.
    for (std::size_t i = 0; i < 8 && i < groups.size(); ++i) {
        address.ip.bytes[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
        address.ip.bytes[2 * i + 1] = static_cast<std::uint8_t>(groups[i]);
    }
    address.prefixLength = static_cast<std::uint8_t>(prefixLength);
    address.ip.scopeId = scopeId;
    return address;
}

WatchedAdapter Adapter(std::uint64_t luid, std::uint32_t ifIndex, std::vector<WatchedAddress> addresses,
                       std::uint32_t operStatus, std::uint32_t mediaState) {
    WatchedAdapter adapter;
    adapter.luid = luid;
    adapter.ifIndex = ifIndex;
    adapter.addresses = std::move(addresses);
    adapter.operStatus = operStatus;
    adapter.mediaState = mediaState;
    return adapter;
}

// Guards everything in State(). It is not recursive, so an editor passed to Edit must not call
// Edit, Snapshot or any of the replacement functions.
std::mutex& FakePlatform::Mutex() {
    static std::mutex mutex;
    return mutex;
}

FakeState& FakePlatform::State() {
    // Outlives each FakePlatform, which is why the constructor has to reset it.
    static FakeState state;
    return state;
}

namespace {

// Flips the first adapter between 1 and 2; any other status becomes 1 first. It changes the
// scripted adapter itself, so later reads and snapshots see the new value. The caller must hold
// the lock.
void Alternate(FakeState& state) {
    if (!state.alternate || state.adapters.empty()) return;
    std::uint32_t& oper = state.adapters.front().operStatus;
    oper = oper == 1 ? 2 : 1;
}

// Rounds up to a multiple of 8, so that each structure starts 8-aligned relative to the start of
// the buffer: 28 becomes 35 and then 32, while 16 becomes 23 and then 16 again.
std::size_t RoundUp(std::size_t size) { return (size + 7) & ~std::size_t{7}; }

// Must add up exactly the steps by which WriteList moves its cursor; a structure added there
// without being counted here would be written past the end of the caller's buffer.
std::size_t ListSize(const std::vector<WatchedAdapter>& adapters) {
    std::size_t size = 0;
    for (const WatchedAdapter& adapter : adapters) {
        size += RoundUp(sizeof(IP_ADAPTER_ADDRESSES));
        size +=
            adapter.addresses.size() * (RoundUp(sizeof(IP_ADAPTER_UNICAST_ADDRESS)) + RoundUp(sizeof(sockaddr_in6)));
    }
    return size;
}

// The list laid out in the caller's buffer as the platform lays it out:
// entries and socket addresses inside the buffer, linked by pointers.
void WriteList(const std::vector<WatchedAdapter>& adapters, char* buffer) {
    // The cursor only moves forward and nothing here checks the space left, so the buffer must
    // hold at least ListSize(adapters) bytes.
    char* at = buffer;
    IP_ADAPTER_ADDRESSES* previous = nullptr;
    for (const WatchedAdapter& adapter : adapters) {
        auto* entry = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(at);
        at += RoundUp(sizeof *entry);
        // The caller's buffer may hold anything. Zeroing ends both linked lists, because the last
        // entry's Next is never assigned, and leaves an adapter without addresses with a null
        // FirstUnicastAddress.
        std::memset(entry, 0, sizeof *entry);
        entry->Length = sizeof *entry;
        entry->IfIndex = adapter.ifIndex;
        entry->Ipv6IfIndex = adapter.ifIndex;
        entry->Luid.Value = adapter.luid;
        entry->OperStatus = static_cast<IF_OPER_STATUS>(adapter.operStatus);
        if (previous != nullptr) previous->Next = entry;
        previous = entry;
        IP_ADAPTER_UNICAST_ADDRESS* previousAddress = nullptr;
        for (const WatchedAddress& address : adapter.addresses) {
            auto* unicast = reinterpret_cast<IP_ADAPTER_UNICAST_ADDRESS*>(at);
            at += RoundUp(sizeof *unicast);
            // Room for the larger IPv6 form is taken for either family, which keeps the step the
            // same for every address and lets ListSize multiply by the address count. Only the
            // reported length differs between the families.
            auto* socketAddress = reinterpret_cast<sockaddr_in6*>(at);
            at += RoundUp(sizeof *socketAddress);
            std::memset(unicast, 0, sizeof *unicast);
            std::memset(socketAddress, 0, sizeof *socketAddress);
            unicast->Length = sizeof *unicast;
            unicast->OnLinkPrefixLength = address.prefixLength;
            unicast->Address.lpSockaddr = reinterpret_cast<sockaddr*>(socketAddress);
            if (address.ip.family == kFamilyIpv4) {
                auto* ipv4 = reinterpret_cast<sockaddr_in*>(socketAddress);
                ipv4->sin_family = AF_INET;
                std::memcpy(&ipv4->sin_addr, address.ip.bytes, 4);
                unicast->Address.iSockaddrLength = sizeof(sockaddr_in);
            } else {
                socketAddress->sin6_family = AF_INET6;
                std::memcpy(&socketAddress->sin6_addr, address.ip.bytes, 16);
                socketAddress->sin6_scope_id = address.ip.scopeId;
                unicast->Address.iSockaddrLength = sizeof(sockaddr_in6);
            }
            // The first address hangs from the adapter entry and each later one from its
            // predecessor, so the scripted order is kept.
            if (previousAddress != nullptr)
                previousAddress->Next = unicast;
            else
                entry->FirstUnicastAddress = unicast;
            previousAddress = unicast;
        }
    }
}

ULONG WINAPI FakeGetAdaptersAddresses(ULONG family, ULONG, PVOID, PIP_ADAPTER_ADDRESSES buffer, PULONG size) {
    std::lock_guard<std::mutex> lock(FakePlatform::Mutex());
    FakeState& state = FakePlatform::State();
    // Counted before any check, so refused and failing reads show up in listReads too.
    ++state.listReads;
    if (family != AF_UNSPEC || size == nullptr) return ERROR_INVALID_PARAMETER;
    if (state.listFailure != ERROR_SUCCESS) return state.listFailure;
    // When the address table was read since the last list read, the toggle has already happened
    // and is not repeated, so both readings show the same status. Clearing the flag lets the next
    // list read toggle again if no table read comes first.
    if (!state.toggledByTables) Alternate(state);
    state.toggledByTables = false;
    if (state.overflowAnswers != 0) {
        // A positive count runs out: 2 gives two overflow answers and then the list. A negative
        // one is never lowered, so it overflows on every read. A caller that passes the size back
        // sees it grow by 4096 each time, for instance 15000, 19096, 23192.
        if (state.overflowAnswers > 0) --state.overflowAnswers;
        *size += 4096;  // the list grew again
        return ERROR_BUFFER_OVERFLOW;
    }
    // An empty script is reported as a result code of its own, with buffer and size left
    // untouched, rather than as a list of no entries.
    if (state.adapters.empty()) return ERROR_NO_DATA;
    const std::size_t needed = ListSize(state.adapters);
    // A null buffer asks for the size only. The exact need is reported, so a retry with that much
    // room succeeds as long as the script has not grown in between.
    if (buffer == nullptr || *size < needed) {
        *size = static_cast<ULONG>(needed);
        return ERROR_BUFFER_OVERFLOW;
    }
    WriteList(state.adapters, reinterpret_cast<char*>(buffer));
    return ERROR_SUCCESS;
}

// The interfaces of the tables: the adapters, then the pseudo-interfaces.
std::vector<WatchedAdapter> TableInterfaces(const FakeState& state) {
    std::vector<WatchedAdapter> interfaces = state.adapters;
    interfaces.insert(interfaces.end(), state.pseudoInterfaces.begin(), state.pseudoInterfaces.end());
    return interfaces;
}

template <class Table, class Row>
Table* NewTable(std::size_t rows) {
    // The header up to the row array plus one spare row: 3 rows reserve space for 4, and an empty
    // table still has one zeroed row behind it. In offsetof the first Table is the template
    // parameter and the second the member of that name.
    const std::size_t bytes = offsetof(Table, Table) + (rows + 1) * sizeof(Row);
    // The memory comes from the process heap because FakeFreeMibTable gives it back there; the two
    // must change together. Zeroed memory makes every row field that the callers do not fill read
    // as 0.
    auto* table = static_cast<Table*>(::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, bytes));
    if (table != nullptr) table->NumEntries = static_cast<ULONG>(rows);
    return table;
}

DWORD WINAPI FakeGetIfTable2(void** table) {
    std::lock_guard<std::mutex> lock(FakePlatform::Mutex());
    FakeState& state = FakePlatform::State();
    ++state.interfaceTableReads;
    // Neither tablesFailure nor the alternating toggle applies to this table; it reports the
    // statuses as they stand at the time of the read.
    const std::vector<WatchedAdapter> interfaces = TableInterfaces(state);
    auto* out = NewTable<MIB_IF_TABLE2, MIB_IF_ROW2>(interfaces.size());
    if (out == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        MIB_IF_ROW2& row = out->Table[i];
        row.InterfaceLuid.Value = interfaces[i].luid;
        row.InterfaceIndex = interfaces[i].ifIndex;
        row.OperStatus = static_cast<IF_OPER_STATUS>(interfaces[i].operStatus);
        row.MediaConnectState = static_cast<NET_IF_MEDIA_CONNECT_STATE>(interfaces[i].mediaState);
    }
    // Raised only once a table really exists, so a failed allocation leaves the balance with
    // FakeFreeMibTable intact.
    ++state.tablesOut;
    *table = out;
    return NO_ERROR;
}

DWORD WINAPI FakeGetUnicastIpAddressTable(ADDRESS_FAMILY family, void** table) {
    std::lock_guard<std::mutex> lock(FakePlatform::Mutex());
    FakeState& state = FakePlatform::State();
    ++state.tableReads;
    if (family != AF_UNSPEC || table == nullptr) return ERROR_INVALID_PARAMETER;
    // A scripted failure returns before the toggle, which leaves the toggle to the adapter list
    // read that follows.
    if (state.tablesFailure != NO_ERROR) return state.tablesFailure;
    Alternate(state);
    state.toggledByTables = true;
    // The rows are counted first because the table is a single block that cannot grow while it is
    // filled.
    std::size_t rows = 0;
    const std::vector<WatchedAdapter> interfaces = TableInterfaces(state);
    for (const WatchedAdapter& adapter : interfaces) rows += adapter.addresses.size();
    auto* out = NewTable<MIB_UNICASTIPADDRESS_TABLE, MIB_UNICASTIPADDRESS_ROW>(rows);
    if (out == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    // Runs on through both passes. With adapter A holding an IPv4 and an IPv6 address and B an
    // IPv4 one, the rows come out as A's IPv4, B's IPv4, A's IPv6. An address of neither family
    // would be counted but not written.
    std::size_t at = 0;
    // The platform lists the IPv4 addresses of every interface, then the IPv6 ones.
    for (const std::uint16_t family : {kFamilyIpv4, kFamilyIpv6}) {
        for (const WatchedAdapter& adapter : interfaces) {
            for (const WatchedAddress& address : adapter.addresses) {
                if (address.ip.family != family) continue;
                MIB_UNICASTIPADDRESS_ROW& row = out->Table[at++];
                row.InterfaceLuid.Value = adapter.luid;
                row.InterfaceIndex = adapter.ifIndex;
                row.OnLinkPrefixLength = address.prefixLength;
                if (family == kFamilyIpv4) {
                    row.Address.Ipv4.sin_family = AF_INET;
                    std::memcpy(&row.Address.Ipv4.sin_addr, address.ip.bytes, 4);
                } else {
                    row.Address.Ipv6.sin6_family = AF_INET6;
                    std::memcpy(&row.Address.Ipv6.sin6_addr, address.ip.bytes, 16);
                    row.Address.Ipv6.sin6_scope_id = address.ip.scopeId;
                }
            }
        }
    }
    ++state.tablesOut;
    *table = out;
    return NO_ERROR;
}

VOID WINAPI FakeFreeMibTable(PVOID table) {
    std::lock_guard<std::mutex> lock(FakePlatform::Mutex());
    // Back at 0, this count shows that every table handed out has been freed.
    --FakePlatform::State().tablesOut;
    ::HeapFree(::GetProcessHeap(), 0, table);
}

// Marker values that are only compared, in FakeCancelNotification; they must differ from each
// other so that it can tell which slot to clear.
HANDLE const kInterfaceRegistration = reinterpret_cast<HANDLE>(0x1001);
HANDLE const kAddressRegistration = reinterpret_cast<HANDLE>(0x1002);

DWORD WINAPI FakeNotifyInterface(ADDRESS_FAMILY family, sys::SystemCalls::ChangeCallback callback, PVOID context,
                                 BOOLEAN initial, HANDLE* registration) {
    std::lock_guard<std::mutex> lock(FakePlatform::Mutex());
    FakeState& state = FakePlatform::State();
    // Asking for an initial notification is refused, so a registration never calls back by itself.
    if (family != AF_UNSPEC || initial) return ERROR_INVALID_PARAMETER;
    if (state.notifyResult != NO_ERROR) return state.notifyResult;
    // There is one slot for each kind of notification: a second registration replaces the first
    // one's callback and context.
    state.interfaceCallback = callback;
    state.interfaceContext = context;
    ++state.registrations;
    *registration = kInterfaceRegistration;
    return NO_ERROR;
}

DWORD WINAPI FakeNotifyAddress(ADDRESS_FAMILY family, sys::SystemCalls::ChangeCallback callback, PVOID context,
                               BOOLEAN initial, HANDLE* registration) {
    std::lock_guard<std::mutex> lock(FakePlatform::Mutex());
    FakeState& state = FakePlatform::State();
    if (family != AF_UNSPEC || initial) return ERROR_INVALID_PARAMETER;
    // The scripted answer covers both kinds, so setting notifyResult up front fails whichever
    // registration is tried first.
    if (state.notifyResult != NO_ERROR) return state.notifyResult;
    state.addressCallback = callback;
    state.addressContext = context;
    ++state.registrations;
    *registration = kAddressRegistration;
    return NO_ERROR;
}

// Like the platform's: once it returns, the callback is not called again.
DWORD WINAPI FakeCancelNotification(HANDLE registration) {
    std::lock_guard<std::mutex> lock(FakePlatform::Mutex());
    FakeState& state = FakePlatform::State();
    // The slot must still be occupied. Cancelling the same registration twice therefore gives
    // ERROR_INVALID_HANDLE the second time, and cancellations counts only those that took effect.
    if (registration == kInterfaceRegistration && state.interfaceCallback != nullptr) {
        state.interfaceCallback = nullptr;
        state.interfaceContext = nullptr;
    } else if (registration == kAddressRegistration && state.addressCallback != nullptr) {
        state.addressCallback = nullptr;
        state.addressContext = nullptr;
    } else {
        return ERROR_INVALID_HANDLE;
    }
    ++state.cancellations;
    return NO_ERROR;
}

HANDLE WINAPI FakeCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                               LPVOID parameter, DWORD flags, LPDWORD id) {
    bool fails = false;
    bool notify = false;
    sys::SystemCalls::ChangeCallback callback = nullptr;
    void* context = nullptr;
    {
        // The settings are copied out so that the lock is free again before the callback runs and
        // the new thread starts reading through the other replacements.
        std::lock_guard<std::mutex> lock(FakePlatform::Mutex());
        fails = FakePlatform::State().threadStartFails;
        notify = FakePlatform::State().notifyOnThreadStart;
        callback = FakePlatform::State().interfaceCallback;
        context = FakePlatform::State().interfaceContext;
    }
    if (fails) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The thread is a real one; only its failure to start and the timing around it are scripted.
    const HANDLE thread = ::CreateThread(security, stack, start, parameter, flags, id);
    // Runs on the creating thread, before that thread has received its handle. Only an interface
    // callback registered before the thread was created is reached.
    if (thread != nullptr && notify && callback != nullptr) callback(context, nullptr, 0);
    {
        std::lock_guard<std::mutex> lock(FakePlatform::Mutex());
        FakePlatform::State().lastThread = thread;  // the caller's handle, valid while it waits for the thread
    }
    return thread;
}

// Opens the watch thread's gate; with resumeWaitsForThread, waits for the
// thread made last to end (its whole first comparison) before returning.
BOOL WINAPI FakeOpenGate(HANDLE event) {
    bool waits = false;
    HANDLE thread = nullptr;
    {
        // Released before the wait below: the watch thread's own reads need this mutex, and
        // holding it here would stall them until the wait timed out.
        std::lock_guard<std::mutex> lock(FakePlatform::Mutex());
        waits = FakePlatform::State().resumeWaitsForThread;
        thread = FakePlatform::State().lastThread;
    }
    // Must come before the wait, since the thread cannot reach its end while the gate is shut. The
    // caller gets this result whether or not the wait ran out.
    const BOOL result = ::SetEvent(event);
    if (waits && thread != nullptr) ::WaitForSingleObject(thread, 10000);
    return result;
}

// Holding the lock only to read the registration: the callback itself
// runs without it, as the platform's would.
bool Fire(sys::SystemCalls::ChangeCallback FakeState::*callback, void* FakeState::*context) {
    sys::SystemCalls::ChangeCallback function = nullptr;
    void* argument = nullptr;
    {
        std::lock_guard<std::mutex> lock(FakePlatform::Mutex());
        // Callback and context are read under one lock, so they belong to the same registration.
        // The call then runs on the test's thread, and Fire returns only after the callback has.
        function = FakePlatform::State().*callback;
        argument = FakePlatform::State().*context;
    }
    if (function == nullptr) return false;
    function(argument, nullptr, 0);
    return true;
}

}  // namespace

FakePlatform::FakePlatform() {
    // Clears counters, callbacks and the last thread handle left by an earlier test before any
    // replacement is installed.
    Edit([](FakeState& state) { state = FakeState(); });
    calls_->GetAdaptersAddresses = &FakeGetAdaptersAddresses;
    calls_->GetIfTable2 = &FakeGetIfTable2;
    calls_->FreeMibTable = &FakeFreeMibTable;
    calls_->NotifyIpInterfaceChange = &FakeNotifyInterface;
    calls_->NotifyUnicastIpAddressChange = &FakeNotifyAddress;
    calls_->CancelMibChangeNotify2 = &FakeCancelNotification;
    calls_->CreateThread = &FakeCreateThread;
    calls_->SetEvent = &FakeOpenGate;
    calls_->GetUnicastIpAddressTable = &FakeGetUnicastIpAddressTable;
}

FakePlatform::~FakePlatform() = default;

// Call it before the code under test registers or starts its thread. Registrations then bypass
// FakeState, so the Fire methods return false, and notifyResult, threadStartFails,
// notifyOnThreadStart and resumeWaitsForThread have no effect. The interface and address tables
// keep their replacements, as the adapter list does.
void FakePlatform::UseRealThreadsAndNotifications() {
    calls_->NotifyIpInterfaceChange = nullptr;
    calls_->NotifyUnicastIpAddressChange = nullptr;
    calls_->CancelMibChangeNotify2 = nullptr;
    calls_->CreateThread = nullptr;
    calls_->SetEvent = nullptr;
}

bool FakePlatform::FireInterfaceChange() { return Fire(&FakeState::interfaceCallback, &FakeState::interfaceContext); }
bool FakePlatform::FireAddressChange() { return Fire(&FakeState::addressCallback, &FakeState::addressContext); }

}  // namespace kestrune::test
