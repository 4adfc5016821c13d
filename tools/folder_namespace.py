#!/usr/bin/env python3
"""Puts the code of one folder into the namespace named after the folder.

    tools/folder_namespace.py <folder> [--sees core,command,...] [--users tests,apps]
    tools/folder_namespace.py <folder> --using-in FILE...

For every header and source under <folder> that does not open the namespace
yet, the declarations after the #include block are wrapped in
`namespace <folder> {` ... `}  // namespace <folder>`, and the folder's
namespace header (<folder>/<folder>_namespace.h, written from --sees: the
folders below it whose names its code uses unqualified) is included.

Forward declarations of another folder's types are moved out of the wrapped
part as `namespace <other> { struct Name; }`, here and, for the types of
<folder>, in every file of the folders given with --users (the folders above
it, the tests, the programs and the benchmarks), where they stand at file
scope.

With --using-in, the given files (tests, programs, benchmarks) get
`using namespace <folder>;` after their #include block instead.

Files left alone and named on standard error: those with `extern "C"`
entry points or `main`, those with no declarations (macros only), and those
with an #include after the first declaration. Running it again changes
nothing in a folder already done.
"""

import argparse
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDERS = ["core", "command", "forcefield", "building", "files", "softrender", "view", "compute", "shell"]
OUTSIDE = re.compile(r"^namespace ([a-z_:]+) \{")
OUTSIDE_NAMES = {"platform", "protocol", "align", "mlphylo", "engine", "sequence", "confsearch", "api", "welkit",
                 "tvqmart"} | set(FOLDERS)
FORWARD = re.compile(r"^(class|struct) ([A-Za-z_][A-Za-z0-9_]*);\s*$")
DEFINITION = re.compile(r"^(?:template <[^>]*>\s*)?(class|struct) ([A-Za-z_][A-Za-z0-9_]*)\b(?:\s+final)?\s*(?::[^;]*)?\{?\s*$")


def sources(folder):
    for base, _, names in os.walk(os.path.join(ROOT, folder)):
        for name in sorted(names):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(base, name)


def type_homes():
    """Maps each class or struct a header of the folders defines to its folder."""
    homes = {}
    for folder in FOLDERS:
        for path in sources(folder):
            if not path.endswith(".h"):
                continue
            with open(path, encoding="utf-8") as f:
                for line in f:
                    m = DEFINITION.match(line)
                    if m and not line.rstrip().endswith(";"):
                        homes.setdefault(m.group(2), set()).add(folder)
    return homes


def code_lines(lines):
    """Indexes of the lines outside comments that are neither blank nor preprocessor lines."""
    out = []
    in_comment = False
    for i, line in enumerate(lines):
        s = line.strip()
        if in_comment:
            if "*/" in s:
                in_comment = False
                s = s.split("*/", 1)[1].strip()
            else:
                continue
        if not s or s.startswith("//") or s.startswith("#"):
            continue
        if s.startswith("/*"):
            if "*/" not in s:
                in_comment = True
            continue
        out.append(i)
    return out


def header_name(folder):
    return f"{folder}/{folder}_namespace.h"


def converted(folder):
    return os.path.exists(os.path.join(ROOT, header_name(folder)))


def write_namespace_header(folder, sees, leak):
    path = os.path.join(ROOT, header_name(folder))
    lines = ["// The namespace of the folder's code, and the folders below it whose names",
             "// that code uses unqualified. A using-directive here stays inside the",
             "// folder's namespace: it does not reach code outside it.",
             "#pragma once",
             ""]
    for lower in sees:
        lines.append(f"namespace {lower} {{}}")
    if sees:
        lines.append("")
    lines.append(f"namespace {folder} {{")
    for lower in sees:
        lines.append(f"using namespace {lower};")
    lines.append(f"}}  // namespace {folder}")
    if leak:
        lines += ["",
                  "// Until the code above it that still lives in the global namespace (the",
                  "// computations, and through them the sequence workspace, the tests and the",
                  "// programs) names what it uses, the folder's names are visible there too.",
                  f"using namespace {folder};"]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def wrap(path, folder, homes, problems):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    rel = os.path.relpath(path, ROOT)
    if re.search(rf"^namespace {folder} \{{", text, re.M) or rel == header_name(folder):
        return False
    if 'extern "C"' in text or re.search(r"^int main\(", text, re.M):
        problems.append(f"{rel}: extern \"C\" or main")
        return False
    lines = text.split("\n")
    while lines and not lines[-1].strip():
        lines.pop()
    code = code_lines(lines)
    if not code:
        problems.append(f"{rel}: no declarations")
        return False
    # Leading declarations in other namespaces (`namespace platform { class
    # RegistryKey; }`) stay before the folder's namespace.
    ci = 0
    while ci < len(code):
        m = OUTSIDE.match(lines[code[ci]])
        if not m or m.group(1).split("::")[0] not in OUTSIDE_NAMES:
            break
        end = code[ci]
        if not re.search(r"\}\s*(//.*)?$", lines[end]):
            while end < len(lines) and not lines[end].startswith("}"):
                end += 1
        while ci < len(code) and code[ci] <= end:
            ci += 1
    if ci == len(code):
        problems.append(f"{rel}: no declarations")
        return False
    first = code[ci]
    # The namespace opens after the last preprocessor line before the first
    # declaration (the comment above that declaration stays with it).
    start = 0
    for i in range(first):
        if lines[i].strip().startswith("#") or i in code:
            start = i + 1
    for i in range(first, len(lines)):
        if re.match(r"\s*#\s*include", lines[i]):
            problems.append(f"{rel}:{i + 1}: #include after the first declaration")
            return False
    body = lines[start:]
    moved = []
    kept = []
    for line in body:
        m = FORWARD.match(line)
        if m:
            owners = homes.get(m.group(2), set())
            if owners and folder not in owners and len(owners) == 1:
                owner = next(iter(owners))
                if converted(owner):
                    moved.append(f"namespace {owner} {{ {m.group(1)} {m.group(2)}; }}")
                else:
                    moved.append(line)
                continue
        kept.append(line)
    while kept and not kept[0].strip():
        kept.pop(0)
    head = lines[:start]
    own_include = f'#include "{header_name(folder)}"'
    if path.endswith(".h") or not any(l.startswith(f'#include "{folder}/') for l in head):
        last_include = max((i for i, l in enumerate(head) if l.startswith("#include")), default=-1)
        if last_include < 0:
            pragma = max(i for i, l in enumerate(head) if l.startswith("#"))
            head = head[:pragma + 1] + ["", own_include] + head[pragma + 1:]
        else:
            head = head[:last_include + 1] + [own_include] + head[last_include + 1:]
    while head and not head[-1].strip():
        head.pop()
    out = head + [""]
    if moved:
        out += moved + [""]
    out += [f"namespace {folder} {{", ""] + kept + ["", f"}}  // namespace {folder}", ""]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out))
    return True


def requalify_users(folder, users, homes):
    """File-scope forward declarations of the folder's types in other folders."""
    changed = 0
    for user in users:
        for path in sources(user):
            with open(path, encoding="utf-8") as f:
                lines = f.read().split("\n")
            depth = 0
            touched = False
            for i, line in enumerate(lines):
                m = FORWARD.match(line)
                if m and depth == 0 and homes.get(m.group(2)) == {folder}:
                    lines[i] = f"namespace {folder} {{ {m.group(1)} {m.group(2)}; }}"
                    touched = True
                if re.match(r"^namespace [A-Za-z_:]+ \{\s*$", line):
                    depth += 1
                elif re.match(r"^\}  // namespace", line):
                    depth -= 1
            if touched:
                with open(path, "w", encoding="utf-8") as f:
                    f.write("\n".join(lines))
                changed += 1
    return changed


def add_using(folder, paths):
    for path in paths:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        line = f"using namespace {folder};"
        if line in lines:
            continue
        last = max(i for i, l in enumerate(lines) if l.startswith("#include"))
        usings = last + 1
        while usings + 1 < len(lines) and lines[usings + 1].startswith("using namespace "):
            usings += 1
        if usings == last + 1 and lines[usings].strip():
            lines[last + 1:last + 1] = ["", line]
        elif usings == last + 1:
            lines[last + 1:last + 1] = ["", line]
        else:
            lines.insert(usings + 1, line)
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder")
    parser.add_argument("--sees", default="", help="the folders below, comma-separated")
    parser.add_argument("--users", default="", help="folders whose forward declarations of its types to requalify")
    parser.add_argument("--leak", action="store_true",
                        help="make the names visible in the global namespace too, for code above still there")
    parser.add_argument("--using-in", nargs="+", default=[], help="files to give a using-directive")
    args = parser.parse_args()
    if args.using_in:
        add_using(args.folder, args.using_in)
        return
    sees = [s for s in args.sees.split(",") if s]
    users = [s for s in args.users.split(",") if s]
    homes = type_homes()
    write_namespace_header(args.folder, sees, args.leak)
    problems = []
    wrapped = sum(wrap(p, args.folder, homes, problems) for p in sources(args.folder))
    changed = requalify_users(args.folder, users, homes)
    print(f"{args.folder}: {wrapped} files wrapped, {changed} files of its users requalified")
    for p in problems:
        print(p, file=sys.stderr)


if __name__ == "__main__":
    main()
