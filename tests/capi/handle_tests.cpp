// The one table of live handles behind every handle of the C interface:
// each accessor and each release function given a handle of every other
// kind, a released one, a value never issued and null; a release racing a
// read; and get/release cycles that leave the table as it was.
#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KestruneApi.h"
#include "capi/network_fake_platform.h"
#include "frame/handle_table.h"
#include "support/fake_ip_helper.h"
#include "support/scratch_tree.h"
#include "support/text.h"

using kestrune::test::FakeAdapterAddresses;
using kestrune::test::FakeIpHelper;
using kestrune::test::FakeNetworkPlatform;
using kestrune::test::InterfaceRow;
using kestrune::test::Ipv4;
using kestrune::test::ScopedSystemCalls;
using kestrune::test::ScratchTree;

namespace {

namespace handles = kestrune::handles;

// The platform that every kind of handle is made on: one adapter with an
// address, its traffic row, and no change notification (the watch then
// compares at its interval, which the tests never wait for).
DWORD WINAPI NoInterfaceNotification(ADDRESS_FAMILY, kestrune::sys::SystemCalls::ChangeCallback, PVOID, BOOLEAN,
                                     HANDLE*) {
    return ERROR_NOT_SUPPORTED;
}

struct Platform {
    FakeNetworkPlatform network;
    FakeIpHelper ipHelper;
    ScopedSystemCalls calls;
    ScratchTree scratch;
    std::wstring directory, link;

    Platform() {
        FakeAdapterAddresses adapter;
        adapter.ifIndex = 2;
        adapter.luid = 0x1002;
        adapter.friendlyName = L"Ethernet";
        adapter.unicast = {Ipv4(192, 0, 2, 7, 24)};
        network.adapters = {adapter};
        network.rows = {InterfaceRow(2, 0x1002, IF_TYPE_ETHERNET_CSMACD, 10, 20)};
        ipHelper.adapters.push_back(kestrune::test::AdapterOfType(MIB_IF_TYPE_ETHERNET, 2));
        calls->NotifyIpInterfaceChange = &NoInterfaceNotification;
        scratch.Make({"one.txt", "two.txt"});
        directory = kestrune::test::Widen(scratch.root());
        link = directory + L"\\program.lnk";
        KESTRUNE_SHORTCUT shortcut{};
        shortcut.cbSize = sizeof shortcut;
        shortcut.pszTarget = L"C:\\windows\\notepad.exe";
        EXPECT_EQ(0u, KestruneCreateShortcut(link.c_str(), &shortcut));
    }
};

VOID CALLBACK IgnoreChange(void*, const KESTRUNE_CHANGE*) {}

// What every test knows of one kind of handle: how to make one, every
// accessor (each called with good other arguments and an output that is
// checked for being untouched on failure), and its release.
struct KindOfHandle {
    const char* name;
    std::function<void*(Platform&)> make;
    // Each accessor: its name and a call giving the result; `untouched` is
    // false when the call wrote its output.
    std::vector<std::pair<const char*, std::function<DWORD(void* handle, bool& untouched)>>> accessors;
    std::function<void(void*)> release;
};

constexpr BYTE kFill = 0xA5;

template <class Output>
bool Untouched(const Output& output, std::size_t from = 0) {
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&output);
    for (std::size_t i = from; i < sizeof output; ++i) {
        if (bytes[i] != kFill) return false;
    }
    return true;
}

// A structure filled with kFill but for its cbSize.
template <class Struct>
Struct Filled() {
    Struct s;
    std::memset(&s, kFill, sizeof s);
    s.cbSize = sizeof s;
    return s;
}

// An accessor that fills a structure of the caller's.
template <class Struct, class Call>
std::function<DWORD(void*, bool&)> IntoStructure(Call call) {
    return [call](void* handle, bool& untouched) {
        auto output = Filled<Struct>();
        const DWORD result = call(handle, &output);
        untouched = Untouched(output, sizeof output.cbSize);
        return result;
    };
}

// An accessor that writes a count.
template <class Call>
std::function<DWORD(void*, bool&)> IntoCount(Call call) {
    return [call](void* handle, bool& untouched) {
        DWORD count = 0xA5A5A5A5;
        const DWORD result = call(handle, &count);
        untouched = count == 0xA5A5A5A5;
        return result;
    };
}

template <class Handle>
Handle As(void* handle) {
    return static_cast<Handle>(handle);
}

std::vector<KindOfHandle> Kinds() {
    std::vector<KindOfHandle> kinds;
    kinds.push_back({"adapters",
                     [](Platform&) {
                         HKESTRUNE_ADAPTERS h = nullptr;
                         EXPECT_EQ(0u, KestruneGetAdapters(&h));
                         return static_cast<void*>(h);
                     },
                     {{"KestruneGetAdapterCount", IntoCount([](void* h, DWORD* count) {
                           return KestruneGetAdapterCount(As<HKESTRUNE_ADAPTERS>(h), count);
                       })},
                      {"KestruneGetAdapter", IntoStructure<KESTRUNE_ADAPTER>([](void* h, KESTRUNE_ADAPTER* a) {
                           return KestruneGetAdapter(As<HKESTRUNE_ADAPTERS>(h), 0, a);
                       })},
                      {"KestruneGetAdapterAddress", IntoStructure<KESTRUNE_ADDRESS>([](void* h, KESTRUNE_ADDRESS* a) {
                           return KestruneGetAdapterAddress(As<HKESTRUNE_ADAPTERS>(h), 0, KESTRUNE_LIST_UNICAST, 0, a);
                       })}},
                     [](void* h) { KestruneReleaseAdapters(As<HKESTRUNE_ADAPTERS>(h)); }});
    kinds.push_back(
        {"traffic",
         [](Platform&) {
             HKESTRUNE_TRAFFIC h = nullptr;
             EXPECT_EQ(0u, KestruneGetTraffic(&h));
             return static_cast<void*>(h);
         },
         {{"KestruneGetInterfaceTrafficCount",
           IntoCount([](void* h, DWORD* count) { return KestruneGetInterfaceTrafficCount(As<HKESTRUNE_TRAFFIC>(h), count); })},
          {"KestruneGetInterfaceTraffic",
           IntoStructure<KESTRUNE_INTERFACE_TRAFFIC>([](void* h, KESTRUNE_INTERFACE_TRAFFIC* t) {
               return KestruneGetInterfaceTraffic(As<HKESTRUNE_TRAFFIC>(h), 0, t);
           })},
          {"KestruneGetTrafficTotals", IntoStructure<KESTRUNE_TRAFFIC_TOTALS>([](void* h, KESTRUNE_TRAFFIC_TOTALS* t) {
               return KestruneGetTrafficTotals(As<HKESTRUNE_TRAFFIC>(h), t);
           })}},
         [](void* h) { KestruneReleaseTraffic(As<HKESTRUNE_TRAFFIC>(h)); }});
    kinds.push_back({"files",
                     [](Platform& p) {
                         HKESTRUNE_FILES h = nullptr;
                         EXPECT_EQ(0u, KestruneSearchFiles(p.directory.c_str(), L"*.txt", FALSE, &h));
                         return static_cast<void*>(h);
                     },
                     {{"KestruneGetFileCount", IntoCount([](void* h, DWORD* count) {
                           return KestruneGetFileCount(As<HKESTRUNE_FILES>(h), count);
                       })},
                      {"KestruneGetFile",
                       [](void* h, bool& untouched) {
                           const WCHAR* const before = L"untouched";
                           const WCHAR* path = before;
                           const DWORD r = KestruneGetFile(As<HKESTRUNE_FILES>(h), 0, &path);
                           untouched = path == before;
                           return r;
                       }}},
                     [](void* h) { KestruneReleaseFiles(As<HKESTRUNE_FILES>(h)); }});
    kinds.push_back({"shortcut",
                     [](Platform& p) {
                         HKESTRUNE_SHORTCUT h = nullptr;
                         EXPECT_EQ(0u, KestruneGetShortcut(p.link.c_str(), &h));
                         return static_cast<void*>(h);
                     },
                     {{"KestruneGetShortcutInfo", IntoStructure<KESTRUNE_SHORTCUT>([](void* h, KESTRUNE_SHORTCUT* s) {
                           return KestruneGetShortcutInfo(As<HKESTRUNE_SHORTCUT>(h), s);
                       })}},
                     [](void* h) { KestruneReleaseShortcut(As<HKESTRUNE_SHORTCUT>(h)); }});
    kinds.push_back({"hardware",
                     [](Platform&) {
                         HKESTRUNE_HARDWARE h = nullptr;
                         EXPECT_EQ(0u, KestruneGetHardware(&h));
                         return static_cast<void*>(h);
                     },
                     {{"KestruneGetHardwareInfo", IntoStructure<KESTRUNE_HARDWARE>([](void* h, KESTRUNE_HARDWARE* i) {
                           return KestruneGetHardwareInfo(As<HKESTRUNE_HARDWARE>(h), i);
                       })}},
                     [](void* h) { KestruneReleaseHardware(As<HKESTRUNE_HARDWARE>(h)); }});
    // The watch has no accessor; cancelling answers as one does.
    kinds.push_back({"watch",
                     [](Platform&) {
                         HKESTRUNE_WATCH h = nullptr;
                         EXPECT_EQ(0u, KestruneWatchChanges(&IgnoreChange, nullptr, 60000, &h));
                         return static_cast<void*>(h);
                     },
                     {},
                     [](void* h) { KestruneReleaseWatch(As<HKESTRUNE_WATCH>(h)); }});
    return kinds;
}

// A live handle of each kind, released at the end.
struct LiveHandles {
    std::vector<KindOfHandle> kinds = Kinds();
    std::vector<void*> handles;
    explicit LiveHandles(Platform& platform) {
        for (const KindOfHandle& kind : kinds) handles.push_back(kind.make(platform));
    }
    ~LiveHandles() {
        for (std::size_t i = 0; i < kinds.size(); ++i) kinds[i].release(handles[i]);
    }
    // Every accessor of kind `k` answers ERROR_SUCCESS on its own live handle.
    void ExpectWorks(std::size_t k) const {
        for (const auto& accessor : kinds[k].accessors) {
            bool untouched = true;
            EXPECT_EQ(0u, accessor.second(handles[k], untouched)) << accessor.first << " on its own live handle";
            EXPECT_FALSE(untouched) << accessor.first;
        }
    }
};

// Values no function ever issued: small numbers, a number between two
// issued ones, all ones, and the address of memory that looks like a
// zero-filled object of any kind.
std::vector<void*> NeverIssued(const LiveHandles& live) {
    static const std::vector<unsigned char> zeros(4096, 0);
    const std::uintptr_t issued = reinterpret_cast<std::uintptr_t>(live.handles[0]);
    return {reinterpret_cast<void*>(std::uintptr_t{1}),  reinterpret_cast<void*>(std::uintptr_t{0x1234}),
            reinterpret_cast<void*>(issued + 1),         reinterpret_cast<void*>(issued + 2),
            reinterpret_cast<void*>(~std::uintptr_t{0}), const_cast<unsigned char*>(zeros.data())};
}

}  // namespace

// Every accessor given each foreign kind, a released handle, values never
// issued and null: ERROR_INVALID_HANDLE (ERROR_INVALID_PARAMETER for null),
// the output untouched, the library never reading through the value.
TEST(HandleTable, EveryAccessorRefusesWhatIsNotALiveHandleOfItsKind) {
    Platform platform;
    const LiveHandles live(platform);
    const std::vector<KindOfHandle>& kinds = live.kinds;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        void* released = kinds[k].make(platform);
        kinds[k].release(released);
        struct Bad {
            std::string what;
            void* handle;
            DWORD expected;
        };
        std::vector<Bad> bad = {
            {"null", nullptr, ERROR_INVALID_PARAMETER},
            {std::string("a released ") + kinds[k].name + " handle", released, ERROR_INVALID_HANDLE}};
        for (std::size_t other = 0; other < kinds.size(); ++other) {
            if (other != k)
                bad.push_back(
                    {std::string("a ") + kinds[other].name + " handle", live.handles[other], ERROR_INVALID_HANDLE});
        }
        for (void* value : NeverIssued(live)) bad.push_back({"a value never issued", value, ERROR_INVALID_HANDLE});

        for (const auto& accessor : kinds[k].accessors) {
            for (const Bad& b : bad) {
                SCOPED_TRACE(testing::Message() << accessor.first << " given " << b.what << " (" << b.handle << ")");
                bool untouched = false;
                EXPECT_EQ(b.expected, accessor.second(b.handle, untouched));
                EXPECT_TRUE(untouched);
            }
        }
    }
    for (std::size_t k = 0; k < kinds.size(); ++k) live.ExpectWorks(k);
}

// Every release function given each foreign kind, a released handle,
// values never issued and null does nothing: every live handle still works
// afterwards. Cancelling a watch answers as an accessor does.
TEST(HandleTable, EveryReleaseIgnoresWhatIsNotALiveHandleOfItsKind) {
    Platform platform;
    const LiveHandles live(platform);
    const std::vector<KindOfHandle>& kinds = live.kinds;
    ASSERT_STREQ("watch", kinds.back().name);
    const std::size_t before = handles::LiveCount();
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        SCOPED_TRACE(kinds[k].name);
        void* released = kinds[k].make(platform);
        kinds[k].release(released);
        std::vector<void*> bad = NeverIssued(live);
        bad.push_back(nullptr);
        bad.push_back(released);
        for (std::size_t other = 0; other < kinds.size(); ++other) {
            if (other != k) bad.push_back(live.handles[other]);
        }
        for (void* value : bad) {
            kinds[k].release(value);
            EXPECT_EQ(before, handles::LiveCount()) << "released " << value;
        }
        for (void* value : bad) {
            if (value == live.handles.back()) continue;  // the live watch itself
            EXPECT_EQ(value == nullptr ? static_cast<DWORD>(ERROR_INVALID_PARAMETER)
                                       : static_cast<DWORD>(ERROR_INVALID_HANDLE),
                      KestruneCancelWatch(static_cast<HKESTRUNE_WATCH>(value)))
                << value;
        }
    }
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        SCOPED_TRACE(kinds[k].name);
        live.ExpectWorks(k);
    }
    EXPECT_EQ(before, handles::LiveCount());
}

// 1,000 handles of each kind made and released leave the table as it was;
// no number is issued twice and no released handle works again. (The
// watch's cycles, each with a thread, are the watch tests' own.)
TEST(HandleTable, ThousandCyclesOfEachKindLeaveTheTableAsItWas) {
    Platform platform;
    std::vector<KindOfHandle> kinds = Kinds();
    kinds.pop_back();
    ASSERT_STREQ("hardware", kinds.back().name);
    const std::size_t before = handles::LiveCount();
    std::set<void*> issued;
    for (const KindOfHandle& kind : kinds) {
        SCOPED_TRACE(kind.name);
        void* first = nullptr;
        for (int i = 0; i < 1000; ++i) {
            void* handle = kind.make(platform);
            ASSERT_NE(nullptr, handle);
            ASSERT_EQ(before + 1, handles::LiveCount());
            EXPECT_TRUE(issued.insert(handle).second) << "issued twice: " << handle;
            if (i == 0) first = handle;
            kind.release(handle);
            kind.release(handle);  // a second release is ignored
        }
        EXPECT_EQ(before, handles::LiveCount());
        for (const auto& accessor : kind.accessors) {
            bool untouched = false;
            EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), accessor.second(first, untouched)) << accessor.first;
        }
    }
}

// A reader holds the object it looked up: a release on another thread takes
// the handle out of the table at once, and the object goes only when the
// reader lets go of it.
TEST(HandleTable, AnObjectReleasedWhileReadStaysAliveUntilTheReadEnds) {
    struct Probe {
        std::atomic<bool>* destroyed;
        ~Probe() { destroyed->store(true); }
    };
    std::atomic<bool> destroyed{false};
    const std::size_t before = handles::LiveCount();
    auto* const handle =
        handles::Register<HKESTRUNE_FILES>(handles::Kind::Files, std::unique_ptr<Probe>(new Probe{&destroyed}));
    std::shared_ptr<Probe> reading = handles::Find<Probe>(handle, handles::Kind::Files);
    ASSERT_TRUE(reading);
    std::thread([handle] { handles::Release(handle, handles::Kind::Files); }).join();
    EXPECT_FALSE(destroyed.load()) << "destroyed under its reader";
    EXPECT_EQ(before, handles::LiveCount());
    EXPECT_FALSE(handles::Find<Probe>(handle, handles::Kind::Files));
    DWORD count = 7;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneGetFileCount(handle, &count));
    EXPECT_EQ(7u, count);
    reading.reset();
    EXPECT_TRUE(destroyed.load());
}

// Through the accessors: threads read an adapter snapshot while another
// releases it. Each read answers either as on the live snapshot or
// ERROR_INVALID_HANDLE, and once one has failed every later one fails.
TEST(HandleTable, ReadsRacingAReleaseGiveTheSnapshotOrInvalidHandle) {
    FakeNetworkPlatform platform;
    FakeAdapterAddresses adapter;
    adapter.unicast = {Ipv4(192, 0, 2, 7, 24)};
    platform.adapters = {adapter};
    for (int round = 0; round < 50; ++round) {
        HKESTRUNE_ADAPTERS handle = nullptr;
        ASSERT_EQ(0u, KestruneGetAdapters(&handle));
        std::atomic<bool> go{false};
        std::vector<int> wrong(3, 0);
        std::vector<std::thread> readers;
        for (int t = 0; t < 3; ++t) {
            readers.emplace_back([&, t] {
                while (!go.load()) std::this_thread::yield();
                bool failed = false;
                for (int i = 0; i < 2000; ++i) {
                    KESTRUNE_ADDRESS address{};
                    address.cbSize = sizeof address;
                    const DWORD r = KestruneGetAdapterAddress(handle, 0, KESTRUNE_LIST_UNICAST, 0, &address);
                    if (r == ERROR_SUCCESS && !failed && std::wstring(address.szAddress) == L"192.0.2.7") continue;
                    if (r == ERROR_INVALID_HANDLE) {
                        failed = true;
                        continue;
                    }
                    ++wrong[t];
                }
            });
        }
        go.store(true);
        std::this_thread::yield();
        KestruneReleaseAdapters(handle);
        for (std::thread& reader : readers) reader.join();
        EXPECT_EQ((std::vector<int>{0, 0, 0}), wrong) << "round " << round;
    }
}
