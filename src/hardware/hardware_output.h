// Where the hardware readers' progress, per-drive and summary lines go: the
// process's standard output for the ANSI exports, which have always printed
// them, and nowhere for the C interface, whose callers are windowed programs.
#ifndef KESTRUNE_HARDWARE_OUTPUT_H
#define KESTRUNE_HARDWARE_OUTPUT_H

#include <cstdarg>
#include <cstdio>

namespace kestrune {

class HardwareOutput {
public:
    static const HardwareOutput& Printing();
    static const HardwareOutput& Silent();

    // printf to standard output, or nothing.
    __attribute__((format(gnu_printf, 2, 3))) void Print(const char* format, ...) const {
        if (!prints_) return;
        va_list arguments;
        va_start(arguments, format);
        std::vprintf(format, arguments);
        va_end(arguments);
    }

private:
    constexpr explicit HardwareOutput(bool prints) : prints_(prints) {}
    bool prints_;
};

// Constant-initialised: nothing runs for them when the library loads.
inline const HardwareOutput& HardwareOutput::Printing() {
    static constexpr HardwareOutput printing(true);
    return printing;
}
inline const HardwareOutput& HardwareOutput::Silent() {
    static constexpr HardwareOutput silent(false);
    return silent;
}

}  // namespace kestrune

#endif  // KESTRUNE_HARDWARE_OUTPUT_H
