// The C interface's hardware identity: through the seam's faked drives it
// gives what GetHardwareInfo gives, and nothing reaches standard output;
// processor and memory as GetCPU and GetMemory read them.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "Kestrune.h"
#include "KestruneApi.h"
#include "hardware/captured_stdout.h"
#include "hardware/fake_disks.h"
#include "support/text.h"

using kestrune::test::FromCodePage;

using namespace kestrune::test;

namespace {

// Two routes to the same machine facts are run one after the other and compared field by field. A
// read through the handle interface is gathered into one plain value, with its result code and
// whatever was printed meanwhile, so the tests can check it after the handle is gone. The exports'
// narrow strings are widened before each comparison. One test does this over a table of faked
// drives, one on the machine's own disks, and the last calls the handle functions directly to pin
// down their size and argument rules.
struct Identity {
    // Starts as 0xFFFFFFFF, which is not ERROR_SUCCESS, so an identity that was never filled in
    // cannot pass for a good read.
    DWORD result = ~0u;
    std::wstring computerId, serial, model, processor;
    ULONG64 memory = 0;
    std::string printed;
};

Identity ReadSilently() {
    Identity identity;
    CapturedStdout output;
    HKESTRUNE_HARDWARE handle = nullptr;
    identity.result = KestruneGetHardware(&handle);
    if (identity.result == ERROR_SUCCESS) {
        KESTRUNE_HARDWARE info = {};
        info.cbSize = sizeof info;
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneGetHardwareInfo(handle, &info));
        identity.computerId = info.pszComputerId;
        identity.serial = info.pszDriveSerial;
        identity.model = info.pszDriveModel;
        identity.processor = info.pszProcessorName;
        identity.memory = info.ullMemoryMegabytes;
        KestruneReleaseHardware(handle);
    }
    identity.printed = output.Text();
    return identity;
}

}  // namespace

TEST(CapiHardware, GivesTheExportsIdentityWithoutPrintingALine) {
    FakeDevice descriptor = DescriptorDrive(DescriptorAnswer("ATA", "Maxtor 6Y080L0", "YAR4", "Y2R0X0E8"));
    descriptor.grantedAccess = 0;
    FakeDevice smart = IdentifyDrive(IdentifyBlock("IBM-7X", "IBM Model"), 0x00);
    smart.requiredShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const struct Case {
        const char* what;
        bool present;
        FakeDevice drive0;
        const wchar_t* model;
    } cases[] = {
        {"no drive", false, FakeDevice(), L""},
        {"admin rights", true, IdentifyDrive(IdentifyBlock("WD-WCAV123", "WDC WD800JB")), L"WDC WD800JB"},
        {"a first byte of 0x80", true, IdentifyDrive(IdentifyBlock("\x80IBM-55", "High")), L"High"},
        {"an empty serial keeps no model", true, IdentifyDrive(IdentifyBlock(std::string(20, '\0'), "Nameless")), L""},
        {"descriptor, which prints per drive", true, descriptor, L"Maxtor 6Y080L0"},
        {"smart", true, smart, L"IBM Model"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string id, serial, printed;
        {
            FakeDisks disks;
            if (c.present) disks.devices[PhysicalDrive(0)] = c.drive0;
            CapturedStdout output;
            ASSERT_EQ(0, GetHardwareInfo(id, serial));
            printed = output.Text();
        }
        ASSERT_FALSE(printed.empty()) << "the export keeps its lines";

        FakeDisks disks;
        if (c.present) disks.devices[PhysicalDrive(0)] = c.drive0;
        const Identity identity = ReadSilently();
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), identity.result);
        EXPECT_EQ("", identity.printed);
        EXPECT_EQ(FromCodePage(id), identity.computerId);
        EXPECT_EQ(FromCodePage(serial), identity.serial);
        EXPECT_EQ(c.model, identity.model);
        EXPECT_EQ(std::vector<std::string>{}, disks.OpenHandles());
    }
}

TEST(CapiHardware, OnWinesOwnDisksAndRegistryAgreesWithTheExports) {
    std::string id, serial, cpu, memory;
    {
        CapturedStdout output;
        GetHardwareInfo(id, serial);
        ASSERT_FALSE(output.Text().empty());
    }
    ASSERT_EQ(1, GetCPU(cpu));
    GetMemory(memory);

    const Identity identity = ReadSilently();
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), identity.result);
    EXPECT_EQ("", identity.printed);
    // The ANSI exports' texts are in the system ANSI code page.
    EXPECT_EQ(FromCodePage(id), identity.computerId);
    EXPECT_EQ(FromCodePage(serial), identity.serial);
    EXPECT_EQ(FromCodePage(cpu), identity.processor);
    EXPECT_FALSE(identity.processor.empty());
    EXPECT_EQ(memory, std::to_string(identity.memory) + "   M");
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    ASSERT_TRUE(::GlobalMemoryStatusEx(&status));
    EXPECT_EQ(status.ullTotalPhys >> 20, identity.memory);
}

TEST(CapiHardware, InfoIsWrittenNoFurtherThanTheCallersSizeAndBadArgumentsAreRefused) {
    HKESTRUNE_HARDWARE handle = nullptr;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetHardware(nullptr));
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneGetHardware(&handle));
    ASSERT_NE(nullptr, handle);

    unsigned char bytes[sizeof(KESTRUNE_HARDWARE) + 8];
    std::memset(bytes, 0xCC, sizeof bytes);
    auto* info = reinterpret_cast<KESTRUNE_HARDWARE*>(bytes);
    info->cbSize = KESTRUNE_HARDWARE_V1_SIZE - 1;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetHardwareInfo(handle, info));
    EXPECT_EQ(0xCC, bytes[sizeof(DWORD)]) << "left untouched";
    info->cbSize = KESTRUNE_HARDWARE_V1_SIZE;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneGetHardwareInfo(handle, info));
    EXPECT_EQ(KESTRUNE_HARDWARE_V1_SIZE, info->cbSize);
    EXPECT_NE(nullptr, info->pszComputerId);
    EXPECT_GT(info->ullMemoryMegabytes, 0u);
    for (std::size_t at = KESTRUNE_HARDWARE_V1_SIZE; at < sizeof bytes; ++at) EXPECT_EQ(0xCC, bytes[at]) << at;

    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetHardwareInfo(handle, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetHardwareInfo(nullptr, info));
    KestruneReleaseHardware(handle);
    KestruneReleaseHardware(nullptr);
}
