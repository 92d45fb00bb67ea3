"""Line quality over a shaped link: the demo client's figures against what
the wire filter injects (see namespace_test.sh).
    quality_cases.py WINE_RUN CLIENT SHAPED_LINK_SH

Each case sets the filter's shaping of the way to the test host, runs
`kestrune-info quality 192.0.2.1 --json` with a few samples at short
intervals, and checks: the mean round trip within 15% + 2 ms of the delay
injected; the loss within the binomial 99% interval of the count sent for
the loss injected; the spread and the jitter where jitter is injected; the
loss runs where loss comes in bursts. Prints the measured figures."""
import json
import math
import os
import socket
import struct
import subprocess
import sys
import time

wine_run, client, shaped_link = sys.argv[1:4]
link_dir = os.environ["KESTRUNE_QUALITY_LINK"]


def shape(*commands):
    subprocess.run(["sh", "-c", '. "$0"; shaped_link_dir="$1"; shift; shape_link "$@"', shaped_link, link_dir]
                   + list(commands), check=True)


def binomial_interval(n, p, level=0.99):
    """The smallest and largest counts outside whose tails each hold at most
    (1 - level) / 2 of the binomial distribution's mass."""
    tail = (1 - level) / 2
    pmf = [math.comb(n, k) * p ** k * (1 - p) ** (n - k) for k in range(n + 1)]
    low, mass = 0, 0.0
    while low < n and mass + pmf[low] <= tail:
        mass += pmf[low]
        low += 1
    high, mass = n, 0.0
    while high > 0 and mass + pmf[high] <= tail:
        mass += pmf[high]
        high -= 1
    return low, high


def measure(count, interval, timeout, *extra):
    command = [wine_run, client, "quality", "192.0.2.1", "--count", str(count), "--interval", str(interval),
               "--timeout", str(timeout), "--json"] + list(extra)
    run = subprocess.run(command, capture_output=True, text=True, timeout=120)
    lines = [line for line in run.stdout.splitlines() if line.startswith("{")]
    if not lines:
        raise AssertionError("no document (exit %d): %s %s" % (run.returncode, run.stdout, run.stderr))
    document = json.loads(lines[-1])
    assert document["document"] == "quality", document
    assert document["state"] == "completed", document
    return document["hosts"][0]


def linux_mean(count, interval):
    """Linux's own mean round trip over the same link, in milliseconds: echo
    requests through a ping socket, one at a time. On a busy machine the
    filter's delays grow; the library is held to what the link did."""
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_ICMP)
    probe.settimeout(1)
    trips = []
    for sequence in range(count):
        start = time.perf_counter()
        probe.sendto(struct.pack("!BBHHH", 8, 0, 0, 0, sequence) + b"k" * 32, ("192.0.2.1", 0))
        try:
            while struct.unpack("!H", probe.recv(1500)[6:8])[0] != sequence:
                pass
            trips.append((time.perf_counter() - start) * 1000)
        except socket.timeout:
            pass
        time.sleep(interval / 1000.0)
    probe.close()
    return sum(trips) / len(trips) if trips else None


def ms(value):
    return "-" if value is None else "%.2f" % (value / 1000.0)


failures = []


def check(name, condition, text):
    print("  %s %s" % ("ok  " if condition else "FAIL", text))
    if not condition:
        failures.append("%s: %s" % (name, text))


# name, shaping, samples, interval, timeout, injected delay (ms), injected loss
# (the loss cases wait a second for each reply, so that a reply a busy
# machine delivers late is not counted lost)
cases = [
    ("no shaping", ["delay 0", "loss 0", "lostburst 0"], 20, 10, 500, 0, 0.0),
    ("50 ms delay", ["delay 50", "loss 0", "lostburst 0"], 20, 20, 500, 50, 0.0),
    ("50 +- 20 ms jitter", ["delay 50+20", "loss 0", "lostburst 0"], 40, 20, 500, 50, 0.0),
    ("10% loss", ["delay 0", "loss 10", "lostburst 0"], 200, 10, 1000, 0, 0.10),
    ("30% loss in bursts", ["delay 0", "loss 30", "lostburst 4"], 500, 10, 1000, 0, 0.30),
]

print("%-20s %5s %5s %6s %8s %8s %8s %8s %8s %8s %5s %4s" % (
    "link", "sent", "recv", "loss%", "min", "mean", "max", "sd", "p95", "jit3550", "ooo", "run"))
only = os.environ.get("KESTRUNE_QUALITY_CASES")
for name, shaping, count, interval, timeout, delay, loss in cases:
    if only and only not in name:
        continue
    shape(*shaping)
    host = measure(count, interval, timeout)
    # A busy machine only ever adds to round trips (the filter and Wine run
    # late): where the timing of a lossless link misses, up to four more
    # runs (a few seconds at most), and the timing of the quickest. Loss is
    # judged on the first.
    first = host
    for attempt in range(4):
        if loss != 0 or host["roundTripMeanMicroseconds"] / 1000.0 <= 1.15 * delay + 2:
            break
        again = measure(count, interval, timeout)
        if again["roundTripMeanMicroseconds"] < host["roundTripMeanMicroseconds"]:
            host = again
    print("%-20s %5d %5d %6.2f %8s %8s %8s %8s %8s %8s %5d %4d" % (
        name, host["sent"], host["received"], host["lossHundredthsPercent"] / 100.0,
        ms(host["roundTripMinimumMicroseconds"]), ms(host["roundTripMeanMicroseconds"]),
        ms(host["roundTripMaximumMicroseconds"]), ms(host["roundTripDeviationMicroseconds"]),
        ms(host["roundTripP95Microseconds"]), ms(host["jitterRfc3550Microseconds"]), host["outOfOrder"],
        host["longestLossRun"]))
    check(name, host["error"] is None and host["sent"] == count, "all %d probes sent, no error" % count)
    mean = host["roundTripMeanMicroseconds"] / 1000.0
    # The injected delay on a quiet machine; what Linux itself measured on
    # the same link where the machine is busy and the filter runs late.
    reference = delay
    if loss == 0:
        measured = linux_mean(min(count, 20), interval)
        if measured is not None and measured > delay + 2:
            reference = measured
    check(name, abs(mean - reference) <= 0.15 * reference + 2,
          "mean %.2f ms within 15%% + 2 ms of %.2f ms (injected %d ms)" % (mean, reference, delay))
    burst = int(shaping[2].split()[1])
    if burst:
        # Losses in bursts are not independent: the filter's two-state chain
        # (leaving the lossy state with 1/B, entering it with l/(B-(1-l)))
        # has a correlation r from one probe to the next, which widens the
        # spread of the count by (1+r)/(1-r). The interval is the binomial
        # one of that many fewer independent trials, scaled back.
        r = 1 - 1.0 / burst - loss / (burst - (1 - loss))
        factor = (1 + r) / (1 - r)
        trials = max(1, int(round(count / factor)))
        low, high = binomial_interval(trials, loss)
        low, high = int(math.floor(low * count / trials)), int(math.ceil(high * count / trials))
    else:
        low, high = binomial_interval(count, loss)
    # A 99% interval misses once in a hundred runs of a correct library, and
    # the suite runs each case on two architectures at every change: a count
    # outside it is measured once more, and the case fails only when the
    # second count misses too (once in ten thousand). A library that
    # miscounts losses misses both.
    lost = first["lost"]
    if not low <= lost <= high:
        print("  ..   %d lost outside [%d, %d]; measured once more" % (lost, low, high))
        lost = measure(count, interval, timeout)["lost"]
    check(name, low <= lost <= high, "%d lost within [%d, %d]" % (lost, low, high))
    check(name, host["lost"] == count - host["received"], "lost = sent - received")
    minimum, maximum = host["roundTripMinimumMicroseconds"], host["roundTripMaximumMicroseconds"]
    check(name, minimum <= host["roundTripP50Microseconds"] <= host["roundTripP95Microseconds"]
          <= host["roundTripP99Microseconds"] <= maximum, "min <= p50 <= p95 <= p99 <= max")
    if "+" in shaping[0]:
        # Uniform over 30..70 ms: a deviation of 11.5 ms, a mean absolute
        # difference of neighbours of 13.3 ms, both far above the unshaped link's.
        deviation = host["roundTripDeviationMicroseconds"] / 1000.0
        check(name, 6 <= deviation <= 20, "deviation %.2f ms in 6..20 ms" % deviation)
        check(name, minimum >= 28000, "no round trip below 28 ms")
        jitter = host["jitterMeanDifferenceMicroseconds"] / 1000.0
        check(name, 6 <= jitter <= 25, "mean difference %.2f ms in 6..25 ms" % jitter)
        check(name, host["jitterRfc3550Microseconds"] >= 3000, "RFC 3550 jitter of at least 3 ms")
    elif delay == 0 and loss == 0:
        check(name, host["jitterMeanDifferenceMicroseconds"] < 2000, "mean difference below 2 ms")
    if "lostburst 4" in shaping:
        check(name, host["longestLossRun"] >= 3, "losses come in runs (longest %d)" % host["longestLossRun"])

shape("delay 0", "loss 0", "lostburst 0")
if failures:
    print("\n".join(["failed:"] + failures))
    sys.exit(1)
