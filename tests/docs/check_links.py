#!/usr/bin/env python3
"""Checks every relative link of the Markdown documents named: the file or
folder it names exists, and a #fragment names a heading of the Markdown
file it points into (as GitHub makes anchors of headings).

    check_links.py ROOT PATH...

Each PATH (relative to ROOT) is a Markdown file or a folder whose *.md files
are all checked. Links to other sites (a scheme such as https:) are not
followed. Exits 1 naming every broken link."""
import os
import re
import sys

LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
FENCE = re.compile(r"^(```|~~~)")


def anchors(path):
    """The anchors of a Markdown file's headings, as GitHub makes them."""
    found = set()
    seen = {}
    in_fence = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if FENCE.match(line):
                in_fence = not in_fence
                continue
            heading = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
            if in_fence or not heading:
                continue
            slug = heading.group(1).strip().lower()
            slug = re.sub(r"[^\w\- ]", "", slug).replace(" ", "-")
            count = seen.get(slug, 0)
            seen[slug] = count + 1
            found.add(slug if count == 0 else "%s-%d" % (slug, count))
    return found


def links(path):
    """The link targets of a Markdown file outside code, with their lines."""
    in_fence = False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if FENCE.match(line):
                in_fence = not in_fence
                continue
            if in_fence:
                continue
            # Inline code is no link.
            for target in LINK.findall(re.sub(r"`[^`]*`", "", line)):
                yield number, target


def check(root, document):
    broken = []
    for number, target in links(document):
        if re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", target):
            continue
        path, _, fragment = target.partition("#")
        resolved = os.path.normpath(os.path.join(os.path.dirname(document), path)) if path else document
        where = "%s:%d: %s" % (os.path.relpath(document, root), number, target)
        if not os.path.exists(resolved):
            broken.append(where + " (no such file)")
        elif fragment and resolved.endswith(".md") and fragment not in anchors(resolved):
            broken.append(where + " (no such heading)")
    return broken


def main():
    root = sys.argv[1]
    documents = []
    for name in sys.argv[2:]:
        path = os.path.join(root, name)
        if os.path.isdir(path):
            documents += sorted(os.path.join(path, f) for f in os.listdir(path) if f.endswith(".md"))
        else:
            documents.append(path)
    broken = []
    for document in documents:
        broken += check(root, document)
    for line in broken:
        print("broken link: " + line)
    print("%d document(s), %d broken link(s)" % (len(documents), len(broken)))
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
