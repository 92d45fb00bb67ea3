// The hardware exports on what Wine itself serves: its disk devices, the
// processor key of the registry and the memory figures.
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <string>

#include "Kestrune.h"
#include "hardware/captured_stdout.h"
#include "hardware/processor_name.h"
#include "support/test_registry.h"

using kestrune::test::CapturedStdout;

namespace {

// What the descriptor route prints for a drive that describes itself
// without any text, as Wine's disks do, and its geometry as the drive
// reports it to a direct request.
std::string LinesOfATextlessDrive(int drive, HANDLE device) {
    // A field without text still prints its line with empty brackets, so all four lines belong to
    // the expected text of a textless drive.
    std::string lines = "\n**** STORAGE_DEVICE_DESCRIPTOR for drive " + std::to_string(drive) +
                        " ****\nVendor Id = []\nProduct Id = []\nProduct Revision = []\nSerial Number = []\n";
    DISK_GEOMETRY_EX geometry = {};
    DWORD returned = 0;
    // The geometry block is expected only where the device answers this request, so the expected
    // text follows whatever the running Wine supports. If it fails, the function returns the
    // descriptor lines alone.
    if (::DeviceIoControl(device, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry, sizeof geometry, &returned,
                          nullptr)) {
        // Any media type other than FixedMedia reads as not fixed. A fixed disk of 1000 bytes
        // gives "Disk is fixed" and "DiskSize = 1000".
        lines += "\n**** DISK_GEOMETRY_EX for drive " + std::to_string(drive) + " ****\nDisk is" +
                 (geometry.Geometry.MediaType == FixedMedia ? "" : " NOT") +
                 " fixed\nDiskSize = " + std::to_string(geometry.DiskSize.QuadPart) + "\n";
    }
    return lines;
}

}  // namespace

// Builds the expected output from direct requests to the same devices before GetHardwareInfo runs,
// so the test does not depend on how many drives Wine has. The export's whole output is then
// compared as one text, which fixes the order of the routes too.
TEST(SystemHardware, WinesDisksAnswerOnlyTheDescriptorQueryAndWithoutASerial) {
    // What Wine serves, asked directly: SMART fails, the descriptor holds no text.
    std::string descriptorLines;
    int drives = 0;
    // A number that does not open is skipped and does not end the loop, so gaps between drive
    // numbers are allowed. The ascending order matters, because the lines are joined in it and
    // compared with the export's output.
    for (int drive = 0; drive < 16; ++drive) {
        const std::string path = "\\\\.\\PhysicalDrive" + std::to_string(drive);
        // Desired access 0 asks for neither read nor write rights, which is enough for the
        // descriptor query below.
        const HANDLE device =
            ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (device == INVALID_HANDLE_VALUE) continue;
        ++drives;
        // All zero is a meaningful query: StorageDeviceProperty and PropertyStandardQuery both
        // have the value 0.
        STORAGE_PROPERTY_QUERY query = {};
        char answer[10000] = {};
        DWORD returned = 0;
        ASSERT_TRUE(::DeviceIoControl(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, answer, sizeof answer,
                                      &returned, nullptr));
        const auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(answer);
        // Offset 0 is how a descriptor says that it holds no serial number.
        EXPECT_EQ(0u, descriptor->SerialNumberOffset);
        descriptorLines += LinesOfATextlessDrive(drive, device);
        ::CloseHandle(device);
    }
    // Without a single drive the descriptor part of the expected text would be empty and the
    // comparison would prove nothing about that route.
    ASSERT_GT(drives, 0) << "Wine serves no disk device";

    // Both texts start with old content, one very long and one with a NUL inside. Anything left of
    // it after the call shows in the comparisons below, which cover the full length of the
    // strings.
    std::string id = std::string(100000, 'i');
    std::string serial = std::string("old\0serial", 10);
    CapturedStdout output;
    // The descriptor lines stand under the "zero rights" heading only: the two routes before it
    // and the Smart route after it print their heading and nothing else. With no serial from any
    // of them, the result is 0 and the ID is 600000000.
    EXPECT_EQ(0, GetHardwareInfo(id, serial));
    EXPECT_EQ(
        "\nTrying to read the drive IDs using physical access with admin rights\n"
        "\nTrying to read the drive IDs using the SCSI back door\n"
        "\nTrying to read the drive IDs using physical access with zero rights\n" +
            descriptorLines +
            "\nTrying to read the drive IDs using Smart\n"
            "\nHard Drive Serial Number__________: \n"
            "\nHard Drive Model Number___________: \n"
            "\nComputer ID_______________________: 600000000\n",
        output.Text());
    EXPECT_EQ("600000000", id);
    EXPECT_EQ("", serial);
}

namespace {

// Marks an absent value in both directions: as the type a case asks for and as the saved type when
// there was nothing to save. A case therefore cannot ask for a real value of type REG_NONE.
constexpr DWORD kMissing = REG_NONE;

// Stands in for "ProcessorNameString" of the real processor key for the
// length of a scope, and puts back what was there (or removes the value).
class ReplacedProcessorName {
public:
    // The key stays open until the destructor, which writes through the same handle. Opening it
    // for KEY_SET_VALUE under HKEY_LOCAL_MACHINE needs an account that may write there.
    ReplacedProcessorName(DWORD type, const std::string& bytes) {
        EXPECT_EQ(ERROR_SUCCESS, ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kestrune::kProcessorKey, 0,
                                                 KEY_QUERY_VALUE | KEY_SET_VALUE, &key_));
        DWORD size = sizeof saved_;
        if (::RegQueryValueExA(key_, kValue, nullptr, &savedType_, saved_, &size) != ERROR_SUCCESS) {
            savedType_ = kMissing;
        }
        // After the query this is the number of bytes stored, no longer the size of the buffer,
        // and the destructor writes back that many.
        savedSize_ = size;
        if (type == kMissing) {
            ::RegDeleteValueA(key_, kValue);
        } else {
            EXPECT_EQ(ERROR_SUCCESS,
                      ::RegSetValueExA(key_, kValue, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                       static_cast<DWORD>(bytes.size())));
        }
    }
    // Runs at the end of the scope even when an expectation in it failed, so the real processor
    // name is back before the next case or test reads it.
    ~ReplacedProcessorName() {
        if (savedType_ == kMissing) {
            ::RegDeleteValueA(key_, kValue);
        } else {
            ::RegSetValueExA(key_, kValue, 0, savedType_, saved_, savedSize_);
        }
        ::RegCloseKey(key_);
    }
    // A copy would restore the value a second time and close the same key handle twice.
    ReplacedProcessorName(const ReplacedProcessorName&) = delete;
    ReplacedProcessorName& operator=(const ReplacedProcessorName&) = delete;

private:
    static constexpr const char* kValue = "ProcessorNameString";
    HKEY key_ = nullptr;
    DWORD savedType_ = kMissing;
    BYTE saved_[4096] = {};
    DWORD savedSize_ = 0;
};

}  // namespace

TEST(SystemHardware, ProcessorNameIsTheSystemsOwnText) {
    char expected[256] = {};
    DWORD size = sizeof expected;
    // RegGetValueA ends the text with a NUL even if the stored value lacks one, so the array can
    // be compared as a C string.
    ASSERT_EQ(ERROR_SUCCESS, ::RegGetValueA(HKEY_LOCAL_MACHINE, kestrune::kProcessorKey, "ProcessorNameString",
                                            RRF_RT_REG_SZ, nullptr, expected, &size));
    std::string name = std::string(100000, 'n');
    EXPECT_EQ(1, GetCPU(name));
    EXPECT_EQ(expected, name);
    // Two empty texts would also be equal, so the comparison above needs this check to mean
    // anything.
    EXPECT_FALSE(name.empty());
}

// A refused value gives 0 and leaves the caller's string as it was; an accepted one gives 1 and
// replaces it, even with an empty text.
TEST(SystemHardware, ProcessorNameIsReadOnlyAsATextThatFits) {
    struct Case {
        const char* what;
        DWORD type;
        std::string bytes;
        int result;
        std::string name;  // after the call, which starts as "before"
    };
    // The limit is 256 bytes with the NUL: 255 characters and a NUL fit, while 256 characters and
    // a NUL make 257 and are refused. The explicit lengths are needed because a std::string made
    // from a plain literal would stop at the first NUL and lose the stored terminator.
    const Case cases[] = {
        {"a text", REG_SZ, std::string("Fake CPU @ 2.40GHz\0", 19), 1, "Fake CPU @ 2.40GHz"},
        {"leading blanks stay", REG_SZ, std::string("   Padded CPU  \0", 16), 1, "   Padded CPU  "},
        {"expandable, not expanded", REG_EXPAND_SZ, std::string("%CPU%\0", 6), 1, "%CPU%"},
        {"zero bytes", REG_SZ, std::string(), 1, ""},
        {"255 characters", REG_SZ, std::string(255, 'c') + '\0', 1, std::string(255, 'c')},
        {"256 characters", REG_SZ, std::string(256, 'c') + '\0', 0, "before"},
        {"300 bytes", REG_SZ, std::string(299, 'c') + '\0', 0, "before"},
        {"256 bytes without a NUL", REG_SZ, std::string(256, 'c'), 0, "before"},
        {"a DWORD", REG_DWORD, std::string("\x01\0\0\0", 4), 0, "before"},
        {"a list", REG_MULTI_SZ, std::string("CPU\0\0", 5), 0, "before"},
        {"missing", kMissing, std::string(), 0, "before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one turn of the loop, so each case starts from the real value again.
        ReplacedProcessorName replaced(c.type, c.bytes);
        std::string name = "before";
        EXPECT_EQ(c.result, GetCPU(name));
        EXPECT_EQ(c.name, name);
    }
}

// The same call is made before and after the key exists. The second result shows that the first 0
// came from the missing key and not from a wrong path or value name.
TEST(SystemHardware, ProcessorNameOfAMissingKeyIsNotRead) {
    const std::string subKey = "SOFTWARE\\Kestrune Tests\\" + kestrune::test::NewAdapterName();
    std::string name = "before";
    EXPECT_EQ(0, kestrune::ReadProcessorName(subKey.c_str(), name));
    EXPECT_EQ("before", name);
    kestrune::test::TestKey key(subKey);
    key.SetText("ProcessorNameString", "Fixture CPU");
    EXPECT_EQ(1, kestrune::ReadProcessorName(subKey.c_str(), name));
    EXPECT_EQ("Fixture CPU", name);
}

// The total is shifted right by 20 bits, so part of a megabyte is dropped: 8589934592 bytes become
// "8192   M".
TEST(SystemHardware, MemoryIsTheSixtyFourBitTotalInMegabytes) {
    MEMORYSTATUSEX status = {};
    // GlobalMemoryStatusEx fails unless the size is filled in first.
    status.dwLength = sizeof status;
    ASSERT_TRUE(::GlobalMemoryStatusEx(&status));
    // The old content has a NUL inside, so a result that kept its tail would differ in length from
    // the expected text.
    std::string memory = std::string("old\0memory", 10);
    EXPECT_EQ(0, GetMemory(memory));
    EXPECT_EQ(std::to_string(status.ullTotalPhys >> 20) + "   M", memory);

    // GlobalMemoryStatus counts in SIZE_T: a 32-bit process's count stops at
    // 4 GB and would show less where the machine has more; a 64-bit
    // process's holds the whole total, the same as the 64-bit one.
    MEMORYSTATUS legacy = {};
    ::GlobalMemoryStatus(&legacy);
    const std::string legacyText = std::to_string(legacy.dwTotalPhys >> 20) + "   M";
    // A 32-bit count is at most 4294967295 bytes, which is 4095 MB, while a machine with 4 GB or
    // more shows at least 4096, so the texts must differ. A 32-bit process on a smaller machine
    // checks nothing here.
    if (sizeof(SIZE_T) == 8) {
        EXPECT_EQ(legacyText, memory);
    } else if (status.ullTotalPhys >= (1ull << 32)) {
        EXPECT_NE(legacyText, memory);
    }
}
