/*
 * Stands in for the Win32 calls that open disk devices and send them control requests, answering
 * from a table of devices keyed by path. Constructing a FakeDisks makes it the current instance
 * and points its call table at the three free functions, which reach their state through that
 * pointer. An open hands out a handle that maps back to its path, control requests use the mapping
 * to find the device, and a close removes it. Opens and requests are logged for tests to inspect,
 * and misuse is added to the faults. The builders further down lay out raw answer bytes for the
 * devices.
 */
#include "fake_disks.h"

#include <winioctl.h>
#include <ntddscsi.h>

#include <cstring>

namespace kestrune::test {

// Null outside a FakeDisks lifetime. The fake functions dereference it unchecked, so they may run
// only while an instance exists.
FakeDisks* FakeDisks::current = nullptr;

HANDLE WINAPI FakeCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                              DWORD flags, HANDLE model) {
    FakeDisks& disks = *FakeDisks::current;
    if (security != nullptr || disposition != OPEN_EXISTING || flags != 0 || model != nullptr) {
        disks.faults.push_back(std::string("CreateFileA arguments for ") + path);
    }
    const auto device = disks.devices.find(path);
    // The access asked for may hold no bit beyond those granted, so an access of 0 passes, while
    // the share mode must hold at least the required bits.
    const bool opens = device != disks.devices.end() && (access & ~device->second.grantedAccess) == 0 &&
                       (share & device->second.requiredShare) == device->second.requiredShare;
    disks.opens.push_back({path, access, share, opens});
    if (!opens) {
        ::SetLastError(device == disks.devices.end() ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Stepping the value gives each open its own handle, even when a path is opened twice.
    const HANDLE handle = reinterpret_cast<HANDLE>(disks.nextHandle_ += 4);
    disks.handles_[handle] = path;
    return handle;
}

BOOL WINAPI FakeDeviceIoControl(HANDLE handle, DWORD code, LPVOID input, DWORD inputBytes, LPVOID output,
                                DWORD outputBytes, LPDWORD returned, LPOVERLAPPED overlapped) {
    FakeDisks& disks = *FakeDisks::current;
    const auto open = disks.handles_.find(handle);
    if (open == disks.handles_.end() || overlapped != nullptr || returned == nullptr) {
        disks.faults.push_back("DeviceIoControl on a handle not open, overlapped or without a count");
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const auto* in = static_cast<const std::uint8_t*>(input);
    // The input is copied before the answer is written, because both may share one buffer.
    disks.requests.push_back({open->second, code, in != nullptr ? Bytes(in, in + inputBytes) : Bytes(), inputBytes,
                              outputBytes, input != nullptr && input == output});
    const FakeDevice& device = disks.devices.at(open->second);
    // Turns count per path and code, not per handle, so reopening a device continues its sequence.
    const std::size_t turn = disks.asked_[{open->second, code}]++;
    const DeviceAnswer* answer = nullptr;
    const auto turns = device.turns.find(code);
    // With two scripted turns, requests 0 and 1 take them and request 2 falls back to the standing
    // answer.
    if (turns != device.turns.end() && turn < turns->second.size()) {
        answer = &turns->second[turn];
    } else if (const auto found = device.answers.find(code); found != device.answers.end()) {
        answer = &found->second;
    }
    if (answer == nullptr || !answer->succeeds) {
        ::SetLastError(answer == nullptr ? ERROR_INVALID_FUNCTION : answer->error);
        return FALSE;
    }
    const Bytes& bytes = answer->bytes;
    // An answer longer than the caller's buffer is cut and still succeeds: 528 bytes into 512
    // copies 512. A non-negative returned value changes only the count reported.
    const DWORD copied = bytes.size() < outputBytes ? static_cast<DWORD>(bytes.size()) : outputBytes;
    if (copied > 0) std::memcpy(output, bytes.data(), copied);
    *returned = answer->returned >= 0 ? static_cast<DWORD>(answer->returned) : copied;
    return TRUE;
}

BOOL WINAPI FakeCloseHandle(HANDLE handle) {
    FakeDisks& disks = *FakeDisks::current;
    // Erasing finds nothing for a handle already closed, so a double close becomes a fault.
    if (disks.handles_.erase(handle) == 0) {
        disks.faults.push_back("CloseHandle on a handle not open");
        return FALSE;
    }
    return TRUE;
}

FakeDisks::FakeDisks() {
    current = this;
    calls_->CreateFileA = &FakeCreateFileA;
    calls_->DeviceIoControl = &FakeDeviceIoControl;
    calls_->CloseHandle = &FakeCloseHandle;
}

FakeDisks::~FakeDisks() { current = nullptr; }

std::vector<std::string> FakeDisks::OpenHandles() const {
    std::vector<std::string> paths;
    for (const auto& handle : handles_) paths.push_back(handle.second);
    return paths;
}

std::vector<ControlRequest> FakeDisks::RequestsWith(DWORD code) const {
    std::vector<ControlRequest> found;
    for (const ControlRequest& request : requests)
        if (request.code == code) found.push_back(request);
    return found;
}

std::vector<std::string> FakeDisks::OpenedPaths() const {
    std::vector<std::string> paths;
    for (const OpenRequest& open : opens)
        if (open.opened) paths.push_back(open.path);
    return paths;
}

std::string PhysicalDrive(int index) { return "\\\\.\\PhysicalDrive" + std::to_string(index); }

std::string ScsiController(int index) { return "\\\\.\\Scsi" + std::to_string(index) + ":"; }

namespace {

// Puts the first character of each pair in the word's high byte: "AB" at word 10 sets byte 21 to A
// and byte 20 to B. Text beyond lastWord is dropped.
void PutWords(Bytes& block, int firstWord, int lastWord, const std::string& text) {
    for (std::size_t i = 0; i < text.size() && firstWord + static_cast<int>(i / 2) <= lastWord; ++i) {
        const std::size_t word = firstWord + i / 2;
        block[2 * word + (i % 2 == 0 ? 1 : 0)] = static_cast<std::uint8_t>(text[i]);
    }
}

Bytes Concatenated(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

}  // namespace

Bytes IdentifyBlock(const std::string& serial, const std::string& model) {
    Bytes block(512, 0);
    PutWords(block, 10, 19, serial);
    PutWords(block, 27, 46, model);
    return block;
}

Bytes VersionAnswer(std::uint8_t ideDeviceMap) {
    Bytes answer(sizeof(GETVERSIONINPARAMS), 0);
    answer[0] = 1;  // version
    answer[3] = ideDeviceMap;
    answer[4] = CAP_ATA_ID_CMD | CAP_SMART_CMD;
    return answer;
}

// The block follows the 16 bytes of size and driver status that precede the data in
// SENDCMDOUTPARAMS.
Bytes SmartAnswer(const Bytes& block) { return Concatenated(Bytes(16, 0), block); }

// A 28-byte SRB_IO_CONTROL and the same 16 bytes come first, so the block starts at byte 44.
Bytes ScsiAnswer(const Bytes& block) {
    Bytes head(28 + 16, 0);
    head[0] = 28;
    std::memcpy(&head[4], "SCSIDISK", 8);
    return Concatenated(head, block);
}

Bytes DescriptorAnswer(const char* vendor, const char* product, const char* revision, const char* serial) {
    Bytes answer(sizeof(STORAGE_DEVICE_DESCRIPTOR), 0);
    const char* texts[] = {vendor, product, revision, serial};
    for (int i = 0; i < 4; ++i) {
        // A null text leaves its offset at 0, which marks the field as absent; an empty one still
        // gets an offset, to its NUL.
        if (texts[i] == nullptr) continue;
        // Taken before the text is appended, so it points at the first character. If the first
        // text is "WD", the next starts three bytes later.
        const DWORD offset = static_cast<DWORD>(answer.size());
        std::memcpy(&answer[12 + 4 * i], &offset, sizeof offset);
        answer.insert(answer.end(), texts[i], texts[i] + std::strlen(texts[i]) + 1);
    }
    const DWORD size = static_cast<DWORD>(answer.size());
    std::memcpy(&answer[0], &size, sizeof size);  // Version
    std::memcpy(&answer[4], &size, sizeof size);  // Size
    return answer;
}

Bytes GeometryAnswer(DWORD mediaType, std::int64_t diskSize) {
    // Media type sits at byte 8, after the 64-bit cylinder count, and the disk size at byte 24,
    // after the 24-byte DISK_GEOMETRY.
    Bytes answer(sizeof(DISK_GEOMETRY_EX), 0);
    std::memcpy(&answer[8], &mediaType, sizeof mediaType);
    std::memcpy(&answer[24], &diskSize, sizeof diskSize);
    return answer;
}

FakeDevice IdentifyDrive(const Bytes& block, std::uint8_t ideDeviceMap) {
    FakeDevice device;
    device.answers[SMART_GET_VERSION].bytes = VersionAnswer(ideDeviceMap);
    device.answers[SMART_RCV_DRIVE_DATA].bytes = SmartAnswer(block);
    return device;
}

FakeDevice DescriptorDrive(const Bytes& descriptor) {
    FakeDevice device;
    device.answers[IOCTL_STORAGE_QUERY_PROPERTY].bytes = descriptor;
    return device;
}

}  // namespace kestrune::test
