// Disk devices served in place of CreateFileA, DeviceIoControl and
// CloseHandle. Each device answers per request code with prepared bytes or
// a failure; every call is recorded with the bytes it carried, and the
// handles still open can be asked for.
//
//   FakeDisks disks;
//   disks.devices["\\\\.\\PhysicalDrive0"].answers[SMART_GET_VERSION] = VersionAnswer(0x01);
//   GetHardwareInfo(id, serial);
#ifndef KESTRUNE_FAKE_DISKS_H
#define KESTRUNE_FAKE_DISKS_H

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/scoped_system_calls.h"

namespace kestrune::test {

using Bytes = std::vector<std::uint8_t>;

struct DeviceAnswer {
    bool succeeds = true;
    Bytes bytes;         // copied to the output buffer, cut to its size
    DWORD error = 0;     // last error of a failed request
    long returned = -1;  // bytes reported; -1 reports the bytes copied
};

struct FakeDevice {
    // Opens only when the desired access holds none beyond `grantedAccess`
    // and the share mode holds all of `requiredShare`.
    DWORD grantedAccess = GENERIC_READ | GENERIC_WRITE;
    DWORD requiredShare = 0;
    std::map<DWORD, DeviceAnswer> answers;  // a code without an answer fails with ERROR_INVALID_FUNCTION
    // Answers in turn: the n-th request with a code (counted per device)
    // gets turns[code][n] where there is one, else answers[code].
    std::map<DWORD, std::vector<DeviceAnswer>> turns;
};

struct OpenRequest {
    std::string path;
    DWORD access;
    DWORD share;
    bool opened;
};

struct ControlRequest {
    std::string path;
    DWORD code;
    Bytes input;  // the input bytes as sent
    DWORD inputBytes;
    DWORD outputBytes;
    bool sameBuffer;  // output and input at one address
};

class FakeDisks {
public:
    FakeDisks();
    ~FakeDisks();
    FakeDisks(const FakeDisks&) = delete;
    FakeDisks& operator=(const FakeDisks&) = delete;

    std::map<std::string, FakeDevice> devices;  // by device path

    std::vector<OpenRequest> opens;
    std::vector<ControlRequest> requests;
    // Paths of the handles not yet closed, and faults in how handles and
    // arguments were used.
    std::vector<std::string> OpenHandles() const;
    std::vector<std::string> faults;

    // The requests sent with `code`, in order.
    std::vector<ControlRequest> RequestsWith(DWORD code) const;
    // The paths that opened, in order.
    std::vector<std::string> OpenedPaths() const;

    static FakeDisks* current;

private:
    ScopedSystemCalls calls_;
    friend HANDLE WINAPI FakeCreateFileA(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    friend BOOL WINAPI FakeDeviceIoControl(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
    friend BOOL WINAPI FakeCloseHandle(HANDLE);
    std::map<HANDLE, std::string> handles_;
    std::map<std::pair<std::string, DWORD>, std::size_t> asked_;  // requests per device and code
    std::uintptr_t nextHandle_ = 0x4000;
};

// Device paths as the routes form them.
std::string PhysicalDrive(int index);
std::string ScsiController(int index);

// A 512-byte IDENTIFY block holding `serial` in words 10 to 19 and `model`
// in words 27 to 46, two characters a word, the first in the high-order
// byte; the rest zero. Texts longer than their words are cut.
Bytes IdentifyBlock(const std::string& serial, const std::string& model = "Fake Disk Model");

// Answers as the drivers lay them out.
Bytes VersionAnswer(std::uint8_t ideDeviceMap);  // GETVERSIONINPARAMS
Bytes SmartAnswer(const Bytes& block);           // SENDCMDOUTPARAMS + block
Bytes ScsiAnswer(const Bytes& block);            // SRB_IO_CONTROL + SENDCMDOUTPARAMS + block
// STORAGE_DEVICE_DESCRIPTOR with the four texts after it (a null text is
// an absent field, offset 0).
Bytes DescriptorAnswer(const char* vendor, const char* product, const char* revision, const char* serial);
Bytes GeometryAnswer(DWORD mediaType, std::int64_t diskSize);  // DISK_GEOMETRY_EX

// A drive that every IDENTIFY route reads (device map 0x01).
FakeDevice IdentifyDrive(const Bytes& block, std::uint8_t ideDeviceMap = 0x01);
// A drive that only the descriptor route reads: its SMART requests fail.
FakeDevice DescriptorDrive(const Bytes& descriptor);

}  // namespace kestrune::test

#endif  // KESTRUNE_FAKE_DISKS_H
