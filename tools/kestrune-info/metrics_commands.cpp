// kestrune-info metrics [--out FILE]: the interface counters, states, link
// speeds and address counts and the machine's totals in the Prometheus text
// format, for the text-file collector of a Windows metrics exporter. With
// --out the text replaces FILE in one step (a temporary file beside it,
// then MoveFileEx), so that a collector never reads half a file.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <KestruneApi.h>

#include "metrics_text.h"
#include "network_readings.h"
#include "state_names.h"
#include "wide_console.h"

// quality_commands.cpp: the figures of the last quality run, or nothing.
std::string LastQualityMetrics();
// speed_commands.cpp: the figures of the last throughput run, or nothing.
std::string LastThroughputMetrics();

namespace {

// A file handle closed on every path.
class FileHandle {
public:
    // Takes over the handle and will close it. INVALID_HANDLE_VALUE is accepted as well, so the
    // result of CreateFileW can be passed straight in and tested with Valid.
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() { Close(); }
    // Two copies would both close the same handle, and the second could hit one that the system
    // had since given out again.
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Reports whether closing worked, which a destructor cannot do. The handle is given up
    // whatever the outcome, so a second call, such as the one from the destructor, does nothing
    // and answers true.
    bool Close() {
        const bool closed = !Valid() || ::CloseHandle(handle_) != FALSE;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
};

// Writes `text` to a new file beside `path` and moves it over `path`. On
// failure the temporary file is gone and `path` is as it was.
DWORD ReplaceFileContents(const std::wstring& path, const std::string& text) {
    // The file lies in the folder of its target, so the move is a rename within one volume. The
    // process ID keeps two runs with the same target apart: "k.prom" in process 4120 gives
    // "k.prom.4120.tmp".
    const std::wstring temporary = path + L"." + std::to_wstring(::GetCurrentProcessId()) + L".tmp";
    DWORD result = ERROR_SUCCESS;
    {
        // The block around this object makes sure that the handle is closed before the move and
        // the deletion below. It was opened without sharing, so both would fail while it is open.
        FileHandle file(
            ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        // Leaves at once, with nothing to delete, because the temporary file could not be opened.
        if (!file.Valid()) return ::GetLastError();
        DWORD written = 0;
        // The data is flushed to the disk before the rename, so the target's name does not come to
        // stand for contents still in the cache. Close is part of the condition so that its
        // failure stops the move as well.
        if (!::WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
            written != text.size() || !::FlushFileBuffers(file.Get()) || !file.Close()) {
            // Taken before the block ends, since the destructor may call CloseHandle and change
            // the last error.
            result = ::GetLastError();
        }
    }
    if (result == ERROR_SUCCESS &&
        !::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        result = ::GetLastError();
    }
    // Covers a failed write as well as a failed move. The result is already stored, so an error
    // from the deletion does not replace it.
    if (result != ERROR_SUCCESS) ::DeleteFileW(temporary.c_str());
    return result;
}

// Fills one Family per metric while it goes through the interfaces row by row, and joins their
// texts at the end. This keeps all samples of a metric together under its HELP and TYPE lines, as
// the text format asks, though the loop meets them mixed.
std::string MetricsText(const TrafficReading& reading) {
    using metrics::Family;
    // Family keeps the type as a bare pointer and not as a copy, so it has to be a string that
    // outlives the object, as these literals do.
    Family received("kestrune_interface_received_bytes_total", "Octets received by the interface.", "counter");
    Family sent("kestrune_interface_sent_bytes_total", "Octets sent by the interface.", "counter");
    Family receivedUnicast("kestrune_interface_received_unicast_packets_total",
                           "Unicast packets received by the interface.", "counter");
    Family sentUnicast("kestrune_interface_sent_unicast_packets_total", "Unicast packets sent by the interface.",
                       "counter");
    Family receivedOther("kestrune_interface_received_non_unicast_packets_total",
                         "Broadcast and multicast packets received by the interface.", "counter");
    Family sentOther("kestrune_interface_sent_non_unicast_packets_total",
                     "Broadcast and multicast packets sent by the interface.", "counter");
    Family receivedErrors("kestrune_interface_received_errors_total", "Received packets with errors.", "counter");
    Family sentErrors("kestrune_interface_sent_errors_total", "Packets not sent for errors.", "counter");
    Family receivedDiscards("kestrune_interface_received_discards_total", "Received packets discarded.", "counter");
    Family sentDiscards("kestrune_interface_sent_discards_total", "Outgoing packets discarded.", "counter");
    Family up("kestrune_interface_up", "1 when the interface's operational status is Up, else 0.", "gauge");
    Family operStatus("kestrune_interface_oper_status",
                      "The operational status: 1 Up, 2 Down, 3 Testing, 4 Unknown, 5 Dormant, 6 NotPresent, "
                      "7 LowerLayerDown.",
                      "gauge");
    Family media("kestrune_interface_media_connect_state",
                 "The media connect state: 0 Unknown, 1 Connected, 2 Disconnected.", "gauge");
    Family transmitSpeed("kestrune_interface_transmit_link_speed_bits_per_second",
                         "The transmit link speed (only where the system knows it).", "gauge");
    Family receiveSpeed("kestrune_interface_receive_link_speed_bits_per_second",
                        "The receive link speed (only where the system knows it).", "gauge");
    Family mtu("kestrune_interface_mtu_bytes", "The interface's MTU.", "gauge");
    Family addresses("kestrune_interface_unicast_addresses", "Unicast addresses of the interface, by family.", "gauge");

    // Interfaces the adapter list knows, labelled by the adapter.
    for (const TrafficRow& row : reading.rows) {
        // A negative index marks a row without an entry in the adapter list. It has to be skipped
        // before the cast below, which would turn it into a huge index.
        if (row.adapter < 0) continue;
        const AdapterView& adapter = reading.adapters[static_cast<std::size_t>(row.adapter)];
        const KESTRUNE_INTERFACE_TRAFFIC& r = row.counters;
        // The same labels go on every sample of the interface, so its series can be joined. They
        // are given as plain UTF-8 here, because Add escapes the values.
        const metrics::Labels labels = {{"interface", Utf8(adapter.friendlyName)},
                                        {"guid", Utf8(adapter.adapterName)},
                                        {"type", std::to_string(r.dwIfType)}};
        received.Add(labels, r.ullInOctets);
        sent.Add(labels, r.ullOutOctets);
        receivedUnicast.Add(labels, r.ullInUnicastPackets);
        sentUnicast.Add(labels, r.ullOutUnicastPackets);
        receivedOther.Add(labels, r.ullInNonUnicastPackets);
        sentOther.Add(labels, r.ullOutNonUnicastPackets);
        receivedErrors.Add(labels, r.ullInErrors);
        sentErrors.Add(labels, r.ullOutErrors);
        receivedDiscards.Add(labels, r.ullInDiscards);
        sentDiscards.Add(labels, r.ullOutDiscards);
        // Every status but Up becomes 0, Testing and Dormant included; the next family keeps the
        // number itself for those who need the difference.
        up.Add(labels, r.dwOperStatus == KESTRUNE_OPER_STATUS_UP ? 1 : 0);
        operStatus.Add(labels, r.dwOperStatus);
        media.Add(labels, r.dwMediaConnectState);
        // A speed of 0 means that it is not known, so the sample is left out and does not read as
        // a link of 0 bits per second.
        if (adapter.adapter.ullTransmitLinkSpeed != 0) transmitSpeed.Add(labels, adapter.adapter.ullTransmitLinkSpeed);
        if (adapter.adapter.ullReceiveLinkSpeed != 0) receiveSpeed.Add(labels, adapter.adapter.ullReceiveLinkSpeed);
        mtu.Add(labels, adapter.adapter.dwMtu);
        // Both families get a sample even when the count is 0: an adapter with two IPv4 addresses
        // and no IPv6 address gives 2 and 0, and the series does not vanish with the last address.
        for (const WORD family : {WORD{KESTRUNE_FAMILY_IPV4}, WORD{KESTRUNE_FAMILY_IPV6}}) {
            std::uint64_t count = 0;
            for (const KESTRUNE_ADDRESS& address : adapter.lists[0]) count += address.wFamily == family ? 1 : 0;
            // A copy, so that the family label of one pass does not stay in the labels of the
            // next.
            metrics::Labels byFamily = labels;
            byFamily.emplace_back("family", names::Family(family));
            addresses.Add(byFamily, count);
        }
    }

    Family totalReceived("kestrune_received_bytes_total",
                         "Octets received by the machine's Ethernet interfaces that the adapter list knows.",
                         "counter");
    Family totalSent("kestrune_sent_bytes_total",
                     "Octets sent by the machine's Ethernet and PPP interfaces that the adapter list knows.",
                     "counter");
    // Without labels Add leaves out the braces, so the line is just the name and the value, such
    // as "kestrune_received_bytes_total 1500".
    totalReceived.Add({}, reading.totals.ullReceivedOctets);
    totalSent.Add({}, reading.totals.ullSentOctets);

    Family info("kestrune_info", "The loaded Kestrune DLL: its version and the commit it was built from.", "gauge");
    KESTRUNE_VERSION version{};
    version.cbSize = sizeof version;
    if (KestruneGetVersion(&version) == ERROR_SUCCESS) {
        // The facts are in the labels and the value is a constant 1, the usual form for text in
        // this format. If the call fails, the family keeps its HELP and TYPE lines but has no
        // sample.
        info.Add({{"version", Utf8(version.pszVersion)}, {"commit", Utf8(version.pszCommit)}}, 1);
    }
    Family taken("kestrune_metrics_time_seconds", "When these metrics were read (Unix time).", "gauge");
    // Read after the traffic itself, in whole seconds. It does not date the quality and throughput
    // figures that WriteMetrics appends, which come from earlier runs.
    taken.Add({}, static_cast<std::uint64_t>(std::time(nullptr)));

    std::string text;
    // The order of this list is the order of the output. A family declared above but not entered
    // here would be filled and then left out without any error.
    for (const Family* family : {&received,  &sent,           &receivedUnicast, &sentUnicast,      &receivedOther,
                                 &sentOther, &receivedErrors, &sentErrors,      &receivedDiscards, &sentDiscards,
                                 &up,        &operStatus,     &media,           &transmitSpeed,    &receiveSpeed,
                                 &mtu,       &addresses,      &totalReceived,   &totalSent,        &info,
                                 &taken}) {
        text += family->Text();
    }
    return text;
}

}  // namespace

// outPath empty: to standard output.
int WriteMetrics(const std::wstring& outPath) {
    TrafficReading reading;
    const DWORD result = ReadTraffic(reading);
    // Stops before any output, so a file from an earlier run stays as it was.
    if (result != ERROR_SUCCESS) {
        Failed("reading the traffic", result);
        return 1;
    }
    // The text is complete before the output is touched. The last two parts are empty when no run
    // has left figures.
    const std::string text = MetricsText(reading) + LastQualityMetrics() + LastThroughputMetrics();
    if (outPath.empty()) {
        // Line feeds as they stand: the format has no carriage returns.
        std::fflush(stdout);
        // Comes after the flush, so that anything already buffered still goes out in the old mode.
        // The stream stays binary from here on.
        _setmode(_fileno(stdout), _O_BINARY);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    const DWORD written = ReplaceFileContents(outPath, text);
    if (written != ERROR_SUCCESS) {
        std::fprintf(stderr, "%s cannot be written: error %lu\n", Utf8(outPath).c_str(), written);
        return 1;
    }
    return 0;
}
