// Load cost of Kestrune.dll: the time from starting a process to its exit,
// for a bare program, for one with the library's network imports alone, for
// one that imports the system modules the library imports at load time, and
// for a client of the DLL that makes one first call (GetMemory, which needs
// neither COM nor the shell, and GetDesktopFolder, which binds both). The
// programs run in turn, round after round, beside this one; each round
// checks that every program succeeded.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_timing.h"

namespace {

struct Program {
    const char* label;
    std::wstring commandLine;
    std::vector<double> seconds;
};

std::wstring ProgramDirectory() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring directory(path, length);
    return directory.substr(0, directory.find_last_of(L'\\') + 1);
}

// Starts the program, waits for it and gives its exit code in `exitCode`
// and the time taken; false when it could not be started.
bool RunOnce(const std::wstring& commandLine, DWORD& exitCode, double& seconds) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::wstring mutableLine = commandLine;
    const double start = kestrune::bench::Now();
    if (!::CreateProcessW(nullptr, &mutableLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    seconds = kestrune::bench::Now() - start;
    ::GetExitCodeProcess(process.hProcess, &exitCode);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

}  // namespace

int main() {
    const std::wstring directory = ProgramDirectory();
    const auto quoted = [&](const wchar_t* name) { return L"\"" + directory + name + L"\""; };
    std::vector<Program> programs = {
        {"bare program", quoted(L"load_bare.exe"), {}},
        {"network imports alone", quoted(L"load_network.exe"), {}},
        {"the library's load-time system imports", quoted(L"load_imports.exe"), {}},
        {"Kestrune client, first call GetMemory", quoted(L"load_client.exe"), {}},
        {"Kestrune client, first call GetDesktopFolder", quoted(L"load_client.exe") + L" shell", {}},
    };
    constexpr int kRounds = 61;
    // Round 0 warms the file cache and checks every program; it is not counted.
    for (int round = 0; round <= kRounds; ++round) {
        for (Program& program : programs) {
            DWORD exitCode = 1;
            double seconds = 0;
            if (!RunOnce(program.commandLine, exitCode, seconds) || exitCode != 0) {
                std::printf("FAILED: %s did not run or failed (exit code %lu)\n", program.label,
                            static_cast<unsigned long>(exitCode));
                return 1;
            }
            if (round > 0) program.seconds.push_back(seconds);
        }
    }

    std::printf("start to exit, %d runs each (%d-bit):\n", kRounds, static_cast<int>(sizeof(void*) * 8));
    const double bare = kestrune::bench::Median(programs[0].seconds);
    for (const Program& program : programs) {
        const kestrune::bench::Spread spread = kestrune::bench::SpreadOf(program.seconds);
        std::printf("  %-46s min %7.1f  median %7.1f  max %7.1f ms   median over bare %+7.1f ms\n", program.label,
                    spread.min * 1e3, spread.median * 1e3, spread.max * 1e3, (spread.median - bare) * 1e3);
    }
    // The target: what the DLL and its C++ runtime add to a program that
    // already imports what the DLL imports at load time, per round (the
    // programs of a round run one after the other).
    constexpr double kTargetMs = 2.0;
    std::vector<double> added;
    for (std::size_t i = 0; i < programs[2].seconds.size(); ++i)
        added.push_back((programs[3].seconds[i] - programs[2].seconds[i]) * 1e3);
    const kestrune::bench::Spread spread = kestrune::bench::SpreadOf(added);
    const bool met = spread.median <= kTargetMs;
    std::printf("verdict: load of the client (GetMemory) over the load-time imports %s (ms per round %+.1f / %+.1f / "
                "%+.1f, target +%.0f ms)\n",
                met ? "PASS" : "MISS", spread.min, spread.median, spread.max, kTargetMs);
    return met ? 0 : 1;
}
