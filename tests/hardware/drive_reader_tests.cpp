/*
 * Runs the four drive readers, and GetHardwareInfo on top of them, against scripted disks instead
 * of real ones. A test first fills FakeDisks with devices and their answers, then calls a reader,
 * which opens paths and sends control requests that the fake records. The serial and model come
 * back in a DriveTexts, and printed text is caught by CapturedStdout. The tests then compare the
 * texts, the output and the recorded opens and requests byte for byte. GetHardwareInfo tries the
 * readers in a fixed order and stops once one has yielded a serial.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>

#include <cstring>
#include <string>
#include <vector>

#include "Kestrune.h"
#include "hardware/captured_stdout.h"
#include "hardware/drive_readers.h"
#include "hardware/fake_disks.h"

using kestrune::DriveTexts;
using kestrune::test::Bytes;
using kestrune::test::CapturedStdout;
using kestrune::test::ControlRequest;
using kestrune::test::DescriptorAnswer;
using kestrune::test::DescriptorDrive;
using kestrune::test::DeviceAnswer;
using kestrune::test::FakeDevice;
using kestrune::test::FakeDisks;
using kestrune::test::GeometryAnswer;
using kestrune::test::IdentifyBlock;
using kestrune::test::IdentifyDrive;
using kestrune::test::PhysicalDrive;
using kestrune::test::ScsiAnswer;
using kestrune::test::ScsiController;
using kestrune::test::SmartAnswer;
using kestrune::test::VersionAnswer;

namespace {

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
// Sharing for deletion is what tells the SMART route's opens from those of the admin route, which
// use the same paths and the same access.
constexpr DWORD kShareAll = kShareReadWrite | FILE_SHARE_DELETE;

// Every handle opened was closed, and no call was made in a wrong way.
void ExpectCleanUse(const FakeDisks& disks) {
    // Compared with an empty list, not by size, so that a failure prints the handles left open.
    EXPECT_EQ(std::vector<std::string>{}, disks.OpenHandles());
    EXPECT_EQ(std::vector<std::string>{}, disks.faults);
}

// Every open of a route: all 16 indexes of its path, with its access and share mode.
void ExpectOpens(const FakeDisks& disks, std::size_t from, const char* route, DWORD access, DWORD share) {
    // Guards the indexing below. A failed ASSERT leaves only this helper, and the calling test
    // goes on. More opens than these may follow, so a caller that cares about the total checks it
    // separately.
    ASSERT_GE(disks.opens.size(), from + 16);
    for (int index = 0; index < 16; ++index) {
        const auto& open = disks.opens[from + index];
        SCOPED_TRACE(open.path);
        // Any route name other than "Scsi" means the physical drives.
        EXPECT_EQ(std::string(route) == "Scsi" ? ScsiController(index) : PhysicalDrive(index), open.path);
        EXPECT_EQ(access, open.access);
        EXPECT_EQ(share, open.share);
    }
}

// Builds an expected request from its nonzero bytes. The rest stay zero, so a comparison also
// proves that the reader left no stray byte anywhere. Offsets are not checked and have to lie
// below size.
Bytes WithBytes(std::size_t size, std::initializer_list<std::pair<std::size_t, std::uint8_t>> values) {
    Bytes bytes(size, 0);
    for (const auto& value : values) bytes[value.first] = value.second;
    return bytes;
}

}  // namespace

TEST(AdminRightsReader, SendsIdentifyWithTheDriveHeadAndCommandOfEachDrive) {
    struct Case {
        std::uint8_t map;
        std::uint8_t commands[4];  // for drives 0 to 3; from 4 on always 0xEC
    };
    // In the device map, bit 4 + n makes drive n a packet device, which gets 0xA1 instead of 0xEC.
    // For 0xA5 the high half is 1010, so bits 5 and 7 are set and drives 1 and 3 get 0xA1. The low
    // half does not change the command: 0x01 and 0x0F give the same row.
    const Case cases[] = {
        {0x01, {0xEC, 0xEC, 0xEC, 0xEC}}, {0x0F, {0xEC, 0xEC, 0xEC, 0xEC}}, {0xF0, {0xA1, 0xA1, 0xA1, 0xA1}},
        {0xA5, {0xEC, 0xA1, 0xEC, 0xA1}}, {0x10, {0xA1, 0xEC, 0xEC, 0xEC}}, {0x80, {0xEC, 0xEC, 0xEC, 0xA1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.map));
        FakeDisks disks;
        for (int drive = 0; drive < 16; ++drive)
            disks.devices[PhysicalDrive(drive)] = IdentifyDrive(IdentifyBlock("S"), c.map);
        DriveTexts texts = {};
        kestrune::ReadPhysicalDriveInNTWithAdminRights(texts);

        ExpectOpens(disks, 0, "PhysicalDrive", kReadWrite, kShareReadWrite);
        const std::vector<ControlRequest> versions = disks.RequestsWith(SMART_GET_VERSION);
        const std::vector<ControlRequest> identifies = disks.RequestsWith(SMART_RCV_DRIVE_DATA);
        ASSERT_EQ(16u, versions.size());
        ASSERT_EQ(16u, identifies.size());
        for (int drive = 0; drive < 16; ++drive) {
            SCOPED_TRACE(drive);
            // The literal holds the constant itself to its value, which the filter by
            // SMART_GET_VERSION above cannot do.
            EXPECT_EQ(0x74080u, versions[drive].code);
            EXPECT_EQ(0u, versions[drive].inputBytes);
            EXPECT_EQ(24u, versions[drive].outputBytes);
            const ControlRequest& identify = identifies[drive];
            EXPECT_EQ(PhysicalDrive(drive), identify.path);
            EXPECT_EQ(0x7C088u, identify.code);
            // The request block is 33 bytes with its one-byte buffer member, and this route sends
            // it without that byte. The answer is a 16-byte header and a 512-byte sector, 528 in
            // all.
            EXPECT_EQ(32u, identify.inputBytes);
            EXPECT_EQ(528u, identify.outputBytes);
            EXPECT_FALSE(identify.sameBuffer);
            const std::uint8_t command = drive < 4 ? c.commands[drive] : 0xEC;
            // Bit 4 of the drive/head register selects the second drive of a pair, hence 0xB0 for
            // odd numbers.
            const std::uint8_t driveHead = drive % 2 == 0 ? 0xA0 : 0xB0;
            // The block starts with the buffer size in little-endian order: 512 is 0x0200, so byte
            // 1 holds 2. The drive registers start at byte 4, which puts the sector count at 5,
            // drive/head at 9 and the command at 10. The drive number follows at 12.
            EXPECT_EQ(
                WithBytes(32,
                          {{1, 0x02}, {5, 1}, {9, driveHead}, {10, command}, {12, static_cast<std::uint8_t>(drive)}}),
                identify.input);
        }
        ExpectCleanUse(disks);
    }
}

// Each even drive that answers overwrites the one before, so drive 2 replaces drive 0. Odd drives
// are asked as well, but their texts are not taken. Every even drive from 4 to 10 fails at a
// different step and must leave the texts of drive 2 alone.
TEST(AdminRightsReader, TakesTheLastEvenDriveThatAnswers) {
    FakeDisks disks;
    disks.devices[PhysicalDrive(0)] = IdentifyDrive(IdentifyBlock("DRIVE-ZERO", "Model Zero"));
    disks.devices[PhysicalDrive(1)] = IdentifyDrive(IdentifyBlock("DRIVE-ONE", "Model One"));
    disks.devices[PhysicalDrive(2)] = IdentifyDrive(IdentifyBlock("DRIVE-TWO", "Model Two"));
    disks.devices[PhysicalDrive(3)] = IdentifyDrive(IdentifyBlock("DRIVE-THREE", "Model Three"));
    // Drive 4: no device in the map; drive 6: IDENTIFY fails; drive 8 opens
    // only without write access.
    disks.devices[PhysicalDrive(4)] = IdentifyDrive(IdentifyBlock("DRIVE-FOUR"), 0x00);
    disks.devices[PhysicalDrive(6)] = IdentifyDrive(IdentifyBlock("DRIVE-SIX"));
    disks.devices[PhysicalDrive(6)].answers[SMART_RCV_DRIVE_DATA].succeeds = false;
    disks.devices[PhysicalDrive(8)] = IdentifyDrive(IdentifyBlock("DRIVE-EIGHT"));
    // Without granted access the read-write open fails, so neither request reaches this drive.
    disks.devices[PhysicalDrive(8)].grantedAccess = 0;
    // Drive 10: the version request fails.
    disks.devices[PhysicalDrive(10)] = IdentifyDrive(IdentifyBlock("DRIVE-TEN"));
    disks.devices[PhysicalDrive(10)].answers[SMART_GET_VERSION].succeeds = false;

    DriveTexts texts = {};
    CapturedStdout output;
    kestrune::ReadPhysicalDriveInNTWithAdminRights(texts);
    // This reader prints nothing itself; the line that announces it comes from GetHardwareInfo.
    EXPECT_EQ("", output.Text());
    EXPECT_STREQ("DRIVE-TWO", texts.serial);
    EXPECT_STREQ("Model Two", texts.model);
    // IDENTIFY went to drives 0 to 3 and 6 only.
    std::vector<std::string> identified;
    for (const ControlRequest& request : disks.RequestsWith(SMART_RCV_DRIVE_DATA)) identified.push_back(request.path);
    EXPECT_EQ((std::vector<std::string>{PhysicalDrive(0), PhysicalDrive(1), PhysicalDrive(2), PhysicalDrive(3),
                                        PhysicalDrive(6)}),
              identified);
    ExpectCleanUse(disks);
}

TEST(AdminRightsReader, AnEvenDriveWithAnEmptySerialEmptiesTheBuffer) {
    FakeDisks disks;
    disks.devices[PhysicalDrive(0)] = IdentifyDrive(IdentifyBlock("DRIVE-ZERO"));
    // A serial of twenty NULs still counts as an answer. It replaces DRIVE-ZERO with an empty text
    // instead of being passed over.
    disks.devices[PhysicalDrive(2)] = IdentifyDrive(IdentifyBlock(std::string(20, '\0'), "Blank Model"));
    DriveTexts texts = {};
    kestrune::ReadPhysicalDriveInNTWithAdminRights(texts);
    EXPECT_STREQ("", texts.serial);
    ExpectCleanUse(disks);
}

TEST(AdminRightsReader, LeavesTheBufferAsItWasWhenNoDriveAnswers) {
    FakeDisks disks;
    disks.devices[PhysicalDrive(1)] = IdentifyDrive(IdentifyBlock("ODD"));
    DriveTexts texts = {};
    // The reader writes only when a drive counts, so a caller has to fill the texts before the
    // call to know what it gets.
    std::strcpy(texts.serial, "BEFORE");
    std::strcpy(texts.model, "BEFORE MODEL");
    kestrune::ReadPhysicalDriveInNTWithAdminRights(texts);
    EXPECT_STREQ("BEFORE", texts.serial);
    EXPECT_STREQ("BEFORE MODEL", texts.model);
    ExpectCleanUse(disks);
}

namespace {

// A controller whose two targets answer in turn.
FakeDevice ScsiDevice(const DeviceAnswer& target0, const DeviceAnswer& target1) {
    FakeDevice device;
    // The answers are given out by order of request, not by the target number in it. This fits
    // only because the reader asks target 0 before target 1, which the next test checks.
    device.turns[IOCTL_SCSI_MINIPORT] = {target0, target1};
    return device;
}

DeviceAnswer ScsiTarget(const std::string& serial, const std::string& model = "Scsi Model") {
    DeviceAnswer answer;
    answer.bytes = ScsiAnswer(IdentifyBlock(serial, model));
    return answer;
}

DeviceAnswer Failing() {
    DeviceAnswer answer;
    answer.succeeds = false;
    // ERROR_NOT_SUPPORTED is 50, the number that the zero-rights reader is expected to print for a
    // failed query.
    answer.error = ERROR_NOT_SUPPORTED;
    return answer;
}

}  // namespace

TEST(ScsiBackDoorReader, SendsTheMiniportIdentifyToBothTargetsOfEachController) {
    FakeDisks disks;
    for (int controller = 0; controller < 16; ++controller)
        disks.devices[ScsiController(controller)] = ScsiDevice(ScsiTarget("T0"), ScsiTarget("T1"));
    DriveTexts texts = {};
    CapturedStdout output;
    kestrune::ReadDriveInNTUsingScsiBackDoor(texts);
    EXPECT_EQ("", output.Text());

    ExpectOpens(disks, 0, "Scsi", kReadWrite, kShareReadWrite);
    // Sixteen controllers with two targets each. Request i belongs to controller i / 2 and target
    // i % 2, so request 5 is target 1 of controller 2.
    ASSERT_EQ(32u, disks.requests.size());
    for (std::size_t i = 0; i < disks.requests.size(); ++i) {
        const ControlRequest& request = disks.requests[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(ScsiController(static_cast<int>(i / 2)), request.path);
        EXPECT_EQ(0x4D008u, request.code);
        // A 28-byte miniport header and the 32-byte drive command make 60. The answer needs the
        // header, 17 bytes of output block and a 512-byte sector, 557 in all.
        EXPECT_EQ(60u, request.inputBytes);
        EXPECT_EQ(557u, request.outputBytes);
        EXPECT_TRUE(request.sameBuffer);
        // The header holds its own length, 28, at byte 0. From byte 12 come the timeout 0x2710
        // (10000), the control code 0x001B0501 and, at 24, the length 0x0211, which is 529 = 17 +
        // 512. The drive command starts at byte 28, so its command byte 10 lands at 38 and its
        // drive number 12 at 40.
        Bytes expected = WithBytes(60, {{0, 28},
                                        {12, 0x10},
                                        {13, 0x27},
                                        {16, 0x01},
                                        {17, 0x05},
                                        {18, 0x1B},
                                        {24, 0x11},
                                        {25, 0x02},
                                        {38, 0xEC},
                                        {40, static_cast<std::uint8_t>(i % 2)}});
        // The signature field is eight bytes wide and has no room for a terminator, so the NUL of
        // the literal is left out.
        std::memcpy(&expected[4], "SCSIDISK", 8);
        EXPECT_EQ(expected, request.input);
    }
    ExpectCleanUse(disks);
}

// A later controller replaces an earlier one only if its target 0 answers with a model. ONE-ZERO
// has the one-character model "M" and is ignored, so ZERO-ZERO stays. With a NUL followed by "M"
// the check passes, yet the model reads as empty because its text ends at the first character.
TEST(ScsiBackDoorReader, TakesTargetZeroOfTheLastControllerThatAnswersWithAModel) {
    struct Case {
        const char* what;
        // Controller numbers with their devices; a number that is not listed has no device in the
        // fake.
        std::vector<std::pair<int, FakeDevice>> controllers;
        const char* serial;
        const char* model;
    };
    // A model of one character leaves byte 54, its second one, zero.
    const Case cases[] = {
        {"target 1 never counts", {{0, ScsiDevice(Failing(), ScsiTarget("ZERO-ONE"))}}, "", ""},
        {"target 0",
         {{0, ScsiDevice(ScsiTarget("ZERO-ZERO", "Model 00"), ScsiTarget("ZERO-ONE"))}},
         "ZERO-ZERO",
         "Model 00"},
        {"the last controller",
         {{0, ScsiDevice(ScsiTarget("ZERO-ZERO"), Failing())}, {3, ScsiDevice(ScsiTarget("THREE-ZERO"), Failing())}},
         "THREE-ZERO",
         "Scsi Model"},
        {"no model, no answer",
         {{0, ScsiDevice(ScsiTarget("ZERO-ZERO"), Failing())}, {1, ScsiDevice(ScsiTarget("ONE-ZERO", "M"), Failing())}},
         "ZERO-ZERO",
         "Scsi Model"},
        {"a model's second character is enough",
         {{0, ScsiDevice(ScsiTarget("ZERO-ZERO", std::string("\0M", 2)), Failing())}},
         "ZERO-ZERO",
         ""},
        {"a failed request", {{0, ScsiDevice(Failing(), Failing())}}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDisks disks;
        for (const auto& controller : c.controllers)
            disks.devices[ScsiController(controller.first)] = controller.second;
        DriveTexts texts = {};
        kestrune::ReadDriveInNTUsingScsiBackDoor(texts);
        EXPECT_STREQ(c.serial, texts.serial);
        EXPECT_STREQ(c.model, texts.model);
        ExpectCleanUse(disks);
    }
}

namespace {

// The text expected for one drive's descriptor. Fields go in as the reader decodes them, trimmed
// and with the serial's pairs swapped, not as the drive stores them.
std::string DescriptorLines(int drive, const char* vendor, const char* product, const char* revision,
                            const char* serial) {
    return "\n**** STORAGE_DEVICE_DESCRIPTOR for drive " + std::to_string(drive) + " ****\nVendor Id = [" + vendor +
           "]\nProduct Id = [" + product + "]\nProduct Revision = [" + revision + "]\nSerial Number = [" + serial +
           "]\n";
}

}  // namespace

// Covers decoding, printing and choice together. The serial is stored with its characters swapped
// in pairs, so R5A3W8XS reads 5R3A8WSX. Drive 1 stores hex: 4b696e67 is King, with no swap for the
// vendor. Its serial is six blanks, then 4a51, which swaps to QJ, and a last 31 that has no
// partner and is dropped; the blanks are trimmed.
TEST(ZeroRightsReader, PrintsWhatEachDriveDescribesAndTakesTheFirstSerialThatPasses) {
    FakeDisks disks;
    disks.devices[PhysicalDrive(0)] = DescriptorDrive(DescriptorAnswer("  ATA  ", "ST3160815AS", "3.AAD", "R5A3W8XS"));
    disks.devices[PhysicalDrive(0)].answers[IOCTL_DISK_GET_DRIVE_GEOMETRY_EX].bytes =
        GeometryAnswer(FixedMedia, 160041885696);
    // Drive 1: hex texts, a removable disk; its serial passes too but comes second.
    disks.devices[PhysicalDrive(1)] = DescriptorDrive(DescriptorAnswer("4b696e67", nullptr, "", "2020202020204a5131"));
    disks.devices[PhysicalDrive(1)].answers[IOCTL_DISK_GET_DRIVE_GEOMETRY_EX].bytes =
        GeometryAnswer(RemovableMedia, -1);
    // Drive 2: the property query fails.
    disks.devices[PhysicalDrive(2)].answers[IOCTL_DISK_GET_DRIVE_GEOMETRY_EX].bytes = GeometryAnswer(FixedMedia, 1);
    disks.devices[PhysicalDrive(2)].answers[IOCTL_STORAGE_QUERY_PROPERTY] = Failing();
    // Drive 5: the geometry request fails; drive 7: opens only with full access.
    disks.devices[PhysicalDrive(5)] = DescriptorDrive(DescriptorAnswer(nullptr, nullptr, nullptr, nullptr));
    disks.devices[PhysicalDrive(7)] = DescriptorDrive(DescriptorAnswer("V", "P", "R", "S"));
    // Denies read-write access to every drive, which proves that the reader asks for none. The
    // settings for drive 7 have to come after this loop, or it would undo them.
    for (auto& device : disks.devices) device.second.grantedAccess = 0;
    disks.devices[PhysicalDrive(7)].grantedAccess = kReadWrite;
    disks.devices[PhysicalDrive(7)].requiredShare = kReadWrite;

    DriveTexts texts = {};
    CapturedStdout output;
    kestrune::ReadPhysicalDriveInNTWithZeroRights(texts);
    // Drive 2 shows only its error line, as its geometry is not asked for after the failed query.
    // Drive 5 prints empty fields and no geometry. Drive 7 prints nothing, because it cannot be
    // opened. The size of -1 shows that it is printed as a signed number.
    EXPECT_EQ(DescriptorLines(0, "ATA", "ST3160815AS", "3.AAD", "5R3A8WSX") +
                  "\n**** DISK_GEOMETRY_EX for drive 0 ****\nDisk is fixed\nDiskSize = 160041885696\n" +
                  DescriptorLines(1, "King", "", "", "QJ") +
                  "\n**** DISK_GEOMETRY_EX for drive 1 ****\nDisk is NOT fixed\nDiskSize = -1\n"
                  "\nDeviceIOControl IOCTL_STORAGE_QUERY_PROPERTY error = 50\n" +
                  DescriptorLines(5, "", "", "", ""),
              output.Text());
    // Drive 1's QJ would pass as well, but the first serial taken is kept. This is the reverse of
    // the admin reader, where the last one wins.
    EXPECT_STREQ("5R3A8WSX", texts.serial);
    EXPECT_STREQ("ST3160815AS", texts.model);

    ExpectOpens(disks, 0, "PhysicalDrive", 0, kShareReadWrite);
    const std::vector<ControlRequest> queries = disks.RequestsWith(IOCTL_STORAGE_QUERY_PROPERTY);
    // From drives 0, 1, 2 and 5, the ones that open.
    ASSERT_EQ(4u, queries.size());
    for (const ControlRequest& query : queries) {
        EXPECT_EQ(0x2D1400u, query.code);
        // Twelve zero bytes are a complete query: 0 is both the device property and the standard
        // query type.
        EXPECT_EQ(Bytes(12, 0), query.input);
        EXPECT_EQ(10000u, query.outputBytes);
    }
    const std::vector<ControlRequest> geometries = disks.RequestsWith(IOCTL_DISK_GET_DRIVE_GEOMETRY_EX);
    ASSERT_EQ(3u, geometries.size());  // not after the failed query
    for (const ControlRequest& geometry : geometries) {
        EXPECT_EQ(0x700A0u, geometry.code);
        EXPECT_EQ(0u, geometry.inputBytes);
        EXPECT_EQ(10000u, geometry.outputBytes);
    }
    ExpectCleanUse(disks);
}

TEST(ZeroRightsReader, TakesASerialThatStartsOrHasItsTwentiethCharacterAlphanumeric) {
    struct Case {
        const char* field;   // as the descriptor holds it (pair-swapped)
        const char* serial;  // as decoded
        bool taken;
    };
    // A serial passes if character 1 or character 20 is a letter or digit. The swap moves the X of
    // the fifth row from place 19 to place 20, where it counts, and that of the sixth from 20 to
    // 19, where it does not. The @ stands just before A in ASCII and so checks the edge of the
    // letters.
    const Case cases[] = {
        {"A-", "-A", false},
        {"-A", "A-", true},
        {"-Z", "Z-", true},
        {"-@", "@-", false},
        {"------------------X-", "-------------------X", true},  // the 20th
        {"-------------------X", "------------------X-", false},
        {"--------------------X-", "---------------------X", false},  // the 22nd
        {"--------------------", "--------------------", false},
        {"  ", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        FakeDisks disks;
        disks.devices[PhysicalDrive(0)] = DescriptorDrive(DescriptorAnswer("V", "First", "R", c.field));
        // The fallback: LATER- reads ALET-R and starts with a letter, so it is taken whenever
        // drive 0's serial is not.
        disks.devices[PhysicalDrive(3)] = DescriptorDrive(DescriptorAnswer("V", "Later", "R", "LATER-"));
        for (auto& device : disks.devices) device.second.grantedAccess = 0;
        DriveTexts texts = {};
        CapturedStdout output;
        kestrune::ReadPhysicalDriveInNTWithZeroRights(texts);
        // Both drives are printed either way; the check decides only which texts are kept.
        EXPECT_EQ(DescriptorLines(0, "V", "First", "R", c.serial) + DescriptorLines(3, "V", "Later", "R", "ALET-R"),
                  output.Text());
        EXPECT_STREQ(c.taken ? c.serial : "ALET-R", texts.serial);
        // The model comes from the same drive as the serial, so the two must not be mixed across
        // drives.
        EXPECT_STREQ(c.taken ? "First" : "Later", texts.model);
        ExpectCleanUse(disks);
    }
}

TEST(ZeroRightsReader, ReadsOnlyTheBytesTheDriverReturned) {
    struct Case {
        const char* what;
        // May be larger than the reader's 10000-byte buffer; the reader then has to stay within
        // the buffer.
        long returned;  // bytes the driver reports
        const char* lines;
    };
    const Bytes descriptor = DescriptorAnswer("VEND", "PROD", "REV", "SERIAL");  // texts from byte 40
    const Case cases[] = {
        {"all of it", static_cast<long>(descriptor.size()), "[VEND] [PROD] [REV] [ESIRLA]"},
        {"the header alone", 40, "[] [] [] []"},
        {"up into the product", 48, "[VEND] [PRO] [] []"},
        {"nothing", 0, "[] [] [] []"},
        {"more than the buffer", 20000, "[VEND] [PROD] [REV] [ESIRLA]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDisks disks;
        disks.devices[PhysicalDrive(0)] = DescriptorDrive(descriptor);
        // Changes the reported count and not the answer's bytes. With 48 reported, VEND and its
        // NUL take bytes 40 to 44 and PROD starts at 45, so only P, R and O count and every later
        // field is empty.
        disks.devices[PhysicalDrive(0)].answers[IOCTL_STORAGE_QUERY_PROPERTY].returned = c.returned;
        DriveTexts texts = {};
        CapturedStdout output;
        kestrune::ReadPhysicalDriveInNTWithZeroRights(texts);
        const std::string text = output.Text();
        std::string fields;
        // Takes what stands between each label and the end of its line, brackets included, and
        // joins the four with blanks to compare them in one string.
        for (const char* label : {"Vendor Id = ", "Product Id = ", "Product Revision = ", "Serial Number = "}) {
            const std::size_t at = text.find(label) + std::strlen(label);
            fields += (fields.empty() ? "" : " ") + text.substr(at, text.find('\n', at) - at);
        }
        EXPECT_EQ(c.lines, fields);
        ExpectCleanUse(disks);
    }
}

TEST(ZeroRightsReader, CutsLongFieldsAtTheirBuffer) {
    FakeDisks disks;
    // The two long texts come to 4500 characters and fit the 10000-byte answer, so the cut at 999
    // characters comes from the field's own buffer. A serial of equal letters looks the same after
    // the pair swap.
    const std::string vendor(1500, 'V');
    const std::string serial(3000, 'S');
    disks.devices[PhysicalDrive(0)] = DescriptorDrive(DescriptorAnswer(vendor.c_str(), "P", "R", serial.c_str()));
    disks.devices[PhysicalDrive(0)].grantedAccess = 0;
    DriveTexts texts = {};
    CapturedStdout output;
    kestrune::ReadPhysicalDriveInNTWithZeroRights(texts);
    EXPECT_EQ(DescriptorLines(0, std::string(999, 'V').c_str(), "P", "R", std::string(999, 'S').c_str()),
              output.Text());
    EXPECT_EQ(std::string(999, 'S'), texts.serial);
    ExpectCleanUse(disks);
}

TEST(SmartReader, SendsTheBareIdentifyCommandInOneBufferAndTakesEvenDrives) {
    FakeDisks disks;
    for (int drive = 0; drive < 16; ++drive) {
        FakeDevice& device = disks.devices[PhysicalDrive(drive)];
        // The device map is 0x00, which makes the admin reader skip a drive. This reader asks all
        // the same, so it needs the version request to succeed but does not go by the map.
        device = IdentifyDrive(IdentifyBlock("SMART-" + std::to_string(drive), "Smart Model"), 0x00);
        device.requiredShare = kShareAll;
    }
    // The version request fails on drive 14: it is skipped.
    disks.devices[PhysicalDrive(14)].answers[SMART_GET_VERSION].succeeds = false;
    // Drive 15 is odd, so its failure changes no text; its request is still sent and counted
    // below.
    disks.devices[PhysicalDrive(15)].answers[SMART_RCV_DRIVE_DATA].succeeds = false;
    DriveTexts texts = {};
    CapturedStdout output;
    kestrune::ReadPhysicalDriveInNTUsingSmart(texts);
    EXPECT_EQ("", output.Text());
    // Drive 14 is skipped, which leaves 12 as the last even drive that answers.
    EXPECT_STREQ("SMART-12", texts.serial);
    EXPECT_STREQ("Smart Model", texts.model);

    ExpectOpens(disks, 0, "PhysicalDrive", kReadWrite, kShareAll);
    const std::vector<ControlRequest> versions = disks.RequestsWith(SMART_GET_VERSION);
    ASSERT_EQ(16u, versions.size());
    for (const ControlRequest& version : versions) EXPECT_EQ(24u, version.outputBytes);
    const std::vector<ControlRequest> identifies = disks.RequestsWith(SMART_RCV_DRIVE_DATA);
    // All drives but 14, whose failed version request ends its turn before IDENTIFY.
    ASSERT_EQ(15u, identifies.size());
    for (const ControlRequest& identify : identifies) {
        SCOPED_TRACE(identify.path);
        EXPECT_NE(PhysicalDrive(14), identify.path);
        EXPECT_EQ(33u, identify.inputBytes);
        EXPECT_EQ(545u, identify.outputBytes);
        EXPECT_TRUE(identify.sameBuffer);
        // Only the command byte is set. Unlike on the admin route, the buffer size, the drive/head
        // register and the drive number stay zero, and the input has its full 33 bytes.
        EXPECT_EQ(WithBytes(33, {{10, 0xEC}}), identify.input);
    }
    ExpectCleanUse(disks);
}

namespace {

// GetHardwareInfo prints one of these before each reader it tries, so the lines in the output show
// how far the search went.
const char kAdminLine[] = "\nTrying to read the drive IDs using physical access with admin rights\n";
const char kScsiLine[] = "\nTrying to read the drive IDs using the SCSI back door\n";
const char kZeroRightsLine[] = "\nTrying to read the drive IDs using physical access with zero rights\n";
const char kSmartLine[] = "\nTrying to read the drive IDs using Smart\n";

// The closing part of the output, printed whether or not a serial was found.
std::string Summary(const std::string& serial, const std::string& model, const std::string& id) {
    return "\nHard Drive Serial Number__________: " + serial + "\n\nHard Drive Model Number___________: " + model +
           "\n\nComputer ID_______________________: " + id + "\n";
}

struct Outcome {
    int result;
    std::string id;
    std::string serial;
    std::string printed;
};

Outcome RunGetHardwareInfo() {
    Outcome outcome;
    // Old contents show whether the call sets both strings: without drives they have to become the
    // default id and an empty serial.
    outcome.id = "old id";
    outcome.serial = "old serial";
    CapturedStdout output;
    outcome.result = GetHardwareInfo(outcome.id, outcome.serial);
    // Ends the capture, so anything printed later, such as a test failure, reaches the real output
    // again.
    outcome.printed = output.Text();
    return outcome;
}

}  // namespace

TEST(HardwareInfo, WithoutReadableDrivesTriesEveryReaderAndGivesTheDefaultId) {
    FakeDisks disks;
    const Outcome outcome = RunGetHardwareInfo();
    EXPECT_EQ(0, outcome.result);
    EXPECT_EQ("600000000", outcome.id);
    EXPECT_EQ("", outcome.serial);
    EXPECT_EQ(std::string(kAdminLine) + kScsiLine + kZeroRightsLine + kSmartLine + Summary("", "", "600000000"),
              outcome.printed);
    // Four readers with 16 paths each. The offsets 0, 16, 32 and 48 below fix the order in which
    // they run.
    ASSERT_EQ(64u, disks.opens.size());
    ExpectOpens(disks, 0, "PhysicalDrive", kReadWrite, kShareReadWrite);
    ExpectOpens(disks, 16, "Scsi", kReadWrite, kShareReadWrite);
    ExpectOpens(disks, 32, "PhysicalDrive", 0, kShareReadWrite);
    ExpectOpens(disks, 48, "PhysicalDrive", kReadWrite, kShareAll);
    ExpectCleanUse(disks);
}

TEST(HardwareInfo, StopsAtTheFirstReaderThatYieldsASerial) {
    struct Case {
        const char* what;
        FakeDevice drive0;
        std::string printed;  // before the summary
        // Shows where the search stopped, at 16 opens for each reader: 16 is the first, 48 the
        // third and 64 the last.
        std::size_t opens;
        const char* serial;
        const char* model;
        const char* id;
    };
    FakeDevice admin = IdentifyDrive(IdentifyBlock("WD-WCAV123", "WDC WD800JB"));
    // Twenty blanks come back as a single blank. That is not empty, so it counts as a serial and
    // ends the search, unlike the twenty NULs in the test below.
    FakeDevice blanks = IdentifyDrive(IdentifyBlock(std::string(20, ' '), "Blank"));
    FakeDevice high = IdentifyDrive(IdentifyBlock("\x80IBM-55", "High"));
    FakeDevice descriptor = DescriptorDrive(DescriptorAnswer("ATA", "Maxtor 6Y080L0", "YAR4", "Y2R0X0E8"));
    // Refuses the read-write opens of the first reader, so that the search gets as far as the
    // zero-rights route.
    descriptor.grantedAccess = 0;
    // Only the SMART route shares for deletion: the other routes cannot open it.
    FakeDevice smart = IdentifyDrive(IdentifyBlock("IBM-7X", "IBM Model"), 0x00);
    smart.requiredShare = kShareAll;
    const Case cases[] = {
        {"admin rights", admin, kAdminLine, 16, "WD-WCAV123", "WDC WD800JB", "600131123"},
        {"twenty blanks", blanks, kAdminLine, 16, " ", "Blank", "600000000"},
        {"a first byte of 0x80", high, kAdminLine, 16, "\x80IBM-55", "High", "300000000"},
        {"zero rights", descriptor,
         std::string(kAdminLine) + kScsiLine + kZeroRightsLine +
             DescriptorLines(0, "ATA", "Maxtor 6Y080L0", "YAR4", "2Y0R0X8E"),
         48, "2Y0R0X8E", "Maxtor 6Y080L0", "654273394"},
        {"smart", smart, std::string(kAdminLine) + kScsiLine + kZeroRightsLine + kSmartLine, 64, "IBM-7X", "IBM Model",
         "300193303"},
    };
    // Each case gets its own FakeDisks, so opens and handles counted for one cannot carry over
    // into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDisks disks;
        disks.devices[PhysicalDrive(0)] = c.drive0;
        const Outcome outcome = RunGetHardwareInfo();
        EXPECT_EQ(0, outcome.result);
        EXPECT_EQ(c.id, outcome.id);
        EXPECT_EQ(c.serial, outcome.serial);
        EXPECT_EQ(c.printed + Summary(c.serial, c.model, c.id), outcome.printed);
        EXPECT_EQ(c.opens, disks.opens.size());
        ExpectCleanUse(disks);
    }
}

// The admin reader finds a model here but an empty serial. The search does not count that as a
// result, and the summary leaves out the model.
TEST(HardwareInfo, PrintsNoModelWhenTheSerialTakenIsEmpty) {
    FakeDisks disks;
    disks.devices[PhysicalDrive(0)] = IdentifyDrive(IdentifyBlock(std::string(20, '\0'), "Nameless Model"));
    const Outcome outcome = RunGetHardwareInfo();
    EXPECT_EQ("", outcome.serial);
    EXPECT_EQ("600000000", outcome.id);
    const std::string summary = Summary("", "", "600000000");
    // Compares only the end of the output, since the lines of the readers tried come before it.
    // Output shorter than the summary makes the start position wrap round, and substr then throws
    // and fails the test.
    EXPECT_EQ(summary, outcome.printed.substr(outcome.printed.size() - summary.size()));
    ExpectCleanUse(disks);
}
