// The real Kestrune.dll, linked through its import library as a client links it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <typeinfo>

#include "Kestrune.h"
#include "hardware/captured_stdout.h"
#include "support/test_registry.h"

using kestrune::test::NewAdapterName;
using kestrune::test::TestConnectionKey;

namespace {

// Tests the loaded library from inside a client program. Some calls go through the header's
// declarations and the import library, others through function pointers that Export looks up by
// decorated name in the module found by Library. Registry tests work on a new adapter name each
// time, so a lookup before the key is made has nothing to find. Counters for destroyed objects and
// array releases are shared at file level, and the array operators defined midway replace the
// default ones for the whole test program.
HMODULE Library() { return ::GetModuleHandleA("Kestrune.dll"); }

// Private static members are exported too; a client reaches them by their
// decorated names.
template <class Function>
Function Export(const char* decoratedName) {
    // The decorated name fixes the parameter types but not the return type, and the cast checks
    // neither, so the alias must match the exported function exactly. A name that is not exported
    // gives null, which is why callers assert before the first call.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(Library(), decoratedName)));
}

using MacAddr2StrFn = void (*)(unsigned char*, unsigned long, std::string*);
using MediaSubTypeFn = long (*)(std::string, _MediaSubType&);

}  // namespace

TEST(Dll, IsLoadedAndCarriesItsVersionResource) {
    ASSERT_NE(nullptr, Library());
    char path[MAX_PATH] = {};
    ASSERT_NE(0u, ::GetModuleFileNameA(Library(), path, MAX_PATH));
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(path, &ignored);
    ASSERT_NE(0u, size);
    std::vector<char> block(size);
    ASSERT_TRUE(::GetFileVersionInfoA(path, 0, size, block.data()));
    // VerQueryValueA makes text point into block instead of copying, so block must outlive the
    // comparison.
    char* text = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\ProductName",
                                 reinterpret_cast<void**>(&text), &length));
    EXPECT_STREQ("Kestrune", text);
}

TEST(Dll, ConnectionNameLookupCrossesTheBoundary) {
    const std::string adapter = NewAdapterName();
    std::string name = "before";
    // With no key for this adapter the lookup gives -1 and leaves the caller's string as it was.
    EXPECT_EQ(-1, CAdapterInfo::GetInterfaceNameFromGuid(adapter, name));
    EXPECT_EQ("before", name);

    TestConnectionKey key(adapter);
    // 200 characters cannot sit inside the string object, so the text needs heap memory. A block
    // obtained on one side of the DLL boundary may be released on the other, which works only if
    // both sides share one heap.
    key.SetText("Name", std::string(200, 'w'));  // beyond the short-string buffer
    EXPECT_EQ(0, CAdapterInfo::GetInterfaceNameFromGuid(adapter, name));
    EXPECT_EQ(std::string(200, 'w'), name);
}

TEST(Dll, PrivateMembersAreReachableByTheirDecoratedNames) {
    auto macAddr2Str = Export<MacAddr2StrFn>(
        "_ZN12CAdapterInfo11MacAddr2StrEPhmPNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
    ASSERT_NE(nullptr, macAddr2Str);
    // Two bytes more than an address has: 0x6F and 0x70 must not appear in the text, although the
    // length passed is 8.
    unsigned char bytes[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70};
    std::string text = "MAC ";
    macAddr2Str(bytes, 8, &text);
    EXPECT_EQ("MAC 00-1A-2B-3C-4D-5E", text);
    // Missing text or bytes: nothing happens.
    macAddr2Str(bytes, 6, nullptr);
    macAddr2Str(nullptr, 6, &text);
    EXPECT_EQ("MAC 00-1A-2B-3C-4D-5E", text);
    // Null bytes with length 0 are a different case from null bytes with length 6: a zero address
    // is appended, straight after the old text and without a separator.
    macAddr2Str(nullptr, 0, &text);
    EXPECT_EQ("MAC 00-1A-2B-3C-4D-5E00-00-00-00-00-00", text);

    auto mediaSubType = Export<MediaSubTypeFn>(
        "_ZN12CAdapterInfo32GetInterfaceMediaSubTypeFromGuidENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEER13_"
        "MediaSubType");
    ASSERT_NE(nullptr, mediaSubType);
    const std::string adapter = NewAdapterName();
    TestConnectionKey key(adapter);
    key.SetDword("MediaSubType", 7);
    // Set beforehand so that the 7 read back has to come from the registry value.
    _MediaSubType subType = MEDIA_SUBTYPE_DEFAULT;
    EXPECT_EQ(0, mediaSubType(adapter, subType));
    EXPECT_EQ(7u, static_cast<DWORD>(subType));
}

TEST(ClassShells, CopyAssignmentChangesNeitherObject) {
    CAdapterInfo a, b;
    EXPECT_EQ(&a, &(a = b));
    CNetworkFlux f, g;
    EXPECT_EQ(&f, &(f = g));

    CDirectoryEx left, right;
    // Snapshots of the raw bytes, virtual-table pointer included, taken before the assignment so
    // that source and target can both be compared afterwards.
    unsigned char leftBefore[sizeof left], rightBefore[sizeof right];
    std::memcpy(leftBefore, &left, sizeof left);
    std::memcpy(rightBefore, &right, sizeof right);
    EXPECT_EQ(&left, &(left = right));
    EXPECT_EQ(0, std::memcmp(leftBefore, &left, sizeof left));
    EXPECT_EQ(0, std::memcmp(rightBefore, &right, sizeof right));
}

TEST(ClassShells, ADirectoryObjectIsItsVirtualTablePointer) {
    static_assert(sizeof(CDirectoryEx) == sizeof(void*), "only the virtual-table pointer");
    static_assert(std::is_empty<CAdapterInfo>::value && std::is_empty<CNetworkFlux>::value, "no data");
    CDirectoryEx made;
    const CDirectoryEx copied(made);
    // The exported symbol marks the start of the table, while an object's pointer refers to its
    // first function slot, two pointers further on: 16 bytes in a 64-bit build, 8 in a 32-bit one.
    void* const vtable = reinterpret_cast<void*>(::GetProcAddress(Library(), "_ZTV12CDirectoryEx"));
    ASSERT_NE(nullptr, vtable);
    // The object points just past the offset-to-top and type-information slots.
    void* const expected = static_cast<char*>(vtable) + 2 * sizeof(void*);
    EXPECT_EQ(expected, *reinterpret_cast<void* const*>(&made));
    EXPECT_EQ(expected, *reinterpret_cast<void* const*>(&copied));
    // The runtime's type name is the identifier with its length in front, and CDirectoryEx has 12
    // characters.
    EXPECT_STREQ("12CDirectoryEx", typeid(made).name());
}

namespace {

struct CountedDirectory : CDirectoryEx {
    static int destroyed;
    // The override compiles only while the base destructor is virtual, and the count rises only if
    // deletion through a base pointer arrives here.
    ~CountedDirectory() override { ++destroyed; }
};
int CountedDirectory::destroyed = 0;

int arrayDeletes = 0;

}  // namespace

// Counts array releases made by this program; the library's own
// allocations go through the runtime DLL and are not counted.
void operator delete[](void* block) noexcept {
    ++arrayDeletes;
    // Pairs with the malloc in operator new[] below; the two must be changed together.
    std::free(block);
}
// The compiler may choose this sized form for delete[]. Forwarding counts the release once,
// whichever form is called.
void operator delete[](void* block, std::size_t) noexcept { operator delete[](block); }
void* operator new[](std::size_t size) {
    // malloc(0) may return null, which would be mistaken for exhausted memory, so an empty request
    // asks for one byte.
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

TEST(ClassShells, DestructionThroughTheVirtualDestructor) {
    CDirectoryEx* directory = new CountedDirectory;
    delete directory;
    EXPECT_EQ(1, CountedDirectory::destroyed);

    // Cleared just before the measurement, since other code in the program may have released
    // arrays already. Three elements in one block must give one release, not three.
    arrayDeletes = 0;
    CDirectoryEx* array = new CDirectoryEx[3];
    delete[] array;
    EXPECT_EQ(1, arrayDeletes);
}

TEST(Dll, ApplicationPathNamesTheProgramWhereverTheLibraryLies) {
    // A copy of the library in a folder of its own, away from the program.
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    // The process id keeps test programs running at the same time out of each other's folder.
    const std::string folder = std::string(temp) + "kestrune-elsewhere-" + std::to_string(::GetCurrentProcessId());
    const std::string copy = folder + "\\KestruneElsewhere.dll";
    char library[MAX_PATH] = {};
    ASSERT_NE(0u, ::GetModuleFileNameA(Library(), library, MAX_PATH));
    ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr));
    // A failed copy is only recorded, so that the run still gets to the clean-up below.
    EXPECT_TRUE(::CopyFileA(library, copy.c_str(), TRUE));

    // Neither -2 nor "before" is an expected outcome, so a library that did not load or a missing
    // export shows up in the checks at the end.
    long result = -2;
    std::string path = "before";
    if (HMODULE elsewhere = ::LoadLibraryA(copy.c_str())) {
        using GetApplicationPathFn = long (*)(std::string&);
        // Looked up in the copy's own module; Export would search the Kestrune.dll that is already
        // loaded. The copy has to be unloaded before its file can be deleted.
        auto getApplicationPath = reinterpret_cast<GetApplicationPathFn>(reinterpret_cast<void*>(::GetProcAddress(
            elsewhere, "_ZN12CDirectoryEx18GetApplicationPathERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE")));
        if (getApplicationPath) result = getApplicationPath(path);
        ::FreeLibrary(elsewhere);
    }
    ::DeleteFileA(copy.c_str());
    ::RemoveDirectoryA(folder.c_str());

    char program[MAX_PATH] = {};
    ASSERT_NE(0u, ::GetModuleFileNameA(nullptr, program, MAX_PATH));
    EXPECT_EQ(0, result);
    // Keeps everything up to and including the last backslash: C:\t\a.exe would give C:\t\.
    EXPECT_EQ(std::string(program, std::strrchr(program, '\\') + 1), path);
}

TEST(Dll, CreateDialUpLinkIsExportedUnderItsPlainName) {
    using CreateDialUpLinkFn = int(__cdecl*)(const char*, const char*);
    auto createDialUpLink = Export<CreateDialUpLinkFn>("CreateDialUpLink");
    ASSERT_NE(nullptr, createDialUpLink);
    // The address bound at link time and the one looked up by name must be the same function.
    EXPECT_EQ(reinterpret_cast<void*>(&CreateDialUpLink), reinterpret_cast<void*>(createDialUpLink));
    // Missing texts: nothing is done.
    EXPECT_EQ(0, createDialUpLink(nullptr, "C:\\kestrune-no-link"));
    EXPECT_EQ(0, createDialUpLink("Broadband", nullptr));
    EXPECT_EQ(0, CreateDialUpLink(nullptr, nullptr));
}

TEST(Dll, HardwareSummaryReachesTheClientsStandardOutput) {
    std::string id;
    std::string serial = "before";
    kestrune::test::CapturedStdout output;
    EXPECT_EQ(0, GetHardwareInfo(id, serial));
    const std::string printed = output.Text();
    EXPECT_EQ(0u, printed.find("\nTrying to read the drive IDs using physical access with admin rights\n"));
    const std::string summary = "\nComputer ID_______________________: " + id + "\n";
    // Must hold before the subtraction below, which is unsigned and would wrap for a shorter
    // output.
    ASSERT_GE(printed.size(), summary.size());
    EXPECT_EQ(summary, printed.substr(printed.size() - summary.size()));
    EXPECT_GE(std::stoll(id), 200000001);
    EXPECT_LE(std::stoll(id), 699999999);

    std::string name;
    // GetCPU reports success as 1, unlike GetHardwareInfo and GetMemory, which give 0.
    EXPECT_EQ(1, GetCPU(name));
    EXPECT_FALSE(name.empty());
    std::string memory;
    EXPECT_EQ(0, GetMemory(memory));
    EXPECT_EQ("   M", memory.substr(memory.size() - 4));
}

TEST(Dll, ConfigurationMembersCrossTheBoundary) {
    // The private members, by their decorated names.
    using IsVistaFn = bool (*)();
    using SetDnsFn = long (*)(std::string, std::string, std::string);
    using NotifyFn = long (*)(std::string, std::string, std::string, int);
    auto isVista = Export<IsVistaFn>("_ZN12CAdapterInfo7IsVistaEv");
    auto setDns =
        Export<SetDnsFn>("_ZN12CAdapterInfo6SetDNSENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES5_S5_");
    auto notify = Export<NotifyFn>(
        "_ZN12CAdapterInfo14NotifyIPChangeENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES5_S5_i");
    ASSERT_NE(nullptr, isVista);
    ASSERT_NE(nullptr, setDns);
    ASSERT_NE(nullptr, notify);

    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(::GetVersionExA(&version));
    EXPECT_EQ(version.dwMajorVersion >= 6, isVista());

    // "NameServer" in the real registry, with texts beyond the short-string buffer.
    const std::string adapter = NewAdapterName();
    // The interface key has to exist before setDns runs; for the new adapter further down, which
    // has none, the call gives -1.
    kestrune::test::TestKey key(kestrune::test::InterfaceKeyOf(adapter));
    const std::string first(40, '1');
    ASSERT_EQ(0, setDns(adapter, first, "10.0.0.2"));
    DWORD type = 0;
    std::string bytes;
    ASSERT_TRUE(key.Get("NameServer", type, bytes));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    // The stored value includes its terminating null: 40 + 1 + 8 + 1 = 50 bytes. The null is added
    // as a char because a string literal would end at it.
    EXPECT_EQ(first + ",10.0.0.2" + '\0', bytes);
    EXPECT_EQ(-1, setDns(NewAdapterName(), "10.0.0.1", ""));

    // Refused before the platform (whose notification entry point Wine lacks).
    EXPECT_EQ(-1, notify(std::string(256, 'n'), "10.0.0.5", "255.0.0.0", 0));

    // The platform's code comes back unchanged (IP Helper is loaded with the library).
    using DeleteIPAddressFn = DWORD(WINAPI*)(ULONG);
    auto deleteIPAddress = reinterpret_cast<DeleteIPAddressFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("iphlpapi.dll"), "DeleteIPAddress")));
    ASSERT_NE(nullptr, deleteIPAddress);
    _IP_ADDRESS entry{"10.0.0.9", "255.0.0.0", 0xFFFF};
    // Both calls pass the same context, so the test needs only equal codes, whatever the platform
    // answers.
    EXPECT_EQ(static_cast<long>(deleteIPAddress(0xFFFF)), CAdapterInfo::DeleteTempIPAddress(entry));
    EXPECT_EQ(0xFFFFu, entry.dwContext);
}
