// The hardware exports: drive serial and computer ID, processor name,
// installed memory.
#include "Kestrune.h"

#include "../frame/registry_key.h"
#include "drive_readers.h"
#include "installed_memory.h"
#include "memory_text.h"
#include "processor_name.h"

int GetHardwareInfo(std::string& strComputerId, std::string& strHardDriveSerial) {
    kestrune::DriveTexts texts = {};
    char computerId[kestrune::kDriveTextBytes] = {};
    kestrune::GetHardDriveIdentity(texts, computerId);
    strComputerId = computerId;
    strHardDriveSerial = texts.serial;
    return 0;
}

int kestrune::ReadProcessorName(const char* subKey, std::string& name) {
    RegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, subKey) != ERROR_SUCCESS) return 0;
    char text[256] = {};
    ULONG chars = sizeof text;
    if (key.QueryStringValue("ProcessorNameString", text, &chars) != ERROR_SUCCESS) return 0;
    name = text;
    return 1;
}

int GetCPU(std::string& strCpuName) { return kestrune::ReadProcessorName(kestrune::kProcessorKey, strCpuName); }

std::uint64_t kestrune::InstalledMemoryBytes() {
    // The 64-bit total: the 32-bit count of GlobalMemoryStatus stops at 4 GB
    // (at 2 GB for a program that is not large-address aware).
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    if (::GlobalMemoryStatusEx(&status)) return status.ullTotalPhys;
    MEMORYSTATUS legacy = {};
    ::GlobalMemoryStatus(&legacy);
    return legacy.dwTotalPhys;
}

int GetMemory(std::string& strMemory) {
    strMemory = kestrune::MemoryText(kestrune::InstalledMemoryBytes());
    return 0;
}
