// Throughput: KestruneMeasureThroughput starts a run (frame/async_run.h)
// whose thread of the library starts the transfer on a thread of its own
// (StartBounded, net/bounded_call.h) and watches it: the transfer counts the bytes it moves into an atomic
// counter; the run reads that counter at every progress tick and second
// boundary, cuts it into seconds (SecondCutter), calls the progress back
// and ends the run at the seconds bound, the deadline or a cancel without
// waiting for WinHTTP, which under Wine may block in a read for as long as
// the server keeps quiet. The transfer then lets go of its request the
// moment WinHTTP returns to it; its thread holds the shared counters, not
// the run.
#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../frame/async_run.h"
#include "../frame/c_interface.h"
#include "../frame/clock.h"
#include "../frame/handle_table.h"
#include "../frame/lock.h"
#include "../frame/system_calls.h"
#include "../frame/system_directory.h"
#include "../frame/unique_any.h"
#include "../frame/unique_network.h"
#include "../net/bounded_call.h"
#include "../net/http_request.h"
#include "../net/url_text.h"
#include "KestruneApi.h"
#include "throughput_rules.h"

namespace kestrune::quality {

namespace {

// The one buffer a transfer reads into (and discards) or sends from.
constexpr DWORD kBufferBytes = 65536;
// The longest wait for the transfer to begin before the run looks again.
constexpr DWORD kStartSlice = 50;

enum class TransferEnd { Running, Body, Bytes, Failed };

// What the transfer's thread shares with the run (which may go first: the
// transfer keeps its own copies). The atomics may be read at any time;
// `end`, `error` and `endedAt` once `ended` is set (also signalled by
// `endedEvent`).
struct Transfer {
    UrlTarget url;
    std::wstring urlText;
    bool upload = false;
    std::uint64_t bytesBound = 0;
    DWORD timeout = 0;
    Clock clock;
    UniqueHandle endedEvent;
    std::uint64_t requestAt = 0;  // microseconds of `clock`

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> startedAt{0};  // the transfer's clock began; 0 before
    std::atomic<DWORD> firstByte{KESTRUNE_UNKNOWN}, status{0};
    std::atomic<bool> ended{false};
    TransferEnd end = TransferEnd::Running;
    DWORD error = 0;
    std::uint64_t endedAt = 0;

    char buffer[kBufferBytes];
};

struct Run : AsyncRun {
    std::shared_ptr<Transfer> transfer;
    ThroughputSettings settings;
    KESTRUNE_THROUGHPUT_CALLBACK callback = nullptr;
    void* context = nullptr;

    // Under `lock`: the figures.
    Lock lock;
    DWORD state = KESTRUNE_THROUGHPUT_STATE_RUNNING;
    DWORD end = 0, error = 0;
    std::uint64_t bytes = 0, transferMicroseconds = 0;
    std::vector<TransferSecond> seconds;
    DWORD elapsed = 0;
};

void EndTransfer(Transfer& transfer, TransferEnd end, DWORD error) {
    transfer.endedAt = transfer.clock.Microseconds();
    transfer.end = end;
    transfer.error = error;
    transfer.ended.store(true);
    ::SetEvent(transfer.endedEvent.get());
}

// The transfer itself, on its own thread: one request, its body read into
// the one buffer and dropped, or the upload's bytes sent from it.
void Move(Transfer& transfer) {
    const UniqueModule winHttp = LoadWinHttp();
    WinHttpCalls calls;
    if (!LookUpWinHttpCalls(calls)) return EndTransfer(transfer, TransferEnd::Failed, ERROR_CALL_NOT_IMPLEMENTED);
    std::wstring via;
    DWORD error = 0;
    const UniqueInternet session =
        OpenProxiedSession(L"Kestrune-throughput/1", transfer.urlText, transfer.timeout, via, error);
    if (!session) return EndTransfer(transfer, TransferEnd::Failed, error);
    const UniqueInternet connection(calls.connect(session.get(), transfer.url.host.host.c_str(), transfer.url.port, 0));
    if (!connection) return EndTransfer(transfer, TransferEnd::Failed, ::GetLastError());
    const UniqueInternet request(calls.openRequest(connection.get(), transfer.upload ? L"POST" : L"GET",
                                                   transfer.url.object.c_str(), nullptr, nullptr, nullptr,
                                                   transfer.url.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return EndTransfer(transfer, TransferEnd::Failed, ::GetLastError());
    const Clock& clock = transfer.clock;
    const auto fail = [&transfer] { EndTransfer(transfer, TransferEnd::Failed, ::GetLastError()); };
    const auto answered = [&]() -> bool {
        if (!calls.receive(request.get(), nullptr)) return false;
        const std::uint64_t headers = clock.Microseconds() - transfer.requestAt;
        transfer.firstByte.store(headers > 0xFFFFFFFEull ? 0xFFFFFFFEu : static_cast<DWORD>(headers));
        DWORD status = 0, length = sizeof status;
        if (!calls.query(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr, &status,
                         &length, nullptr))
            return false;
        transfer.status.store(status);
        return true;
    };
    transfer.requestAt = clock.Microseconds();
    if (transfer.upload) {
        // The bytes sent are the library's own: a pattern, never the caller's data.
        for (DWORD i = 0; i < kBufferBytes; ++i) transfer.buffer[i] = static_cast<char>('a' + i % 26);
        const std::uint64_t total = transfer.bytesBound;
        if (!calls.send(request.get(), L"Content-Type: application/octet-stream", static_cast<DWORD>(-1), nullptr, 0,
                        static_cast<DWORD>(total), 0))
            return fail();
        transfer.startedAt.store(clock.Microseconds());
        std::uint64_t sent = 0;
        while (sent < total) {
            if (transfer.stop.load()) return;
            DWORD chunk = kBufferBytes, written = 0;
            if (total - sent < chunk) chunk = static_cast<DWORD>(total - sent);
            if (!calls.write(request.get(), transfer.buffer, chunk, &written) || written == 0) return fail();
            sent += written;
            transfer.bytes.store(sent);
        }
        if (!answered()) return fail();
        const DWORD status = transfer.status.load();
        return EndTransfer(transfer, status >= 200 && status < 300 ? TransferEnd::Body : TransferEnd::Failed,
                           status >= 200 && status < 300 ? 0 : status);
    }
    if (!calls.send(request.get(), nullptr, 0, nullptr, 0, 0, 0) || !answered()) return fail();
    const DWORD status = transfer.status.load();
    if (status < 200 || status >= 300) return EndTransfer(transfer, TransferEnd::Failed, status);
    transfer.startedAt.store(clock.Microseconds());
    std::uint64_t got = 0;
    for (;;) {
        if (transfer.stop.load()) return;
        if (transfer.bytesBound != 0 && got >= transfer.bytesBound) return EndTransfer(transfer, TransferEnd::Bytes, 0);
        // What has come (waiting for some when nothing has), then a read of
        // that much: Wine's WinHTTP fills the whole size asked before it
        // returns, so a bigger read would hold back the count of what came.
        DWORD want = 0, count = 0;
        if (!calls.available(request.get(), &want)) return fail();
        if (want == 0) return EndTransfer(transfer, TransferEnd::Body, 0);
        if (want > kBufferBytes) want = kBufferBytes;
        if (transfer.bytesBound != 0 && transfer.bytesBound - got < want)
            want = static_cast<DWORD>(transfer.bytesBound - got);
        if (!calls.read(request.get(), transfer.buffer, want, &count)) return fail();
        if (count == 0) return EndTransfer(transfer, TransferEnd::Body, 0);
        got += count;
        transfer.bytes.store(got);
    }
}

// Records the figures up to `microseconds` of the transfer and the run's end.
void Conclude(Run& run, SecondCutter& cutter, std::uint64_t microseconds, std::uint64_t bytes, DWORD state, DWORD end,
              DWORD error) {
    if (run.transfer->startedAt.load() != 0) cutter.Finish(microseconds, bytes);
    Held guard(run.lock);
    run.state = state;
    run.end = end;
    run.error = error;
    run.bytes = bytes;
    run.transferMicroseconds = microseconds;
    run.seconds = cutter.Seconds();
    run.elapsed = run.ElapsedMilliseconds();
}

void Watch(Run& run, HANDLE worker) {
    Transfer& transfer = *run.transfer;
    SecondCutter cutter;
    RecentRate recent;
    const std::uint64_t deadlineAt = run.startedAt + static_cast<std::uint64_t>(run.settings.deadline) * 1000;
    const std::uint64_t secondsBound = static_cast<std::uint64_t>(run.settings.seconds) * 1000000;
    const std::uint64_t progress = static_cast<std::uint64_t>(run.settings.progress) * 1000;
    std::uint64_t nextProgress = progress;
    // The transfer's end, a cancel, and the transfer's thread gone without
    // an end (it ran out of memory).
    const HANDLE waits[3] = {transfer.endedEvent.get(), run.CancelEvent(), worker};
    for (;;) {
        if (transfer.ended.load()) {
            // The transfer is over (looked at first: an end that came just
            // before a bound is the transfer's own): the figures are its
            // own, to its last byte.
            const std::uint64_t since = transfer.startedAt.load();
            const std::uint64_t length = since != 0 && transfer.endedAt > since ? transfer.endedAt - since : 0;
            switch (transfer.end) {
                case TransferEnd::Body:
                    return Conclude(run, cutter, length, transfer.bytes.load(), KESTRUNE_THROUGHPUT_STATE_COMPLETED,
                                    KESTRUNE_THROUGHPUT_END_BODY, 0);
                case TransferEnd::Bytes:
                    return Conclude(run, cutter, length, transfer.bytes.load(), KESTRUNE_THROUGHPUT_STATE_COMPLETED,
                                    KESTRUNE_THROUGHPUT_END_BYTES, 0);
                default:
                    return Conclude(run, cutter, length, transfer.bytes.load(), KESTRUNE_THROUGHPUT_STATE_FAILED, 0,
                                    transfer.error != 0 ? transfer.error : static_cast<DWORD>(ERROR_INTERNAL_ERROR));
            }
        }
        const std::uint64_t now = run.clock.Microseconds();
        const std::uint64_t began = transfer.startedAt.load();
        const std::uint64_t at = began != 0 && now > began ? now - began : 0;
        const std::uint64_t bytes = transfer.bytes.load();
        if (now >= deadlineAt) {
            transfer.stop.store(true);
            return Conclude(run, cutter, at, bytes, KESTRUNE_THROUGHPUT_STATE_DEADLINE, 0, ERROR_TIMEOUT);
        }
        if (began != 0 && at >= secondsBound) {
            transfer.stop.store(true);
            return Conclude(run, cutter, at, bytes, KESTRUNE_THROUGHPUT_STATE_COMPLETED,
                            KESTRUNE_THROUGHPUT_END_SECONDS, 0);
        }
        // The next moment to look: the deadline, and once the transfer
        // runs, the next progress tick, second boundary and the seconds bound.
        std::uint64_t wake = deadlineAt;
        if (began != 0) {
            cutter.Sample(at, bytes);
            if (at >= nextProgress) {
                KESTRUNE_THROUGHPUT_PROGRESS shown;
                std::memset(&shown, 0, sizeof shown);
                shown.cbSize = sizeof shown;
                shown.dwMilliseconds = static_cast<DWORD>(at / 1000);
                shown.ullBytes = bytes;
                shown.ullBitsPerSecond = recent.Sample(at, bytes);
                if (run.callback != nullptr) run.CallBack([&run, &shown] { run.callback(run.context, &shown); });
                while (nextProgress <= at) nextProgress += progress;
            }
            {
                Held guard(run.lock);
                run.bytes = bytes;
                run.transferMicroseconds = at;
                if (cutter.Seconds().size() != run.seconds.size()) run.seconds = cutter.Seconds();
            }
            const std::uint64_t boundary = (at / 1000000 + 1) * 1000000;
            std::uint64_t next = nextProgress < boundary ? nextProgress : boundary;
            if (secondsBound < next) next = secondsBound;
            if (began + next < wake) wake = began + next;
        } else if (now + kStartSlice * 1000 < wake) {
            wake = now + kStartSlice * 1000;
        }
        const std::uint64_t after = run.clock.Microseconds();
        const DWORD milliseconds = wake > after ? static_cast<DWORD>((wake - after + 999) / 1000) : 0;
        const DWORD woken = ::WaitForMultipleObjects(3, waits, FALSE, milliseconds);
        if (woken == WAIT_OBJECT_0 + 1) {
            transfer.stop.store(true);
            const std::uint64_t stopped = run.clock.Microseconds();
            const std::uint64_t since = transfer.startedAt.load();
            return Conclude(run, cutter, since != 0 && stopped > since ? stopped - since : 0, transfer.bytes.load(),
                            KESTRUNE_THROUGHPUT_STATE_CANCELLED, 0, 0);
        }
        if (woken == WAIT_OBJECT_0 + 2 && !transfer.ended.load())
            return Conclude(run, cutter, at, bytes, KESTRUNE_THROUGHPUT_STATE_FAILED, 0, ERROR_NOT_ENOUGH_MEMORY);
    }
}

void Work(Run& run) {
    try {
        const std::shared_ptr<Transfer> transfer = run.transfer;
        const UniqueHandle worker(StartBounded([transfer] { Move(*transfer); }));
        if (!worker) {
            SecondCutter none;
            Conclude(run, none, 0, 0, KESTRUNE_THROUGHPUT_STATE_FAILED, 0, ::GetLastError());
        } else {
            Watch(run, worker.get());
        }
    } catch (...) {
        // Out of memory: the run ends as failed.
        Held guard(run.lock);
        run.state = KESTRUNE_THROUGHPUT_STATE_FAILED;
        run.error = ERROR_NOT_ENOUGH_MEMORY;
        run.elapsed = run.ElapsedMilliseconds();
    }
}

DWORD Start(const KESTRUNE_THROUGHPUT_OPTIONS& options, KESTRUNE_THROUGHPUT_CALLBACK callback, void* context,
            HKESTRUNE_THROUGHPUT* handleOut) {
    ThroughputNumbers numbers;
    numbers.direction = options.dwDirection;
    numbers.seconds = options.dwSeconds;
    numbers.bytes = options.ullBytes;
    numbers.progress = options.dwProgressMilliseconds;
    numbers.deadline = options.dwDeadlineMilliseconds;
    const ThroughputSettings settings = ThroughputSettingsOf(numbers);
    if (!settings.valid) return ERROR_INVALID_PARAMETER;
    auto transfer = std::make_shared<Transfer>();
    if (options.pszUrl == nullptr ||
        !capi::ReadCallerText(options.pszUrl, KESTRUNE_THROUGHPUT_MAXIMUM_URL_LENGTH, transfer->urlText) ||
        !ParseUrl(transfer->urlText, transfer->url))
        return ERROR_INVALID_PARAMETER;
    transfer->upload = settings.upload;
    transfer->bytesBound = settings.bytes;
    transfer->timeout = settings.deadline;
    transfer->endedEvent.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!transfer->endedEvent) return ::GetLastError();
    auto run = std::make_shared<Run>();
    run->settings = settings;
    run->transfer = transfer;
    run->callback = callback;
    run->context = context;
    return StartRun(handles::Kind::Throughput, run, &Work, handleOut);
}

std::shared_ptr<Run> RunOf(HKESTRUNE_THROUGHPUT handle, DWORD& result) {
    return handles::Lookup<Run>(handle, handles::Kind::Throughput, result);
}

}  // namespace
}  // namespace kestrune::quality

using kestrune::quality::Run;

extern "C" DWORD WINAPI KestruneMeasureThroughput(const KESTRUNE_THROUGHPUT_OPTIONS* pOptions,
                                                  KESTRUNE_THROUGHPUT_CALLBACK pfnCallback, void* pContext,
                                                  HKESTRUNE_THROUGHPUT* phThroughput) {
    if (phThroughput == nullptr) return ERROR_INVALID_PARAMETER;
    return kestrune::capi::Guarded([&]() -> DWORD {
        KESTRUNE_THROUGHPUT_OPTIONS options;
        if (const DWORD result = kestrune::capi::ReadFromCaller(pOptions, options, KESTRUNE_THROUGHPUT_OPTIONS_V1_SIZE);
            result != ERROR_SUCCESS)
            return result;
        return kestrune::quality::Start(options, pfnCallback, pContext, phThroughput);
    });
}

extern "C" DWORD WINAPI KestruneWaitThroughput(HKESTRUNE_THROUGHPUT hThroughput, DWORD dwMilliseconds) {
    return kestrune::WaitRun<Run>(hThroughput, kestrune::handles::Kind::Throughput, dwMilliseconds);
}

extern "C" DWORD WINAPI KestruneGetThroughputResult(HKESTRUNE_THROUGHPUT hThroughput,
                                                    KESTRUNE_THROUGHPUT_RESULT* pResult) {
    DWORD result;
    const std::shared_ptr<Run> run = kestrune::quality::RunOf(hThroughput, result);
    if (!run) return result;
    KESTRUNE_THROUGHPUT_RESULT ours;
    std::memset(&ours, 0, sizeof ours);
    ours.cbSize = sizeof ours;
    ours.dwStatus = run->transfer->status.load();
    ours.dwFirstByteMicroseconds = run->transfer->firstByte.load();
    {
        kestrune::Held guard(run->lock);
        ours.dwState = run->state;
        ours.dwEnd = run->end;
        ours.dwError = run->error;
        ours.ullBytes = run->bytes;
        ours.dwMilliseconds = static_cast<DWORD>(run->transferMicroseconds / 1000);
        ours.ullBitsPerSecond = kestrune::quality::BitsPerSecond(run->bytes, run->transferMicroseconds);
        ours.dwSecondCount = static_cast<DWORD>(run->seconds.size());
        ours.dwElapsedMilliseconds =
            run->state == KESTRUNE_THROUGHPUT_STATE_RUNNING ? run->ElapsedMilliseconds() : run->elapsed;
    }
    return kestrune::capi::CopyToCaller(ours, pResult, KESTRUNE_THROUGHPUT_RESULT_V1_SIZE);
}

extern "C" DWORD WINAPI KestruneGetThroughputSecond(HKESTRUNE_THROUGHPUT hThroughput, DWORD iSecond,
                                                    KESTRUNE_THROUGHPUT_SECOND* pSecond) {
    DWORD result;
    const std::shared_ptr<Run> run = kestrune::quality::RunOf(hThroughput, result);
    if (!run) return result;
    if (pSecond == nullptr) return ERROR_INVALID_PARAMETER;
    KESTRUNE_THROUGHPUT_SECOND ours;
    std::memset(&ours, 0, sizeof ours);
    ours.cbSize = sizeof ours;
    {
        kestrune::Held guard(run->lock);
        if (iSecond >= run->seconds.size()) return ERROR_NOT_FOUND;
        const auto& second = run->seconds[iSecond];
        ours.dwMilliseconds = second.milliseconds;
        ours.ullBytes = second.bytes;
        ours.ullBitsPerSecond = second.bitsPerSecond;
    }
    return kestrune::capi::CopyToCaller(ours, pSecond, KESTRUNE_THROUGHPUT_SECOND_V1_SIZE);
}

extern "C" DWORD WINAPI KestruneCancelThroughput(HKESTRUNE_THROUGHPUT hThroughput) {
    return kestrune::CancelRun<Run>(hThroughput, kestrune::handles::Kind::Throughput);
}

extern "C" void WINAPI KestruneReleaseThroughput(HKESTRUNE_THROUGHPUT hThroughput) {
    kestrune::ReleaseRun<Run>(hThroughput, kestrune::handles::Kind::Throughput);
}
