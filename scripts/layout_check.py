#!/usr/bin/env python3
"""layout_check.py [ROOT]: every #include "..." of the project's own files
against README.md's table of which folder may use which, the one place that
rule is written. A file may include what lies in its own folder and in the
folders (or parts of them, such as `descr/speed_tables/`) its row names; "X
and what it uses" also grants X's row, and "whatever they test or show"
grants everything. Each crossing is reported as FILE:LINE with the rule it
broke, and the exit status is 1; 0 when every include keeps to the table.
Headers that git does not track (generated ones) and <...> includes are
not the table's business.
"""
import os
import re
import subprocess
import sys

TABLE_TITLE = "| Folder | May use |"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
TOKEN = re.compile(r"`([^`]+)`")


def read_table(readme):
    """{folder: (row text, [allowed prefixes], [folders whose rows count])}"""
    rows = {}
    lines = iter(readme.splitlines())
    for line in lines:
        if line.strip() == TABLE_TITLE:
            break
    else:
        raise SystemExit("layout_check: README.md has no '%s' table" %
                         TABLE_TITLE)
    next(lines, None)  # the |---| line
    for line in lines:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        folders = TOKEN.findall(cells[0])
        uses = cells[1]
        everything = "whatever" in uses
        paths = [t for t in TOKEN.findall(uses) if "/" in t]
        inherited = []
        for match in re.finditer(r"and what (?:it|they) uses?", uses):
            before = uses[:match.start()]
            # the folders named before "and what they use", back to a ';'
            clause = before[before.rfind(";") + 1:]
            inherited += [t for t in TOKEN.findall(clause) if t.endswith("/")]
        for folder in folders:
            rows[folder] = (cells[1], ["" if everything else None] + paths,
                            inherited)
    return rows


def allowed_prefixes(rows, folder, seen=None):
    seen = set() if seen is None else seen
    if folder in seen or folder not in rows:
        return []
    seen.add(folder)
    _, paths, inherited = rows[folder]
    out = [p for p in paths if p is not None]
    for other in inherited:
        out += allowed_prefixes(rows, other, seen)
    return out


def folder_of(path, rows):
    """The table's row a file belongs to: the longest folder it lies in."""
    best = None
    for folder in rows:
        if path.startswith(folder) and (best is None or
                                        len(folder) > len(best)):
            best = folder
    return best


def tracked_files(root):
    out = subprocess.run(["git", "ls-files"], cwd=root, capture_output=True,
                         text=True, check=True).stdout
    return [line for line in out.splitlines() if line]


def resolve(name, including, headers_by_name):
    """The tracked file an include names: beside the including file first,
    else the tracked headers whose path ends with the name."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), name))
    if beside in headers_by_name.get(os.path.basename(name), []):
        return [beside]
    return [h for h in headers_by_name.get(os.path.basename(name), [])
            if h == name or h.endswith("/" + name)]


def check(root):
    with open(os.path.join(root, "README.md"), encoding="utf-8") as readme:
        rows = read_table(readme.read())
    files = tracked_files(root)
    headers_by_name = {}
    for path in files:
        if path.endswith((".h", ".hpp")):
            headers_by_name.setdefault(os.path.basename(path), []).append(path)
    faults = []
    for path in files:
        if not path.endswith((".c", ".cc", ".cpp", ".h", ".hpp")):
            continue
        folder = folder_of(path, rows)
        if folder is None:
            continue
        prefixes = [folder] + allowed_prefixes(rows, folder)
        with open(os.path.join(root, path), encoding="utf-8",
                  errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                targets = resolve(match.group(1), path, headers_by_name)
                if targets and not any(t.startswith(p) for t in targets
                                       for p in prefixes):
                    faults.append("%s:%d: includes %s, but %s may use: %s" %
                                  (path, number, targets[0], folder,
                                   rows[folder][0]))
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..")
    faults = check(root)
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print("layout_check: %d includes cross README.md's folder table" %
              len(faults), file=sys.stderr)
        return 1
    print("layout_check: every include keeps to README.md's folder table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
