#!/usr/bin/env python3
"""Makes the release archive of each built tree named, and SHA256SUMS over
them, in OUT:

    package.py OUT TREE...

For each tree: installs it into a staging folder named as the archive
(Kestrune-VERSION-ARCH), signs the DLL and the demo client when a
certificate is named in the environment, writes THIRD-PARTY-NOTICES (the
licence texts of the runtime DLLs shipped, from their Debian packages'
copyright files) and an SPDX 2.3 bill of materials of every file, and zips
the folder: entries in name order, every time the commit's date, modes
0644 and 0755 only, so that one commit gives the same bytes in any folder.

Signing (Authenticode, osslsigncode):
    KESTRUNE_SIGN_PKCS12           the certificate and its key (.p12/.pfx)
    KESTRUNE_SIGN_PASSWORD         its password (or KESTRUNE_SIGN_PASSWORD_FILE)
    KESTRUNE_SIGN_TIMESTAMP_URL    optional: an RFC 3161 time-stamp server; without
                                   one the signing time is the commit's date, and
                                   one certificate gives the same bytes each time
"""
import datetime
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

EXECUTABLE_SUFFIXES = (".dll", ".exe")
SIGNED = ("bin/Kestrune.dll", "bin/kestrune-info.exe")
NOTICES = "THIRD-PARTY-NOTICES"


def fail(message):
    sys.exit("package: " + message)


def run(command, **options):
    try:
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **options)
    except FileNotFoundError:
        fail("%s is not installed (scripts/setup installs it)" % command[0])
    if result.returncode != 0:
        fail("%s failed:\n%s" % (" ".join(command), result.stdout))
    return result.stdout


def tree_facts(tree):
    with open(os.path.join(tree, "release-info.json"), encoding="utf-8") as f:
        facts = json.load(f)
    with open(os.path.join(tree, "generated", "commit_time"), encoding="utf-8") as f:
        text = f.read().strip()
    # Outside a git checkout: SOURCE_DATE_EPOCH, as the linker took it, else now.
    facts["time"] = int(text or os.environ.get("SOURCE_DATE_EPOCH") or datetime.datetime.now().timestamp())
    with open(os.path.join(tree, "generated", "kestrune_commit.h"), encoding="utf-8") as f:
        facts["commit"] = f.read().split('KESTRUNE_COMMIT "')[1].split('"')[0]
    compiler = os.path.realpath(shutil.which(facts["compiler"]) or facts["compiler"])
    facts["compiler_version"] = run([facts["compiler"], "--version"]).splitlines()[0]
    facts["compiler_package"] = run(["dpkg-query", "-S", compiler]).splitlines()[0].split(":")[0]
    facts["compiler_package_version"] = run(["dpkg-query", "-W", "-f=${Version}", facts["compiler_package"]]).strip()
    facts["origins"] = {}
    with open(os.path.join(tree, "runtime", "origins.txt"), encoding="utf-8") as f:
        for line in f.read().splitlines():
            name, path = line.split("\t")
            facts["origins"][name] = path
    return facts


def debian_package(path):
    """The Debian package that installed PATH, its version and its copyright text."""
    owner = run(["dpkg-query", "-S", path]).splitlines()[0].split(":")[0]
    version = run(["dpkg-query", "-W", "-f=${Version}", owner]).strip()
    with open("/usr/share/doc/%s/copyright" % owner, encoding="utf-8") as f:
        copyright_text = f.read()
    return owner, version, copyright_text


def sign(stage, facts):
    certificate = os.environ.get("KESTRUNE_SIGN_PKCS12")
    if not certificate:
        return False
    password_file = os.environ.get("KESTRUNE_SIGN_PASSWORD_FILE")
    with tempfile.TemporaryDirectory() as private:
        if not password_file:
            # Read from a private file, never from the command line, where
            # every user of the machine could see it.
            password_file = os.path.join(private, "password")
            with open(os.open(password_file, os.O_WRONLY | os.O_CREAT, 0o600), "w", encoding="utf-8") as f:
                f.write(os.environ.get("KESTRUNE_SIGN_PASSWORD", ""))
        for name in SIGNED:
            path = os.path.join(stage, name)
            signed = os.path.join(private, os.path.basename(name))
            command = ["osslsigncode", "sign", "-pkcs12", certificate, "-readpass", password_file, "-h", "sha256",
                       "-n", "Kestrune", "-in", path, "-out", signed]
            url = os.environ.get("KESTRUNE_SIGN_TIMESTAMP_URL")
            command += ["-ts", url] if url else ["-time", str(facts["time"])]
            run(command)
            shutil.copyfile(signed, path)
    return True


def write_notices(stage, facts):
    """THIRD-PARTY-NOTICES: the toolchain, then each runtime DLL's package and licence."""
    packages = {}
    for name in sorted(facts["origins"]):
        owner, version, text = debian_package(facts["origins"][name])
        packages.setdefault((owner, version, text), []).append(name)
    lines = [
        "Third-party notices for %s" % facts["name"],
        "",
        "Kestrune.dll and kestrune-info.exe were built with %s" % facts["compiler_version"],
        "(%s, Debian package %s %s)." % (facts["compiler"], facts["compiler_package"], facts["compiler_package_version"]),
        "",
        "The runtime DLLs in bin/ are parts of that toolchain, copied from its",
        "Debian packages and stripped. Their licences follow, as the packages'",
        "copyright files state them; the GCC runtime libraries are covered by the",
        "GCC Runtime Library Exception stated there.",
        "",
    ]
    for (owner, version, text), names in sorted(packages.items()):
        lines += ["=" * 78, "%s: Debian package %s %s" % (", ".join("bin/" + n for n in names), owner, version),
                  "=" * 78, "", text.rstrip("\n"), ""]
    with open(os.path.join(stage, NOTICES), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines))
    return {name: (owner, version) for (owner, version, _), names in packages.items() for name in names}


def shipped_files(stage):
    files = []
    for folder, dirs, names in os.walk(stage):
        dirs.sort()
        for name in names:
            files.append(os.path.relpath(os.path.join(folder, name), stage).replace(os.sep, "/"))
    return sorted(files)


def digest(path, algorithm):
    h = hashlib.new(algorithm)
    with open(path, "rb") as f:
        h.update(f.read())
    return h.hexdigest()


def write_bill_of_materials(stage, facts, runtime_origins, signed):
    """An SPDX 2.3 document: the archive as one package, every file with its
    hashes and where it came from."""
    name = facts["name"]
    when = datetime.datetime.fromtimestamp(facts["time"], datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    built = "built from commit %s by %s" % (facts["commit"] or "unknown", facts["compiler_version"])
    packages = [{
        "SPDXID": "SPDXRef-Package-Kestrune", "name": "Kestrune", "versionInfo": facts["version"],
        "supplier": "NOASSERTION", "downloadLocation": "NOASSERTION", "filesAnalyzed": False,
        "licenseConcluded": "NOASSERTION", "licenseDeclared": "NOASSERTION", "copyrightText": "NOASSERTION",
        "comment": "%s (%s), %s" % (name, facts["arch"], built),
    }]
    relationships = [{"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
                      "relatedSpdxElement": "SPDXRef-Package-Kestrune"}]
    debian_ids = {}
    for owner, version in sorted(set(runtime_origins.values())):
        spdx_id = "SPDXRef-Package-Debian-" + owner.replace("+", "plus")
        debian_ids[owner] = spdx_id
        packages.append({
            "SPDXID": spdx_id, "name": owner, "versionInfo": version, "supplier": "Organization: Debian",
            "downloadLocation": "NOASSERTION", "filesAnalyzed": False, "licenseConcluded": "NOASSERTION",
            "licenseDeclared": "NOASSERTION", "copyrightText": "NOASSERTION",
            "comment": "the Debian package the runtime DLLs were copied from; licences in " + NOTICES,
        })
    files = []
    for number, path in enumerate(shipped_files(stage), 1):
        full = os.path.join(stage, path)
        spdx_id = "SPDXRef-File-%d" % number
        base = os.path.basename(path)
        if path.startswith("bin/") and base in runtime_origins:
            owner, version = runtime_origins[base]
            origin = "from Debian package %s %s (%s), stripped" % (owner, version, facts["origins"][base])
            relationships.append({"spdxElementId": spdx_id, "relationshipType": "GENERATED_FROM",
                                  "relatedSpdxElement": debian_ids[owner]})
        elif path.endswith(EXECUTABLE_SUFFIXES) or path.endswith((".a", ".lib", ".debug")):
            origin = built + (", signed" if signed and path in SIGNED else "")
        elif path == NOTICES:
            origin = "written at packaging from the runtime DLLs' Debian copyright files"
        else:
            origin = "from the Kestrune sources or written by its build"
        files.append({
            "SPDXID": spdx_id, "fileName": "./" + path,
            "checksums": [{"algorithm": "SHA1", "checksumValue": digest(full, "sha1")},
                          {"algorithm": "SHA256", "checksumValue": digest(full, "sha256")}],
            "licenseConcluded": "NOASSERTION", "copyrightText": "NOASSERTION", "comment": origin,
        })
        relationships.append({"spdxElementId": "SPDXRef-Package-Kestrune", "relationshipType": "CONTAINS",
                              "relatedSpdxElement": spdx_id})
    document = {
        "spdxVersion": "SPDX-2.3", "dataLicense": "CC0-1.0", "SPDXID": "SPDXRef-DOCUMENT", "name": name,
        "documentNamespace": "urn:kestrune:spdx:%s:%s" % (name, facts["commit"] or facts["time"]),
        "creationInfo": {"created": when, "creators": ["Tool: kestrune-release-package"]},
        "packages": packages, "files": files, "relationships": relationships,
    }
    with open(os.path.join(stage, name + ".spdx.json"), "w", encoding="utf-8", newline="\n") as f:
        json.dump(document, f, indent=1)
        f.write("\n")


def write_zip(stage, archive, facts):
    # DOS times have no zone: the commit's date in UTC (1980 at the earliest).
    when = datetime.datetime.fromtimestamp(max(facts["time"], 315532800), datetime.timezone.utc)
    date_time = when.timetuple()[:6]
    top = facts["name"]
    entries = []
    for path in shipped_files(stage):
        parts = path.split("/")
        for depth in range(1, len(parts)):
            entries.append("/".join(parts[:depth]) + "/")
        entries.append(path)
    with zipfile.ZipFile(archive, "w") as z:
        for entry in [top + "/"] + sorted(set(entries)):
            name = entry if entry == top + "/" else top + "/" + entry
            info = zipfile.ZipInfo(name, date_time)
            info.create_system = 3
            if name.endswith("/"):
                info.external_attr = (0o40755 << 16) | 0x10
                z.writestr(info, b"")
                continue
            full = os.path.join(stage, entry)
            executable = entry.endswith(EXECUTABLE_SUFFIXES)
            info.external_attr = (0o100755 if executable else 0o100644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(full, "rb") as f:
                z.writestr(info, f.read(), compresslevel=9)


def package(tree, out):
    facts = tree_facts(tree)
    with tempfile.TemporaryDirectory() as work:
        stage = os.path.join(work, facts["name"])
        run(["cmake", "--install", tree, "--prefix", stage])
        signed = sign(stage, facts)
        origins = write_notices(stage, facts)
        write_bill_of_materials(stage, facts, origins, signed)
        archive = os.path.join(out, facts["name"] + ".zip")
        write_zip(stage, archive, facts)
    return archive


def main():
    if len(sys.argv) < 3:
        fail("usage: package.py OUT TREE...")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    archives = [package(tree, out) for tree in sys.argv[2:]]
    with open(os.path.join(out, "SHA256SUMS"), "w", encoding="utf-8", newline="\n") as f:
        for archive in sorted(archives):
            f.write("%s  %s\n" % (digest(archive, "sha256"), os.path.basename(archive)))
    for archive in sorted(archives):
        print(archive)


if __name__ == "__main__":
    main()
