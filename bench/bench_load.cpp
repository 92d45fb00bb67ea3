// Load cost of Kestrune.dll: the time from starting a process to its exit,
// for a bare program, for one with the library's network imports alone, for
// one that imports the system modules the library imports at load time, for
// one that imports those and the C++ runtime DLLs as well (everything the
// library brings in at load time), and for a client of the DLL that makes
// one first call (GetMemory, which needs neither COM nor the shell, and
// GetDesktopFolder, which binds both). The programs (in load\ beside this
// one, with the DLL as it is installed) run in turn, round after round, each
// round starting one program further on so that none always follows the
// same one; each round checks that every program succeeded. The verdict is
// the library's own cost: the client over the program with all of its
// load-time imports, per round.
#include <windows.h>

#include <algorithm>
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
    const std::wstring directory = ProgramDirectory() + L"load\\";
    const auto quoted = [&](const wchar_t* name) { return L"\"" + directory + name + L"\""; };
    std::vector<Program> programs = {
        {"bare program", quoted(L"load_bare.exe"), {}},
        {"network imports alone", quoted(L"load_network.exe"), {}},
        {"the library's load-time system imports", quoted(L"load_imports.exe"), {}},
        {"those and the C++ runtime DLLs", quoted(L"load_runtime.exe"), {}},
        {"Kestrune client, first call GetMemory", quoted(L"load_client.exe"), {}},
        {"Kestrune client, first call GetDesktopFolder", quoted(L"load_client.exe") + L" shell", {}},
    };
    // A round starts every program three times, interleaved, and keeps each
    // program's fastest start: the machine is shared, and a start that
    // another process delayed says nothing of the load itself.
    constexpr int kRounds = 101;
    constexpr int kStartsPerRound = 3;
    // Round 0 warms the file cache and checks every program; it is not counted.
    for (int round = 0; round <= kRounds; ++round) {
        std::vector<double> fastest(programs.size(), 1e9);
        for (int start = 0; start < kStartsPerRound; ++start) {
            for (std::size_t step = 0; step < programs.size(); ++step) {
                const std::size_t index = (step + static_cast<std::size_t>(round + start)) % programs.size();
                DWORD exitCode = 1;
                double seconds = 0;
                if (!RunOnce(programs[index].commandLine, exitCode, seconds) || exitCode != 0) {
                    std::printf("FAILED: %s did not run or failed (exit code %lu)\n", programs[index].label,
                                static_cast<unsigned long>(exitCode));
                    return 1;
                }
                fastest[index] = std::min(fastest[index], seconds);
            }
        }
        if (round == 0) continue;
        for (std::size_t i = 0; i < programs.size(); ++i) programs[i].seconds.push_back(fastest[i]);
    }

    std::printf("start to exit, %d rounds of the fastest of %d starts (%d-bit):\n", kRounds, kStartsPerRound,
                static_cast<int>(sizeof(void*) * 8));
    const double bare = kestrune::bench::Median(programs[0].seconds);
    for (const Program& program : programs) {
        const kestrune::bench::Spread spread = kestrune::bench::SpreadOf(program.seconds);
        std::printf("  %-46s min %7.1f  median %7.1f  max %7.1f ms   median over bare %+7.1f ms\n", program.label,
                    spread.min * 1e3, spread.median * 1e3, spread.max * 1e3, (spread.median - bare) * 1e3);
    }
    // Per round (the programs of a round run one after the other): what a
    // program of `more` takes over one of `less`.
    const auto perRound = [&](std::size_t more, std::size_t less) {
        std::vector<double> added;
        for (std::size_t i = 0; i < programs[more].seconds.size(); ++i)
            added.push_back((programs[more].seconds[i] - programs[less].seconds[i]) * 1e3);
        return kestrune::bench::SpreadOf(added);
    };
    const kestrune::bench::Spread runtime = perRound(3, 2);
    std::printf("the C++ runtime DLLs over the load-time system imports (ms per round) %+.1f / %+.1f / %+.1f (no target)\n",
                runtime.min, runtime.median, runtime.max);
    // The target: what Kestrune.dll itself adds to a program that already
    // loads everything the DLL imports at load time.
    constexpr double kTargetMs = 2.0;
    const kestrune::bench::Spread spread = perRound(4, 3);
    const bool met = spread.median <= kTargetMs;
    std::printf("verdict: load of the client (GetMemory) over all its load-time imports %s (ms per round %+.1f / "
                "%+.1f / %+.1f, target +%.0f ms)\n",
                met ? "PASS" : "MISS", spread.min, spread.median, spread.max, kTargetMs);
    return met ? 0 : 1;
}
