// kestrune-info hardware: the computer ID, the drive serial and model, the
// processor and the memory, read through the C interface, which prints
// nothing of its own (the ANSI GetHardwareInfo prints progress lines);
// with --json as one JSON document (ASCII: no console code page needed).
#include <windows.h>

#include <cstdio>
#include <string>

#include <KestruneApi.h>

#include "json_document.h"
#include "wide_console.h"

namespace {

// Reads the identity; prints the failure and gives false when it cannot.
bool ReadHardware(HKESTRUNE_HARDWARE& handle, KESTRUNE_HARDWARE& hardware) {
    hardware = {};
    hardware.cbSize = sizeof hardware;
    DWORD result = KestruneGetHardware(&handle);
    if (result == ERROR_SUCCESS) result = KestruneGetHardwareInfo(handle, &hardware);
    if (result == ERROR_SUCCESS) return true;
    KestruneReleaseHardware(handle);
    std::fprintf(stderr, "the hardware could not be read (error %lu)\n", result);
    return false;
}

}  // namespace

int ShowHardware() {
    UseUtf8Console();
    HKESTRUNE_HARDWARE handle = nullptr;
    KESTRUNE_HARDWARE hardware;
    if (!ReadHardware(handle, hardware)) return 1;
    const std::wstring serial = hardware.pszDriveSerial;
    const std::wstring processor = hardware.pszProcessorName;
    std::puts("Hardware as the client receives it (the library printed nothing):");
    std::printf("   Computer ID . . . . . . . . : %s\n", Utf8(hardware.pszComputerId).c_str());
    std::printf("   Drive serial  . . . . . . . : %s\n",
                serial.empty() ? "(none found)" : ("\"" + Utf8(serial) + "\"").c_str());
    if (!serial.empty()) std::printf("   Drive model . . . . . . . . : %s\n", Utf8(hardware.pszDriveModel).c_str());
    std::printf("   Processor . . . . . . . . . : %s\n",
                processor.empty() ? "(not recorded)" : Utf8(processor).c_str());
    std::printf("   Memory  . . . . . . . . . . : %llu MB\n",
                static_cast<unsigned long long>(hardware.ullMemoryMegabytes));
    KestruneReleaseHardware(handle);
    return 0;
}

int ShowHardwareJson() {
    HKESTRUNE_HARDWARE handle = nullptr;
    KESTRUNE_HARDWARE hardware;
    json::Object document = JsonDocument("hardware");
    if (!ReadHardware(handle, hardware)) return 1;
    document.Add("computerId", json::Text(hardware.pszComputerId))
        .Add("driveSerial", json::TextOrNull(hardware.pszDriveSerial))
        .Add("driveModel", json::TextOrNull(hardware.pszDriveModel))
        .Add("processorName", json::TextOrNull(hardware.pszProcessorName))
        .Add("memoryMegabytes", json::Number(hardware.ullMemoryMegabytes));
    std::printf("%s\n", document.Json().c_str());
    KestruneReleaseHardware(handle);
    return 0;
}
