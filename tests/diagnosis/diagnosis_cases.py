#!/usr/bin/env python3
"""The diagnosis's cases in the namespace of namespace_test.sh: one table,
one namespace. For each case the namespace is broken as the case says, the
demo client runs a diagnosis (doctor --json), the namespace is mended, and
the verdict, the failed stage's error and evidence, the outcome of each
stage and the time are checked.

    diagnosis_cases.py WINE_RUN CLIENT"""
import json
import os
import subprocess
import sys

wine_run, client = sys.argv[1], sys.argv[2]
here = os.path.dirname(os.path.abspath(__file__))
state = os.environ["KESTRUNE_DIAGNOSIS_STATE"]
NAME = "www.example.test"
TARGET = "192.0.2.1:8080"
STAGES = ["adapter", "address", "route", "gateway", "name servers", "resolution", "target"]
P, F, S, N = "passed", "failed", "skipped", "not available"
ERROR_TIMEOUT, ERROR_NOT_CONNECTED, ERROR_NETWORK_UNREACHABLE = 1460, 2250, 1231
WSAEADDRNOTAVAIL, WSAECONNREFUSED, IP_REQ_TIMED_OUT = 10049, 10061, 11010


def network(action):
    subprocess.run(["sh", os.path.join(here, "namespace_network.sh"), action], check=True)


def name_servers(modes):
    with open(os.path.join(state, "dns-mode"), "w") as f:
        for address, mode in modes.items():
            f.write("%s %s\n" % (address, mode))


# The user's proxy settings as the platform keeps them: a block whose flags
# say "direct, and the PAC file at this URL".
SETTINGS_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections"


def proxy_settings(pac_url):
    if pac_url is None:
        subprocess.run([wine_run, "reg", "delete", SETTINGS_KEY, "/v", "DefaultConnectionSettings", "/f"],
                       capture_output=True)
        return
    url = pac_url.encode("ascii")
    block = (0x46).to_bytes(4, "little") + (1).to_bytes(4, "little") + (1 | 4).to_bytes(4, "little")
    block += (0).to_bytes(4, "little") + (0).to_bytes(4, "little") + len(url).to_bytes(4, "little") + url
    block += bytes(32)
    subprocess.run([wine_run, "reg", "add", SETTINGS_KEY, "/v", "DefaultConnectionSettings", "/t", "REG_BINARY",
                    "/d", block.hex(), "/f"], check=True, capture_output=True)


def doctor(arguments):
    run = subprocess.run([wine_run, client, "doctor", "--json"] + arguments, capture_output=True, text=True,
                         timeout=120)
    try:
        return json.loads(run.stdout), run.returncode
    except ValueError:
        raise SystemExit("doctor printed no JSON (%d): %s %s" % (run.returncode, run.stdout, run.stderr))


def adapter_guid():
    run = subprocess.run([wine_run, client, "adapters", "--json"], capture_output=True, text=True, timeout=120)
    for adapter in json.loads(run.stdout)["adapters"]:
        if adapter["friendlyName"] == os.environ["KESTRUNE_DIAGNOSIS_DEVICE"]:
            return adapter["adapterName"]
    raise SystemExit("the namespace's adapter is not listed")


guid = adapter_guid()
standard = ["--name", NAME, "--target", TARGET, "--echo-count", "3"]
# name, break, name server modes, arguments, deadline, failed stage, error,
# evidence of the failed stage (a piece of it), outcomes of the stages.
cases = [
    ("healthy", None, {}, standard + ["--adapter", guid], 8000, None, None, "192.0.2.1", [P] * 7),
    ("link down", "link-down", {}, standard, 8000, "adapter", ERROR_NOT_CONNECTED, "not up", [F] + [S] * 6),
    ("address removed", "no-address", {}, standard, 8000, "address", WSAEADDRNOTAVAIL, "no usable address",
     [P, F] + [S] * 5),
    ("autoconfiguration only", "autoconfiguration-only", {}, standard, 8000, "address", WSAEADDRNOTAVAIL,
     "169.254.7.7", [P, F] + [S] * 5),
    ("default route deleted", "no-default-route", {}, ["--name", NAME, "--echo-count", "3"], 8000, "route",
     ERROR_NETWORK_UNREACHABLE, "no default route", [P, P, F] + [S] * 4),
    ("default route deleted, the target on the link", "no-default-route", {}, standard, 8000, None, None, None,
     [P, P, P, S, P, P, P]),
    ("gateway drops echo requests", "gateway-silent", {}, standard, 8000, "gateway", IP_REQ_TIMED_OUT,
     "3 sent, 0 answered", [P, P, P, F, P, P, P]),
    ("gateway absent", "gateway-absent", {}, standard, 8000, "gateway", IP_REQ_TIMED_OUT, "192.0.2.99",
     [P, P, P, F, P, P, P]),
    ("one of two name servers silent", None, {"192.0.2.54": "silent"}, standard, 8000, "name servers",
     ERROR_TIMEOUT, "192.0.2.54 no answer", [P, P, P, P, F, P, P]),
    ("both name servers silent", None, {"192.0.2.53": "silent", "192.0.2.54": "silent"}, standard, 8000,
     "name servers", ERROR_TIMEOUT, "192.0.2.53 no answer", [P, P, P, P, F, F, P]),
    ("server failure", None, {"192.0.2.53": "servfail", "192.0.2.54": "servfail"}, standard, 8000,
     "name servers", 9002, "server failure", [P, P, P, P, F, F, P]),
    ("no such name", None, {"192.0.2.53": "nxdomain", "192.0.2.54": "nxdomain"}, standard, 8000,
     "name servers", 9003, "no such name", [P, P, P, P, F, F, P]),
    ("port closed", None, {}, ["--name", NAME, "--target", "192.0.2.1:8081", "--echo-count", "3"], 8000,
     "target", WSAECONNREFUSED, "refused", [P] * 6 + [F]),
    ("deadline shorter than the probes", "gateway-silent", {},
     standard + ["--echo-count", "10", "--deadline", "700"], 700, "gateway", ERROR_TIMEOUT, "deadline passed",
     [P, P, P, F, S, S, S]),
    ("a web page through the system's proxy settings (none: direct)", None, {},
     ["--name", NAME, "--target", "http://192.0.2.1:8000/", "--echo-count", "3"], 8000, None, None, None, [P] * 7),
    ("a web page through a PAC file's proxy", "pac", {},
     ["--name", NAME, "--target", "http://192.0.2.1:8001/", "--echo-count", "3"], 8000, None, None, None, [P] * 7),
    ("a web server error", None, {}, ["--name", NAME, "--target", "http://192.0.2.1:8000/broken", "--echo-count", "3"],
     8000, "target", 503, "HTTP 503", [P] * 6 + [F]),
    ("no web server", None, {}, ["--name", NAME, "--target", "http://192.0.2.1:8001/", "--echo-count", "3"],
     8000, "target", 12029, "no response", [P] * 6 + [F]),
    # The request runs on past the deadline; the diagnosis does not wait for it.
    ("a web server that never answers", None, {},
     ["--name", NAME, "--target", "http://192.0.2.1:8002/", "--echo-count", "3"], 2000, "target", ERROR_TIMEOUT,
     "deadline passed", [P] * 6 + [F]),
    ("nothing named: only the way to the gateway", None, {}, ["--echo-count", "3"], 8000, None, None, None, [P, P, P, P, S, S, S]),
]

failures = 0
for name, action, modes, arguments, deadline, failed, error, evidence, outcomes in cases:
    problems = []
    name_servers(modes)
    if action == "pac":
        proxy_settings("http://192.0.2.1:8000/proxy.pac")
    elif action:
        network(action)
    try:
        document, code = doctor(arguments + ["--deadline", str(deadline)] if "--deadline" not in arguments
                                else arguments)
    finally:
        if action == "pac":
            proxy_settings(None)
        network("mend")
        name_servers({})
    stages = document["stages"]
    verdict = document["verdict"]
    seen = [s["outcome"] for s in stages]
    if seen != outcomes:
        problems.append("outcomes %s, expected %s" % (seen, outcomes))
    if verdict["failedStage"] != failed:
        problems.append("verdict names %s, expected %s" % (verdict["failedStage"], failed))
    # The code beside the name: null where no stage failed, as in the stages.
    expected_code = None if failed is None else STAGES.index(failed) + 1
    if verdict["failedStageCode"] != expected_code:
        problems.append("verdict's failedStageCode %s, expected %s" % (verdict["failedStageCode"], expected_code))
    if (code == 0) != (failed is None):
        problems.append("exit code %d" % code)
    if failed is not None:
        stage = stages[STAGES.index(failed)]
        if stage["error"] != error:
            problems.append("error %s, expected %s" % (stage["error"], error))
        if evidence not in stage["evidence"]:
            problems.append("evidence %r lacks %r" % (stage["evidence"], evidence))
        if verdict["error"] != error:
            problems.append("the verdict's error %s" % verdict["error"])
    elif action == "pac" and "proxy 192.0.2.1:8000 (from the PAC file): HTTP 200" not in stages[6]["evidence"]:
        problems.append("the PAC file's proxy was not used: %r" % stages[6]["evidence"])
    elif evidence is not None and evidence not in stages[STAGES.index("gateway")]["evidence"]:
        problems.append("the gateway's evidence %r lacks %r" % (stages[3]["evidence"], evidence))
    # Within the deadline (the system resolver's own waits aside, which
    # these cases keep at one second), and every stage's time in its total.
    if verdict["elapsedMilliseconds"] > deadline + 150:
        problems.append("took %d ms, deadline %d ms" % (verdict["elapsedMilliseconds"], deadline))
    if sum(s["elapsedMilliseconds"] for s in stages) > verdict["elapsedMilliseconds"] + 7:
        problems.append("the stages' times exceed the whole")
    for s in stages:
        if s["outcome"] == P and s["stage"] == "gateway" and not (
                s["probesSent"] == 3 and s["probesAnswered"] == 3 and s["roundTripMaximumMicroseconds"] is not None):
            problems.append("gateway probes %s" % s)
        if s["outcome"] == P and s["stage"] == "name servers" and s["probesAnswered"] != 2:
            problems.append("name servers answered: %s" % s)
    print("%-46s %s  (%d ms) %s" % (name, "ok" if not problems else "FAILED", verdict["elapsedMilliseconds"],
                                    verdict["evidence"]))
    for problem in problems:
        print("    " + problem)
        failures += 1
    if problems:
        print(json.dumps(document, indent=1))
print("%d case(s), %d problem(s)" % (len(cases), failures))
sys.exit(1 if failures else 0)
