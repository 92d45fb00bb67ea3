// What one reading of the adapters costs the whole Wine prefix, call by
// call: the candidates for the change watch's reading while nothing
// changes (watch_readings.sh runs it at 256 interfaces). Makes the
// named call CALLS times and prints the CPU time of every process of the
// prefix (from Linux's /proc, as watch_idle_client does) per call, with
// the rows the call gave:
//   watch_reading_probe NAME CALLS   ->  NAME ms-per-call VALUE rows N
//   watch_reading_probe notify SECONDS
//     registers for every change notification the platform offers (IP
//     Helper's and Windows Sockets' address list change), prints "ready",
//     then for SECONDS prints each notification that arrives.
#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "prefix_cpu.h"

namespace {

using kestrune::bench::PrefixProcesses;
using kestrune::bench::RunTime;

template <typename F>
F Lookup(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("iphlpapi.dll"), name)));
}

using GetTable2 = DWORD(WINAPI*)(void**);
using GetTable2Ex = DWORD(WINAPI*)(int, void**);
using GetFamilyTable = DWORD(WINAPI*)(ADDRESS_FAMILY, void**);
using FreeTable = void(WINAPI*)(void*);
using GetEntry2 = DWORD(WINAPI*)(void*);

// One call of the named kind; the rows it gave, or -1 when it failed.
long CallOnce(const std::string& name) {
    static const auto freeTable = Lookup<FreeTable>("FreeMibTable");
    const auto mibTable = [&](DWORD result, void* table) -> long {
        if (result != NO_ERROR || table == nullptr) return -1;
        const long rows = static_cast<long>(*static_cast<ULONG*>(table));
        freeTable(table);
        return rows;
    };
    const auto family = [&](const char* function, ADDRESS_FAMILY af) -> long {
        void* table = nullptr;
        const auto get = Lookup<GetFamilyTable>(function);
        if (get == nullptr) return -1;
        const DWORD result = get(af, &table);
        return mibTable(result, table);
    };
    const auto buffered = [&](auto call) -> long {
        ULONG size = 0;
        call(nullptr, &size);
        std::vector<unsigned char> buffer(size + 4096);
        size = static_cast<ULONG>(buffer.size());
        if (call(buffer.data(), &size) != NO_ERROR) return -1;
        return static_cast<long>(*reinterpret_cast<DWORD*>(buffer.data()));
    };
    const auto adapters = [&](ULONG af, ULONG flags) -> long {
        ULONG size = 0;
        ::GetAdaptersAddresses(af, flags, nullptr, nullptr, &size);
        std::vector<unsigned char> buffer(size + 65536);
        size = static_cast<ULONG>(buffer.size());
        auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
        if (::GetAdaptersAddresses(af, flags, nullptr, list, &size) != NO_ERROR) return -1;
        long rows = 0;
        for (; list != nullptr; list = list->Next) ++rows;
        return rows;
    };
    constexpr ULONG kWatchFlags =
        GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;
    if (name == "count") {
        DWORD count = 0;
        return ::GetNumberOfInterfaces(&count) == NO_ERROR ? static_cast<long>(count) : -1;
    }
    if (name == "ipaddr")
        return buffered([](void* b, ULONG* s) { return ::GetIpAddrTable(static_cast<PMIB_IPADDRTABLE>(b), s, FALSE); });
    if (name == "iftable")
        return buffered([](void* b, ULONG* s) { return ::GetIfTable(static_cast<PMIB_IFTABLE>(b), s, FALSE); });
    if (name == "ifinfo")
        return buffered([](void* b, ULONG* s) { return ::GetInterfaceInfo(static_cast<PIP_INTERFACE_INFO>(b), s); });
    if (name == "iftable2") {
        void* table = nullptr;
        const DWORD result = Lookup<GetTable2>("GetIfTable2")(&table);
        return mibTable(result, table);
    }
    if (name == "iftable2raw" || name == "iftable2normal") {
        void* table = nullptr;
        const DWORD result = Lookup<GetTable2Ex>("GetIfTable2Ex")(name == "iftable2raw" ? 1 : 0, &table);
        return mibTable(result, table);
    }
    if (name == "unicast") return family("GetUnicastIpAddressTable", AF_UNSPEC);
    if (name == "unicast4") return family("GetUnicastIpAddressTable", AF_INET);
    if (name == "unicast6") return family("GetUnicastIpAddressTable", AF_INET6);
    if (name == "ipif") return family("GetIpInterfaceTable", AF_UNSPEC);
    if (name == "ipif4") return family("GetIpInterfaceTable", AF_INET);
    if (name == "ipif6") return family("GetIpInterfaceTable", AF_INET6);
    if (name == "gaa") return adapters(AF_UNSPEC, kWatchFlags);
    if (name == "gaa4") return adapters(AF_INET, kWatchFlags);
    if (name == "gaa6") return adapters(AF_INET6, kWatchFlags);
    if (name == "gaanounicast") return adapters(AF_UNSPEC, kWatchFlags | GAA_FLAG_SKIP_UNICAST);
    if (name == "adaptersinfo")
        return buffered([](void* b, ULONG* s) { return ::GetAdaptersInfo(static_cast<PIP_ADAPTER_INFO>(b), s); });
    if (name == "routes2") return family("GetIpForwardTable2", AF_UNSPEC);
    if (name == "luidindex") {
        // ConvertInterfaceLuidToIndex for every interface: one request of
        // the platform's own per row.
        using Convert = DWORD(WINAPI*)(const NET_LUID*, NET_IFINDEX*);
        static const auto convert = Lookup<Convert>("ConvertInterfaceLuidToIndex");
        static const std::vector<NET_LUID> luids = [] {
            std::vector<NET_LUID> all;
            void* table = nullptr;
            Lookup<GetTable2>("GetIfTable2")(&table);
            const auto* rows = static_cast<MIB_IF_TABLE2*>(table);
            for (ULONG i = 0; i < rows->NumEntries; ++i) all.push_back(rows->Table[i].InterfaceLuid);
            freeTable(table);
            return all;
        }();
        long rows = 0;
        for (const NET_LUID& luid : luids) {
            NET_IFINDEX index = 0;
            if (convert(&luid, &index) == NO_ERROR) ++rows;
        }
        return rows;
    }
    if (name == "ifentry2") {
        // GetIfEntry2 for one interface (the first of the table).
        static MIB_IF_ROW2 row = [] {
            void* table = nullptr;
            Lookup<GetTable2>("GetIfTable2")(&table);
            MIB_IF_ROW2 first = static_cast<MIB_IF_TABLE2*>(table)->Table[1];
            freeTable(table);
            return first;
        }();
        MIB_IF_ROW2 query{};
        query.InterfaceLuid = row.InterfaceLuid;
        return Lookup<GetEntry2>("GetIfEntry2")(&query) == NO_ERROR ? 1 : -1;
    }
    return -1;
}

VOID WINAPI Notified(PVOID context, void*, int type) {
    std::printf("notification %s type %d\n", static_cast<const char*>(context), type);
    std::fflush(stdout);
}

int Notify(double seconds) {
    using Notify2 = DWORD(WINAPI*)(ADDRESS_FAMILY, void*, PVOID, BOOLEAN, HANDLE*);
    HANDLE registration = nullptr;
    for (const char* function : {"NotifyIpInterfaceChange", "NotifyUnicastIpAddressChange", "NotifyRouteChange2"}) {
        const auto notify = Lookup<Notify2>(function);
        std::printf("%s %ld\n", function,
                    notify != nullptr ? static_cast<long>(notify(AF_UNSPEC, reinterpret_cast<void*>(&Notified),
                                                                 const_cast<char*>(function), FALSE, &registration))
                                      : -1L);
    }
    OVERLAPPED addr{}, route{};
    addr.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    route.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE a = nullptr, r = nullptr;
    std::printf("NotifyAddrChange %lu\n", ::NotifyAddrChange(&a, &addr));
    std::printf("NotifyRouteChange %lu\n", ::NotifyRouteChange(&r, &route));
    // Windows Sockets' address list change, one socket a family.
    WSADATA wsa;
    ::WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET sockets[2] = {::socket(AF_INET, SOCK_DGRAM, 0), ::socket(AF_INET6, SOCK_DGRAM, 0)};
    WSAOVERLAPPED listChange[2] = {};
    for (int i = 0; i < 2; ++i) {
        listChange[i].hEvent = ::WSACreateEvent();
        DWORD bytes = 0;
        const int result =
            ::WSAIoctl(sockets[i], SIO_ADDRESS_LIST_CHANGE, nullptr, 0, nullptr, 0, &bytes, &listChange[i], nullptr);
        std::printf("SIO_ADDRESS_LIST_CHANGE family %d: %d (%d)\n", i == 0 ? 4 : 6, result, ::WSAGetLastError());
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const DWORD end = ::GetTickCount() + static_cast<DWORD>(seconds * 1000);
    bool addrSeen = false, routeSeen = false;
    while (::GetTickCount() < end) {
        if (!addrSeen && ::WaitForSingleObject(addr.hEvent, 0) == WAIT_OBJECT_0) {
            std::printf("notification NotifyAddrChange\n");
            addrSeen = true;
        }
        if (!routeSeen && ::WaitForSingleObject(route.hEvent, 0) == WAIT_OBJECT_0) {
            std::printf("notification NotifyRouteChange\n");
            routeSeen = true;
        }
        for (int i = 0; i < 2; ++i) {
            if (::WaitForSingleObject(listChange[i].hEvent, 0) != WAIT_OBJECT_0) continue;
            std::printf("notification SIO_ADDRESS_LIST_CHANGE family %d at %lu\n", i == 0 ? 4 : 6, ::GetTickCount());
            ::WSAResetEvent(listChange[i].hEvent);
            DWORD bytes = 0;
            ::WSAIoctl(sockets[i], SIO_ADDRESS_LIST_CHANGE, nullptr, 0, nullptr, 0, &bytes, &listChange[i], nullptr);
        }
        std::fflush(stdout);
        ::Sleep(50);
    }
    std::printf("done\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string name = argv[1];
    if (name == "notify") return Notify(std::atof(argv[2]));
    const int calls = std::atoi(argv[2]);
    ::LoadLibraryA("iphlpapi.dll");
    const long rows = CallOnce(name);  // the first call (and its module loads) not counted
    if (rows < 0) {
        std::printf("%s FAILED (%lu)\n", name.c_str(), ::GetLastError());
        return 1;
    }
    const std::vector<std::string> folders = PrefixProcesses();
    const double before = RunTime(folders);
    for (int i = 0; i < calls; ++i) CallOnce(name);
    const double used = RunTime(folders) - before;
    std::printf("%s ms-per-call %.2f rows %ld\n", name.c_str(), used * 1e3 / calls, rows);
    return 0;
}
