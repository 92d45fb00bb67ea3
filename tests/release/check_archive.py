#!/usr/bin/env python3
"""Checks of a release archive, unpacked, and of the folder it came in:

  check_archive.py sums DIST                  SHA256SUMS matches every archive in DIST
  check_archive.py notices PACKAGE COMPILER   THIRD-PARTY-NOTICES has the toolchain and the
                                              licence text of every runtime DLL shipped
  check_archive.py sbom PACKAGE SCHEMA        the SPDX document is valid and lists every file
                                              with its hashes and origin
  check_archive.py paths PACKAGE PATH...      no shipped file holds any PATH, plain,
                                              as a symbol name or in UTF-16
  check_archive.py links PACKAGE              every relative link of every shipped document
                                              (.md) reaches a shipped file, and its heading
  check_archive.py same DIST DIST             two folders of archives hold the same bytes
  check_archive.py planted DIST PACKAGE SCHEMA COMPILER PATH
                                              each check above fails on a planted fault:
                                              a changed byte, a missing notice, a hash or
                                              file left out, a build path, a broken link

Each prints what it found and exits 1 on the first failed check."""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

# Headings make anchors by the one rule of the source tree's link check.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs"))
from check_links import anchors  # noqa: E402


class Failed(Exception):
    pass


def require(condition, message):
    if not condition:
        raise Failed(message)


def digest(path, algorithm="sha256"):
    h = hashlib.new(algorithm)
    with open(path, "rb") as f:
        h.update(f.read())
    return h.hexdigest()


def files_of(package):
    found = []
    for folder, _, names in os.walk(package):
        for name in names:
            found.append(os.path.relpath(os.path.join(folder, name), package).replace(os.sep, "/"))
    return sorted(found)


def check_sums(dist):
    path = os.path.join(dist, "SHA256SUMS")
    require(os.path.isfile(path), "no SHA256SUMS beside the archives")
    listed = {}
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            match = re.fullmatch(r"([0-9a-f]{64})  (\S+)", line)
            require(match, "SHA256SUMS: not a sha256sum line: %r" % line)
            listed[match.group(2)] = match.group(1)
    archives = sorted(n for n in os.listdir(dist) if n.endswith(".zip"))
    require(archives, "no archive in %s" % dist)
    require(sorted(listed) == archives, "SHA256SUMS lists %s, the folder holds %s" % (sorted(listed), archives))
    for name in archives:
        require(digest(os.path.join(dist, name)) == listed[name], "%s does not match its SHA-256 sum" % name)
    return "SHA256SUMS matches %s" % ", ".join(archives)


def runtime_dlls(package):
    return sorted(n for n in os.listdir(os.path.join(package, "bin")) if n.endswith(".dll") and n != "Kestrune.dll")


def check_notices(package, compiler):
    path = os.path.join(package, "THIRD-PARTY-NOTICES")
    require(os.path.isfile(path), "no THIRD-PARTY-NOTICES")
    with open(path, encoding="utf-8") as f:
        notices = f.read()
    version = subprocess.run([compiler, "--version"], stdout=subprocess.PIPE, text=True, check=True).stdout
    require(version.splitlines()[0] in notices, "THIRD-PARTY-NOTICES does not name the toolchain %r" %
            version.splitlines()[0])
    dlls = runtime_dlls(package)
    require(dlls, "no runtime DLL in bin/")
    for name in dlls:
        # The section of each DLL names its Debian package; that package's
        # copyright file, as this machine has it, follows whole.
        match = re.search(r"^[^\n]*\bbin/%s\b[^\n]*: Debian package (\S+) (\S+)$" % re.escape(name), notices, re.M)
        require(match, "THIRD-PARTY-NOTICES has no section for bin/%s" % name)
        with open("/usr/share/doc/%s/copyright" % match.group(1), encoding="utf-8") as f:
            text = f.read().rstrip("\n")
        require(text in notices, "THIRD-PARTY-NOTICES lacks the licence text of bin/%s (%s)" % (name, match.group(1)))
    if any(n.startswith(("libstdc++", "libgcc")) for n in dlls):
        require("GCC RUNTIME LIBRARY EXCEPTION" in notices, "THIRD-PARTY-NOTICES lacks the GCC runtime exception")
    return "THIRD-PARTY-NOTICES: the toolchain and the licences of %s" % ", ".join(dlls)


def check_sbom(package, schema_path):
    import jsonschema

    documents = [n for n in os.listdir(package) if n.endswith(".spdx.json")]
    require(len(documents) == 1, "not one SPDX document at the top of the archive: %s" % documents)
    with open(os.path.join(package, documents[0]), encoding="utf-8") as f:
        document = json.load(f)
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    errors = sorted(jsonschema.Draft7Validator(schema).iter_errors(document), key=str)
    require(not errors, "the SPDX document breaks its schema: %s" % (errors[0].message if errors else ""))
    ids = [e["SPDXID"] for e in document["packages"] + document["files"]] + [document["SPDXID"]]
    require(len(ids) == len(set(ids)), "an SPDXID is used twice")
    for r in document["relationships"]:
        require(r["spdxElementId"] in ids and r["relatedSpdxElement"] in ids, "a relationship names no element: %s" % r)
    contained = {r["relatedSpdxElement"] for r in document["relationships"] if r["relationshipType"] == "CONTAINS"}
    listed = {}
    for entry in document["files"]:
        name = entry["fileName"][2:]
        require(name not in listed, "%s is listed twice" % name)
        listed[name] = entry
        require(entry["SPDXID"] in contained, "%s is in no package" % name)
        require(entry.get("comment"), "%s has no origin" % name)
    shipped = [n for n in files_of(package) if n != documents[0]]
    require(sorted(listed) == shipped, "the SPDX document lists %s; the archive holds %s" %
            (sorted(set(listed) ^ set(shipped)), "the others"))
    for name, entry in listed.items():
        sums = {c["algorithm"]: c["checksumValue"] for c in entry["checksums"]}
        full = os.path.join(package, name)
        require(sums.get("SHA256") == digest(full) and sums.get("SHA1") == digest(full, "sha1"),
                "the SPDX hashes of %s are not its own" % name)
    for name in runtime_dlls(package):
        require("Debian package" in listed["bin/" + name]["comment"], "bin/%s has no Debian origin" % name)
    return "%s: valid, %d files with their hashes and origins" % (documents[0], len(listed))


def path_forms(path):
    path = os.path.realpath(path)
    return {path.encode(), re.sub(r"[^A-Za-z0-9]", "_", path).encode(), path.encode("utf-16-le"),
            path.replace("/", "\\").encode("utf-16-le")}


def check_paths(package, paths):
    forms = set()
    for path in paths:
        forms |= path_forms(path)
    for name in files_of(package):
        with open(os.path.join(package, name), "rb") as f:
            data = f.read()
        for form in forms:
            require(form not in data, "%s holds a build path (%r)" % (name, form[:60]))
    return "no shipped file holds %s" % ", ".join(paths)


def check_links(package):
    top = os.path.realpath(package)
    checked = 0
    documents = [n for n in files_of(package) if n.endswith(".md")]
    for name in documents:
        with open(os.path.join(package, name), encoding="utf-8") as f:
            text = re.sub(r"```.*?```", "", f.read(), flags=re.S)
        # Also where a link's text runs over more than one line.
        for target in re.findall(r"\]\(([^)\s]+)\)", re.sub(r"`[^`\n]*`", "", text)):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue
            file_part, _, anchor = target.partition("#")
            full = os.path.realpath(os.path.join(os.path.dirname(os.path.join(package, name)), file_part)) \
                if file_part else os.path.realpath(os.path.join(package, name))
            require(full == top or full.startswith(top + os.sep), "%s links out of the archive: %s" % (name, target))
            require(os.path.exists(full), "%s links to %s, which the archive lacks" % (name, target))
            if anchor:
                require(full.endswith(".md") and anchor in anchors(full),
                        "%s links to %s, a heading %s lacks" % (name, target, file_part or name))
            checked += 1
    return "%d relative links of %d documents reach what they name" % (checked, len(documents))


def check_same(first, second):
    names = sorted(os.listdir(first))
    require(names == sorted(os.listdir(second)), "the folders hold %s and %s" % (names, sorted(os.listdir(second))))
    different = []
    for name in names:
        a, b = os.path.join(first, name), os.path.join(second, name)
        if digest(a) == digest(b):
            continue
        if name.endswith(".zip"):
            # Name the members that differ, for the report.
            with zipfile.ZipFile(a) as za, zipfile.ZipFile(b) as zb:
                members = {i.filename: (i.CRC, i.date_time, i.external_attr) for i in za.infolist()}
                others = {i.filename: (i.CRC, i.date_time, i.external_attr) for i in zb.infolist()}
                inner = [m for m in sorted(set(members) | set(others)) if members.get(m) != others.get(m)]
            different.append("%s (%s)" % (name, ", ".join(inner) or "order or compression"))
        else:
            different.append(name)
    require(not different, "the two packagings differ: %s" % "; ".join(different))
    return "the same bytes: %s" % ", ".join(names)


def expect_failure(what, check, *arguments):
    try:
        check(*arguments)
    except Failed as failure:
        print("  planted %s: caught (%s)" % (what, failure))
        return
    raise Failed("planted %s: the check passed" % what)


def check_planted(dist, package, schema, compiler, path):
    with tempfile.TemporaryDirectory() as work:
        def copy_dist():
            target = tempfile.mkdtemp(dir=work)
            for name in os.listdir(dist):
                shutil.copy(os.path.join(dist, name), target)
            return target

        def copy_package():
            target = os.path.join(tempfile.mkdtemp(dir=work), os.path.basename(package))
            shutil.copytree(package, target)
            return target

        def change_byte(file, offset=-100):
            with open(file, "r+b") as f:
                f.seek(offset, os.SEEK_END)
                byte = f.read(1)
                f.seek(-1, os.SEEK_CUR)
                f.write(bytes([byte[0] ^ 1]))

        def append(file, data):
            with open(file, "ab") as f:
                f.write(data)

        archive = sorted(n for n in os.listdir(dist) if n.endswith(".zip"))[0]
        changed = copy_dist()
        change_byte(os.path.join(changed, archive))
        expect_failure("changed byte of %s" % archive, check_sums, changed)
        unlisted = copy_dist()
        shutil.copy(os.path.join(unlisted, archive), os.path.join(unlisted, "extra.zip"))
        expect_failure("archive missing from SHA256SUMS", check_sums, unlisted)
        expect_failure("changed byte, second packaging", check_same, dist, changed)

        winpthread = [n for n in runtime_dlls(package) if "winpthread" in n][0]
        missing = copy_package()
        notices = os.path.join(missing, "THIRD-PARTY-NOTICES")
        with open(notices, encoding="utf-8") as f:
            text = f.read()
        cut = text.index("bin/" + winpthread)
        with open(notices, "w", encoding="utf-8") as f:
            f.write(text[: text.rfind("=" * 78, 0, cut)])
        expect_failure("notice of %s left out" % winpthread, check_notices, missing, compiler)
        no_exception = copy_package()
        with open(os.path.join(no_exception, "THIRD-PARTY-NOTICES"), "w", encoding="utf-8") as f:
            f.write(text.replace("GCC RUNTIME LIBRARY EXCEPTION", "GCC RUNTIME LIBRARY"))
        expect_failure("the GCC runtime exception's text cut", check_notices, no_exception, compiler)
        os.remove(os.path.join(no_exception, "THIRD-PARTY-NOTICES"))
        expect_failure("no THIRD-PARTY-NOTICES", check_notices, no_exception, compiler)

        tampered = copy_package()
        change_byte(os.path.join(tampered, "bin", "Kestrune.dll"), -20)
        expect_failure("changed byte of bin/Kestrune.dll after the SPDX document", check_sbom, tampered, schema)
        extra = copy_package()
        append(os.path.join(extra, "docs", "unlisted.md"), b"# Not listed\n")
        expect_failure("a file the SPDX document does not list", check_sbom, extra, schema)
        broken = copy_package()
        spdx = [n for n in os.listdir(broken) if n.endswith(".spdx.json")][0]
        with open(os.path.join(broken, spdx), encoding="utf-8") as f:
            document = json.load(f)
        document["files"][0]["checksums"] = [c for c in document["files"][0]["checksums"] if c["algorithm"] != "SHA1"]
        document["spdxVersion"] = "SPDX-2"
        with open(os.path.join(broken, spdx), "w", encoding="utf-8") as f:
            json.dump(document, f)
        expect_failure("an SPDX document against its schema", check_sbom, broken, schema)

        with_path = copy_package()
        append(os.path.join(with_path, "bin", "Kestrune.dll"), os.path.realpath(path).encode())
        expect_failure("a build path in bin/Kestrune.dll", check_paths, with_path, [path])
        with_symbol = copy_package()
        append(os.path.join(with_symbol, "lib", "libKestrune.dll.a"),
               re.sub(r"[^A-Za-z0-9]", "_", os.path.realpath(path) + "/delay-load/libole32_delay.a").encode())
        expect_failure("a build path as a symbol name", check_paths, with_symbol, [path])

        out_of_archive = copy_package()
        append(os.path.join(out_of_archive, "docs", "json.md"), b"\nSee [fuzzing](../fuzz/README.md).\n")
        expect_failure("a link to ../fuzz/README.md", check_links, out_of_archive)
        no_heading = copy_package()
        append(os.path.join(no_heading, "README.md"), b"\nSee [signing](docs/release.md#no-such-heading).\n")
        expect_failure("a link to a missing heading", check_links, no_heading)
    return "every planted fault was caught"


def main():
    checks = {"sums": check_sums, "notices": check_notices, "sbom": check_sbom,
              "paths": lambda package, *paths: check_paths(package, paths), "links": check_links,
              "same": check_same, "planted": check_planted}
    if len(sys.argv) < 3 or sys.argv[1] not in checks:
        sys.exit(__doc__)
    try:
        print(checks[sys.argv[1]](*sys.argv[2:]))
    except Failed as failure:
        print("FAILED: %s" % failure)
        sys.exit(1)


if __name__ == "__main__":
    main()
