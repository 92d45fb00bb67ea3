/*
 * Asks Windows for the serial and model text of disks through device control requests and turns
 * the serial into the computer ID. GetHardDriveIdentity runs the routes in turn on one shared
 * DriveTexts, whose first serial byte tells whether a route has found anything, so the caller has
 * to zero it beforehand. Each route opens its devices by index, sends requests through Control and
 * moves on when one fails, returning no error. The three IDENTIFY routes pass their 512-byte block
 * to TakeIdentifyAnswer, where a later drive overrides an earlier one; the descriptor route has
 * its own check and keeps a serial that is already there.
 */
#include "drive_readers.h"

#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "../frame/unique_any.h"
#include "computer_id.h"

namespace kestrune {

namespace {

// The miniport's IDENTIFY control code, carried in SRB_IO_CONTROL; the
// toolchain's headers do not define it.
constexpr ULONG kScsiMiniportIdentify = 0x1B0501;
constexpr int kIndexCount = 16;
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

// SENDCMDINPARAMS without its one-byte data array, and SENDCMDOUTPARAMS
// with the 512-byte IDENTIFY block in place of it.
constexpr DWORD kCommandBytes = sizeof(SENDCMDINPARAMS) - 1;
// The one-byte array is counted in the structure's size, hence the subtraction: 17 - 1 + 512 =
// 528.
constexpr DWORD kIdentifyAnswerBytes = sizeof(SENDCMDOUTPARAMS) - 1 + kIdentifyBlockBytes;
// These sizes hold only with byte packing. Padding would shift the command and the answer within
// the raw buffers below, so the build stops instead.
static_assert(sizeof(SENDCMDINPARAMS) == 33 && kCommandBytes == 32, "packed as the platform declares it");
static_assert(kIdentifyAnswerBytes == 528 && offsetof(SENDCMDOUTPARAMS, bBuffer) == 16, "packed as declared");
static_assert(sizeof(GETVERSIONINPARAMS) == 24 && sizeof(SRB_IO_CONTROL) == 28, "sizes as declared");
static_assert(sizeof(STORAGE_PROPERTY_QUERY) == 12, "size as declared");
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset) == 24, "layout as declared");
static_assert(offsetof(DISK_GEOMETRY_EX, DiskSize) == 24, "layout as declared");

// The SCSI route's buffer: the SRB_IO_CONTROL header, then the command, or
// the answer with its IDENTIFY block.
constexpr DWORD kScsiRequestBytes = sizeof(SRB_IO_CONTROL) + kCommandBytes;
// 28 + 17 + 512 = 557. SENDCMDOUTPARAMS is counted whole here, with its one-byte array, so the
// buffer is one byte longer than header, answer and block need.
constexpr DWORD kScsiBufferBytes = sizeof(SRB_IO_CONTROL) + sizeof(SENDCMDOUTPARAMS) + kIdentifyBlockBytes;
static_assert(kScsiRequestBytes == 60 && kScsiBufferBytes == 557, "sizes as the miniport expects them");
// The SMART route sends the whole SENDCMDINPARAMS and takes the answer in the
// same buffer.
constexpr DWORD kSmartBufferBytes = sizeof(SENDCMDINPARAMS) + kIdentifyBlockBytes;
// 33 + 512 = 545 leaves room for the answer, whose block starts at byte 16 and ends at byte 528.
static_assert(kSmartBufferBytes == 545, "size as the driver expects it");
// The descriptor and geometry answers.
constexpr DWORD kDescriptorBufferBytes = 10000;

// Opens a device by its path format and index; an invalid handle when it
// cannot be opened.
UniqueFileHandle OpenDevice(const char* format, int index, DWORD access, DWORD share) {
    char path[256] = {};
    std::snprintf(path, sizeof path, format, index);
    return UniqueFileHandle(sys::CreateFileA(path, access, share, nullptr, OPEN_EXISTING, 0, nullptr));
}

// Sends one synchronous request and returns whether it succeeded. Nothing runs after the system
// call, so a caller can still read GetLastError.
bool Control(const UniqueFileHandle& device, DWORD code, void* input, DWORD inputBytes, void* output, DWORD outputBytes,
             DWORD* returned = nullptr) {
    // DeviceIoControl needs somewhere to store the byte count when no OVERLAPPED is given, so
    // callers that don't want the count get this variable.
    DWORD ignored = 0;
    return sys::DeviceIoControl(device.get(), code, input, inputBytes, output, outputBytes,
                                returned != nullptr ? returned : &ignored, nullptr) != FALSE;
}

// The take rule of the IDENTIFY routes: an even-numbered drive's serial
// replaces what was there, also when it is empty.
void TakeIdentifyAnswer(const std::uint8_t* block, int driveNumber, DriveTexts& texts) {
    // Extraction fills its buffer before it reports whether the drive number is even, so it works
    // on a local copy and an odd drive leaves `texts` untouched.
    char serial[kDriveTextBytes];
    if (!ExtractIdentifySerial(block, driveNumber, serial)) return;
    // Copies the whole zero-filled buffer, not just the string, so nothing of a longer earlier
    // serial remains behind the new one.
    std::memcpy(texts.serial, serial, sizeof serial);
    std::memset(texts.model, 0, sizeof texts.model);
    IdentifyWordsToText(block, kIdentifyModelFirstWord, kIdentifyModelLastWord, texts.model, sizeof texts.model);
}

// Fills the buffer with `text` up to its NUL, zero-filling the rest.
void ReplaceText(char (&buffer)[kDriveTextBytes], const char* text) {
    std::memset(buffer, 0, sizeof buffer);
    // The last byte is left to the memset above, because strncpy writes no NUL when the text fills
    // its count.
    std::strncpy(buffer, text, sizeof buffer - 1);
}

// Copies the bytes, so `bytes` needs no alignment. The value stays signed: an offset field of
// 0xFFFFFFFF reads as -1, which DescriptorFieldToText treats as absent.
std::int32_t ReadInt32(const std::uint8_t* bytes) {
    std::int32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

}  // namespace

void ReadPhysicalDriveInNTWithAdminRights(DriveTexts& texts) {
    for (int drive = 0; drive < kIndexCount; ++drive) {
        const UniqueFileHandle device = OpenDevice("\\\\.\\PhysicalDrive%d", drive, kReadWrite, kShareReadWrite);
        if (!device) continue;

        // A failed request leaves the map zero, as for no device at all.
        GETVERSIONINPARAMS version = {};
        Control(device, SMART_GET_VERSION, nullptr, 0, &version, sizeof version);
        if (version.bIDEDeviceMap == 0) continue;

        SENDCMDINPARAMS command = {};
        command.cBufferSize = kIdentifyBlockBytes;
        command.irDriveRegs.bSectorCountReg = 1;
        // The shift binds tighter than the OR: even drives give 0xA0, odd ones 0xB0.
        command.irDriveRegs.bDriveHeadReg = static_cast<BYTE>(0xA0 | (drive & 1) << 4);
        // The map's high nibble marks the ATAPI devices of indexes 0 to 3.
        const bool atapi = (static_cast<std::uint8_t>(version.bIDEDeviceMap >> drive) & 0x10) != 0;
        // Example: a map of 0x40 shifted right by drive 2 gives 0x10, so that drive gets the ATAPI
        // command. From drive 4 on, the shifted byte is at most 0x0F and ID_CMD is always sent.
        command.irDriveRegs.bCommandReg = atapi ? ATAPI_ID_CMD : ID_CMD;
        command.bDriveNumber = static_cast<BYTE>(drive);
        std::uint8_t answer[kIdentifyAnswerBytes] = {};
        if (!Control(device, SMART_RCV_DRIVE_DATA, &command, kCommandBytes, answer, sizeof answer)) continue;
        TakeIdentifyAnswer(answer + offsetof(SENDCMDOUTPARAMS, bBuffer), drive, texts);
    }
}

void ReadDriveInNTUsingScsiBackDoor(DriveTexts& texts) {
    constexpr std::size_t kCommandAt = sizeof(SRB_IO_CONTROL);
    // The block starts at 28 + 16 = 44 and ends at 556, within the 557-byte buffer.
    constexpr std::size_t kBlockAt = kCommandAt + offsetof(SENDCMDOUTPARAMS, bBuffer);
    for (int controller = 0; controller < kIndexCount; ++controller) {
        const UniqueFileHandle device = OpenDevice("\\\\.\\Scsi%d:", controller, kReadWrite, kShareReadWrite);
        if (!device) continue;

        for (int target = 0; target < 2; ++target) {
            // Built anew for each target, because the answer overwrites the request in the same
            // buffer.
            std::uint8_t buffer[kScsiBufferBytes] = {};
            SRB_IO_CONTROL header = {};
            header.HeaderLength = sizeof header;
            // The field's eight bytes take the eight letters without a NUL.
            std::memcpy(header.Signature, "SCSIDISK", sizeof header.Signature);
            header.Timeout = 10000;
            header.ControlCode = kScsiMiniportIdentify;
            // Counts the bytes after the header: 17 + 512 = 529, which with the header's 28 makes
            // up the whole buffer.
            header.Length = sizeof(SENDCMDOUTPARAMS) + kIdentifyBlockBytes;
            std::memcpy(buffer, &header, sizeof header);
            SENDCMDINPARAMS command = {};
            command.irDriveRegs.bCommandReg = ID_CMD;
            command.bDriveNumber = static_cast<BYTE>(target);
            std::memcpy(buffer + kCommandAt, &command, kCommandBytes);

            if (!Control(device, IOCTL_SCSI_MINIPORT, buffer, kScsiRequestBytes, buffer, sizeof buffer)) continue;
            // A target that is there reports a model number.
            const std::uint8_t* block = buffer + kBlockAt;
            // Byte 54 is the low-order half of word 27, thus the model's second character; the
            // first is in byte 55.
            if (block[54] == 0) continue;
            // The number's parity is that of the target: controller 3 gives 6 for target 0, which
            // is taken, and 7 for target 1, which is read but dropped.
            TakeIdentifyAnswer(block, 2 * controller + target, texts);
        }
    }
}

void ReadPhysicalDriveInNTWithZeroRights(DriveTexts& texts, const HardwareOutput& output) {
    for (int drive = 0; drive < kIndexCount; ++drive) {
        // Asks for no read or write access, which these two queries do not need, so this route can
        // work without administrator rights.
        const UniqueFileHandle device = OpenDevice("\\\\.\\PhysicalDrive%d", drive, 0, kShareReadWrite);
        if (!device) continue;

        STORAGE_PROPERTY_QUERY query = {};
        query.PropertyId = StorageDeviceProperty;
        query.QueryType = PropertyStandardQuery;
        alignas(8) std::uint8_t answer[kDescriptorBufferBytes] = {};
        DWORD returned = 0;
        if (!Control(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, answer, sizeof answer, &returned)) {
            // Read before anything is printed, since output calls may change the thread's last
            // error.
            const DWORD error = ::GetLastError();
            output.Print("\nDeviceIOControl IOCTL_STORAGE_QUERY_PROPERTY error = %d\n", static_cast<int>(error));
            continue;
        }

        // Only the bytes the driver returned hold its answer.
        const std::size_t answered = returned < sizeof answer ? returned : sizeof answer;
        char vendor[kDescriptorTextBytes];
        char product[kDescriptorTextBytes];
        char revision[kDescriptorTextBytes];
        char serial[kDescriptorTextBytes];
        // `at` is the place of an offset in the descriptor, not of the text itself. In a short
        // answer, an offset the driver did not write is still zero from the buffer's
        // initialisation and gives an empty text.
        const auto field = [&](std::size_t at, char* text, bool swapPairs) {
            DescriptorFieldToText(answer, answered, ReadInt32(answer + at), text, kDescriptorTextBytes, swapPairs);
        };
        field(offsetof(STORAGE_DEVICE_DESCRIPTOR, VendorIdOffset), vendor, false);
        field(offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset), product, false);
        field(offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductRevisionOffset), revision, false);
        // Only the serial is pair-swapped, after hex decoding: "3142" decodes to "1B" and becomes
        // "B1".
        field(offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset), serial, true);

        // Accepts a letter or digit as first or twentieth character. The length test has to come
        // first, because the bytes behind the NUL were never set.
        const bool looksLikeSerial =
            IsAsciiAlnum(static_cast<unsigned char>(serial[0])) ||
            (std::strlen(serial) >= 20 && IsAsciiAlnum(static_cast<unsigned char>(serial[19])));
        // The first accepted drive wins. The loop still goes on, so that the later drives are
        // printed too.
        if (texts.serial[0] == '\0' && looksLikeSerial) {
            ReplaceText(texts.serial, serial);
            ReplaceText(texts.model, product);
        }
        output.Print(
            "\n**** STORAGE_DEVICE_DESCRIPTOR for drive %d ****\nVendor Id = [%s]\nProduct Id = [%s]\n"
            "Product Revision = [%s]\nSerial Number = [%s]\n",
            drive, vendor, product, revision, serial);

        // Clears the descriptor, so that a short geometry answer is followed by zeros and not by
        // old bytes.
        std::memset(answer, 0, sizeof answer);
        // Skips only the geometry lines; a serial taken above stays.
        if (!Control(device, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, answer, sizeof answer)) continue;
        DISK_GEOMETRY_EX geometry;
        std::memcpy(&geometry, answer, sizeof geometry);
        output.Print("\n**** DISK_GEOMETRY_EX for drive %d ****\nDisk is%s fixed\nDiskSize = %" PRId64 "\n", drive,
                     geometry.Geometry.MediaType == FixedMedia ? "" : " NOT",
                     static_cast<std::int64_t>(geometry.DiskSize.QuadPart));
    }
}

void ReadPhysicalDriveInNTUsingSmart(DriveTexts& texts) {
    for (int drive = 0; drive < kIndexCount; ++drive) {
        const UniqueFileHandle device =
            OpenDevice("\\\\.\\PhysicalDrive%d", drive, kReadWrite, kShareReadWrite | FILE_SHARE_DELETE);
        if (!device) continue;

        GETVERSIONINPARAMS version = {};
        // Here a failed version request rules the drive out, while the device map is not looked
        // at.
        if (!Control(device, SMART_GET_VERSION, nullptr, 0, &version, sizeof version)) continue;

        std::uint8_t buffer[kSmartBufferBytes] = {};
        // Sets byte 4 + 6 = 10 of the request. All other fields stay zero, the drive number
        // included, as the opened path selects the drive.
        buffer[offsetof(SENDCMDINPARAMS, irDriveRegs) + offsetof(IDEREGS, bCommandReg)] = ID_CMD;
        if (!Control(device, SMART_RCV_DRIVE_DATA, buffer, sizeof(SENDCMDINPARAMS), buffer, sizeof buffer)) continue;
        TakeIdentifyAnswer(buffer + offsetof(SENDCMDOUTPARAMS, bBuffer), drive, texts);
    }
}

void GetHardDriveIdentity(DriveTexts& texts, char* computerId, const HardwareOutput& output) {
    // Only the descriptor route prints lines of its own.
    struct Reader {
        const char* line;
        // One signature for all four routes; the lambdas capture nothing, so they convert to plain
        // function pointers.
        void (*read)(DriveTexts&, const HardwareOutput&);
    };
    const Reader kReaders[] = {
        {"\nTrying to read the drive IDs using physical access with admin rights\n",
         [](DriveTexts& t, const HardwareOutput&) { ReadPhysicalDriveInNTWithAdminRights(t); }},
        {"\nTrying to read the drive IDs using the SCSI back door\n",
         [](DriveTexts& t, const HardwareOutput&) { ReadDriveInNTUsingScsiBackDoor(t); }},
        {"\nTrying to read the drive IDs using physical access with zero rights\n",
         &ReadPhysicalDriveInNTWithZeroRights},
        {"\nTrying to read the drive IDs using Smart\n",
         [](DriveTexts& t, const HardwareOutput&) { ReadPhysicalDriveInNTUsingSmart(t); }},
    };
    for (const Reader& reader : kReaders) {
        // Tested before each route, so a serial the caller passes in skips them all. A serial of
        // blanks keeps one blank and also ends the search, whereas an empty one lets the next
        // route run.
        if (texts.serial[0] != '\0') break;
        output.Print("%s", reader.line);
        reader.read(texts, output);
    }

    // With no serial found this is 0 + 600000000. A serial "AB-1" parses as 10, 111, then 1111,
    // and gives 600001111.
    const std::int64_t id = ComputerIdOf(texts.serial);
    // The model goes with the serial that was taken; an empty serial has none.
    output.Print("\nHard Drive Serial Number__________: %s\n", texts.serial);
    output.Print("\nHard Drive Model Number___________: %s\n", texts.serial[0] != '\0' ? texts.model : "");
    output.Print("\nComputer ID_______________________: %" PRId64 "\n", id);
    // The bound is that of the caller's buffer, which must hold kDriveTextBytes; the ID itself has
    // nine digits.
    std::snprintf(computerId, kDriveTextBytes, "%" PRId64, id);
}

}  // namespace kestrune
