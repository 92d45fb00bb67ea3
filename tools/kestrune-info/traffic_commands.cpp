// kestrune-info traffic [--watch SECONDS]: the octet totals of the Ethernet
// and PPP interfaces, and, when watching, the rates between readings.
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include <Kestrune.h>

namespace {

struct Reading {
    long result = -1;
    unsigned long in = 0;
    unsigned long out = 0;
    DWORD tick = 0;  // milliseconds since the system started, wrapping like the totals
};

Reading Read() {
    Reading reading;
    reading.result = CNetworkFlux::GetNetworkFlux(reading.in, reading.out);
    reading.tick = ::GetTickCount();
    return reading;
}

// Octets counted between two readings of a 32-bit total. The totals wrap
// around at 2 to the power 32, so the difference is taken modulo the same:
// right as long as less than 4 GiB passed between the readings.
std::uint32_t Counted(unsigned long earlier, unsigned long later) {
    return static_cast<std::uint32_t>(later) - static_cast<std::uint32_t>(earlier);
}

double PerSecond(std::uint32_t octets, DWORD milliseconds) {
    return milliseconds == 0 ? 0.0 : octets * 1000.0 / static_cast<double>(milliseconds);
}

}  // namespace

int ShowTraffic(int watchSeconds) {
    Reading last = Read();
    if (last.result == -1) {
        std::fputs("The interface table cannot be read.\n", stderr);
        return 1;
    }
    std::printf("Octets of the Ethernet and PPP interfaces that the adapter list knows\n\n");
    std::printf("   Received (Ethernet) . . . . : %lu\n", last.in);
    std::printf("   Sent (Ethernet and PPP) . . : %lu\n", last.out);
    std::printf("   Result  . . . . . . . . . . : %ld (10 plus the Ethernet octets)\n", last.result);
    if (watchSeconds == 0) return 0;

    std::printf("\nWatching for %d second(s):\n\n", watchSeconds);
    std::printf("%8s %14s %14s %14s %14s\n", "second", "received B/s", "sent B/s", "received", "sent");
    for (int second = 1; second <= watchSeconds; ++second) {
        ::Sleep(1000);
        const Reading now = Read();
        if (now.result == -1) {
            std::printf("%8d %s\n", second, "the interface table cannot be read");
            continue;
        }
        const DWORD elapsed = now.tick - last.tick;
        std::printf("%8d %14.0f %14.0f %14lu %14lu\n", second, PerSecond(Counted(last.in, now.in), elapsed),
                    PerSecond(Counted(last.out, now.out), elapsed), now.in, now.out);
        std::fflush(stdout);
        last = now;
    }
    return 0;
}
