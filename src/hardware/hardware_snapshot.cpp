// KestruneGetHardware and its accessors: the hardware identity read with
// the same readers and rules as GetHardwareInfo, GetCPU and GetMemory, but
// without a line on any output stream.
#include "KestruneApi.h"

#include <memory>
#include <string>

#include "../frame/c_interface.h"
#include "../frame/handle_table.h"
#include "drive_readers.h"
#include "installed_memory.h"
#include "processor_name.h"

struct KestruneHardwareSnapshot {
    std::wstring computerId;
    std::wstring driveSerial;
    std::wstring driveModel;
    std::wstring processorName;
    ULONG64 memoryMegabytes = 0;
};

namespace {

// Narrow text of the readers, in the system ANSI code page as the ANSI
// exports hand it out, in UTF-16.
std::wstring WideOfAnsi(const std::string &text) {
    if (text.empty()) return std::wstring();
    // The readers' texts are at most 1023 bytes, so the counts fit an int.
    const int bytes = static_cast<int>(text.size());
    const int chars = ::MultiByteToWideChar(CP_ACP, 0, text.data(), bytes, nullptr, 0);
    if (chars <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(chars), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), bytes, &wide[0], chars);
    return wide;
}

constexpr kestrune::handles::Kind kKind = kestrune::handles::Kind::Hardware;

std::unique_ptr<KestruneHardwareSnapshot> ReadSnapshot() {
    auto snapshot = std::make_unique<KestruneHardwareSnapshot>();

    // Zero-filled as GetHardwareInfo fills them: the readers expect it.
    const auto texts = std::make_unique<kestrune::DriveTexts>();
    char computerId[kestrune::kDriveTextBytes] = {};
    kestrune::GetHardDriveIdentity(*texts, computerId, kestrune::HardwareOutput::Silent());
    snapshot->computerId = WideOfAnsi(computerId);
    snapshot->driveSerial = WideOfAnsi(texts->serial);
    // The model of the drive whose serial was taken, as the summary line shows it.
    if (texts->serial[0] != '\0') snapshot->driveModel = WideOfAnsi(texts->model);

    std::string processor;
    if (kestrune::ReadProcessorName(kestrune::kProcessorKey, processor) != 0) {
        snapshot->processorName = WideOfAnsi(processor);
    }
    snapshot->memoryMegabytes = kestrune::InstalledMemoryBytes() >> 20;
    return snapshot;
}

}  // namespace

extern "C" DWORD WINAPI KestruneGetHardware(HKESTRUNE_HARDWARE *phHardware) {
    if (phHardware == nullptr) return ERROR_INVALID_PARAMETER;
    return kestrune::capi::Guarded([&] {
        *phHardware = kestrune::handles::Register<HKESTRUNE_HARDWARE>(kKind, ReadSnapshot());
        return static_cast<DWORD>(ERROR_SUCCESS);
    });
}

extern "C" DWORD WINAPI KestruneGetHardwareInfo(HKESTRUNE_HARDWARE hHardware, KESTRUNE_HARDWARE *pHardware) {
    DWORD result;
    const auto snapshot = kestrune::handles::Lookup<const KestruneHardwareSnapshot>(hHardware, kKind, result);
    if (!snapshot) return result;
    KESTRUNE_HARDWARE info = {};
    info.cbSize = sizeof info;
    info.pszComputerId = snapshot->computerId.c_str();
    info.pszDriveSerial = snapshot->driveSerial.c_str();
    info.pszDriveModel = snapshot->driveModel.c_str();
    info.pszProcessorName = snapshot->processorName.c_str();
    info.ullMemoryMegabytes = snapshot->memoryMegabytes;
    return kestrune::capi::CopyToCaller(info, pHardware, KESTRUNE_HARDWARE_V1_SIZE);
}

extern "C" void WINAPI KestruneReleaseHardware(HKESTRUNE_HARDWARE hHardware) {
    kestrune::handles::Release(hHardware, kKind);
}
