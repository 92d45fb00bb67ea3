// kestrune-info hardware: the computer ID, the drive serial, the processor
// and the memory. The library prints its own progress and summary lines to
// standard output while it looks for the drive serial; they show as they come.
#include <cstdio>
#include <string>

#include <Kestrune.h>

int ShowHardware() {
    std::puts("The library's own lines while it reads the drive serial:");
    std::fflush(stdout);
    std::string computerId;
    std::string serial;
    GetHardwareInfo(computerId, serial);
    std::fflush(stdout);

    std::string processor;
    const bool processorRead = GetCPU(processor) == 1;
    std::string memory;
    GetMemory(memory);

    std::puts("\nHardware as the client receives it:");
    std::printf("   Computer ID . . . . . . . . : %s\n", computerId.c_str());
    std::printf("   Drive serial  . . . . . . . : %s\n", serial.empty() ? "(none found)" : ("\"" + serial + "\"").c_str());
    std::printf("   Processor . . . . . . . . . : %s\n", processorRead ? processor.c_str() : "(not recorded)");
    std::printf("   Memory  . . . . . . . . . . : %s\n", memory.c_str());
    return 0;
}
