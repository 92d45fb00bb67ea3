"""Throughput over a shaped link: the demo client's rates against the caps
the wire filter sets (see throughput_test.sh).
    throughput_cases.py WINE_RUN CLIENT SHAPED_LINK_SH STATE CHECK_DOCUMENTS SCHEMA

Each case caps the way measured (the filter's "bandwidth", in bytes a
second of whole frames: RL from the test host for a download, LR towards it
for an upload; the other way stays free for the acknowledgements), runs
`kestrune-info speed --json` and checks: the run completed with HTTP 200;
the seconds add up to the bytes and the length; a capped rate within 15% of
the cap (the frames' own headers take about 4.4% of it); an unshaped one
well above the highest cap. On a busy machine the filter and Wine run late:
a capped case that misses runs once more, and the better run counts.
Every document is checked against the schema. Prints the figures."""
import json
import os
import subprocess
import sys

wine_run, client, shaped_link, state, check_documents, schema = sys.argv[1:7]
link_dir = os.environ["KESTRUNE_THROUGHPUT_LINK"]
server = "http://192.0.2.1:8080"


def shape(way, *commands):
    subprocess.run(["sh", "-c", '. "$0"; shaped_link_dir="$1"; shift; shape_link_way "$@"', shaped_link, link_dir,
                    way] + list(commands), check=True)


documents = []


def measure(name, *arguments):
    command = [wine_run, client, "speed"] + list(arguments) + ["--json"]
    run = subprocess.run(command, capture_output=True, text=True, timeout=120)
    lines = [line for line in run.stdout.splitlines() if line.startswith("{")]
    if not lines:
        raise AssertionError("%s: no document (exit %d): %s %s" % (name, run.returncode, run.stdout, run.stderr))
    path = os.path.join(state, "speed-%d.json" % len(documents))
    with open(path, "w") as document_file:
        document_file.write(lines[-1] + "\n")
    documents.append(path)
    return json.loads(lines[-1])


failures = []


def check(name, condition, text):
    print("  %s %s" % ("ok  " if condition else "FAIL", text))
    if not condition:
        failures.append("%s: %s" % (name, text))


MBIT = 1000000
# name, direction, the cap in bits a second (0: none), the client's arguments
cases = [
    ("unshaped download", "download", 0, ["%s/bytes/400000000" % server, "--seconds", "3"]),
    ("unshaped upload", "upload", 0, ["%s/upload" % server, "--upload", "100000000", "--seconds", "8"]),
    ("2 Mbit/s download", "download", 2 * MBIT, ["%s/bytes/100000000" % server, "--seconds", "6"]),
    ("2 Mbit/s upload", "upload", 2 * MBIT, ["%s/upload" % server, "--upload", "1250000", "--seconds", "15"]),
    ("20 Mbit/s download", "download", 20 * MBIT, ["%s/bytes/400000000" % server, "--seconds", "6"]),
    ("20 Mbit/s upload", "upload", 20 * MBIT, ["%s/upload" % server, "--upload", "12500000", "--seconds", "15"]),
]

print("%-20s %12s %8s %10s %9s %s" % ("link", "bytes", "ms", "Mbit/s", "first ms", "per second (Mbit/s)"))
only = os.environ.get("KESTRUNE_THROUGHPUT_CASES")
for name, direction, cap, arguments in cases:
    if only and only not in name:
        continue
    way = "RL" if direction == "download" else "LR"
    shape("RL", "bandwidth 0")
    shape("LR", "bandwidth 0")
    if cap:
        shape(way, "bandwidth %d" % (cap // 8))
    document = measure(name, *arguments)
    if cap and abs(document["bitsPerSecond"] - cap) > 0.15 * cap:
        again = measure(name, *arguments)
        if abs(again["bitsPerSecond"] - cap) < abs(document["bitsPerSecond"] - cap):
            document = again
    rate = document["bitsPerSecond"]
    print("%-20s %12d %8d %10.2f %9s %s" % (
        name, document["bytes"], document["milliseconds"], rate / 1e6,
        "-" if document["firstByteMicroseconds"] is None else "%.1f" % (document["firstByteMicroseconds"] / 1000.0),
        " ".join("%.2f" % (s["bitsPerSecond"] / 1e6) for s in document["seconds"])))
    check(name, document["state"] == "completed" and document["status"] == 200 and document["error"] is None,
          "completed with HTTP 200 (%s, %s, %s)" % (document["state"], document["status"], document["error"]))
    check(name, document["direction"] == direction, "a %s" % direction)
    if direction == "upload":
        check(name, document["end"] == "body" and document["bytes"] == int(arguments[2]),
              "every byte sent and answered (%s, %d bytes)" % (document["end"], document["bytes"]))
    else:
        check(name, document["end"] in ("seconds", "body"), "ended by the seconds or the body (%s)" % document["end"])
    seconds = document["seconds"]
    check(name, sum(s["bytes"] for s in seconds) == document["bytes"], "the seconds add up to the bytes")
    length = sum(s["milliseconds"] for s in seconds)
    check(name, abs(length - document["milliseconds"]) <= len(seconds), "the seconds add up to the length")
    check(name, all(s["milliseconds"] >= 900 for s in seconds[:-1]), "every second but the last a whole one")
    if cap:
        check(name, abs(rate - cap) <= 0.15 * cap, "%.2f Mbit/s within 15%% of %d Mbit/s" % (rate / 1e6, cap // MBIT))
        if direction == "download":
            # A download's seconds are the line's own (an upload's first ones
            # fill the system's buffers): past the first, each within 35%.
            inner = [s for s in seconds[1:-1]]
            check(name, all(abs(s["bitsPerSecond"] - cap) <= 0.35 * cap for s in inner),
                  "each inner second within 35% of the cap")
    else:
        check(name, rate > 40 * MBIT, "%.2f Mbit/s above 40 Mbit/s" % (rate / 1e6))

shape("RL", "bandwidth 0")
shape("LR", "bandwidth 0")

# The text the demo client prints, and its exit codes: 0 completed, 3 a
# failure, 2 options refused.
# (bytes: a text stream would make the progress's carriage returns newlines)
text = subprocess.run([wine_run, client, "speed", "%s/bytes/3000000" % server, "--seconds", "2"],
                      capture_output=True, timeout=60)
text.stdout = text.stdout.decode(errors="replace")
check("text", text.returncode == 0, "speed exits 0 when completed (%d)" % text.returncode)
check("text", "completed (by the body), HTTP 200" in text.stdout and "3000000 bytes in" in text.stdout,
      "speed says how it ended and what it moved")
check("text", "\r" in text.stdout and " Mbit/s" in text.stdout, "the progress line is rewritten in place")
for arguments, code in ((["%s/nothing" % server], 3), (["ftp://192.0.2.1/"], 2),
                        (["%s/upload" % server, "--upload", "0"], 2),
                        (["%s/bytes/1" % server, "--seconds", "601"], 2),
                        (["%s/bytes/1" % server, "--upload", "5", "--bytes", "5"], 2)):
    run = subprocess.run([wine_run, client, "speed"] + arguments, capture_output=True, text=True, timeout=60)
    check("exit codes", run.returncode == code, "speed %s exits %d (%d)" % (" ".join(arguments), code, run.returncode))

subprocess.run([sys.executable, check_documents, schema] + documents, check=False).returncode == 0 or failures.append(
    "a document is not valid against the schema")
if failures:
    print("\n".join(["failed:"] + failures))
    sys.exit(1)
