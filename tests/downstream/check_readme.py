#!/usr/bin/env python3
"""Checks that the README's table of public headers names exactly the public
headers, and that the first program it quotes is the one the install test
builds (examples/first_program.cpp).

Usage: check_readme.py SOURCE_ROOT FOLDERS

FOLDERS: the engine's folders, separated by ";". The public headers are the
ones cmake/public_headers.cmake names (the ones the install step installs).
In the first column of the table under "### Public headers" a name in
backticks ending in "/" is a folder; the header names after it (without a
"/") are in that folder. Exit status 1 when a header is missing from the table
or the table names one that is not public.
"""
import os
import re
import subprocess
import sys


def table_headers(readme):
    text = open(readme, encoding="utf-8").read()
    section = text.split("### Public headers", 1)[1].split("\n#", 1)[0]
    named = set()
    for line in section.splitlines():
        if not line.startswith("| `"):
            continue
        folder = ""
        for token in re.findall(r"`([^`]+)`", line.split("|")[1]):
            if token.endswith("/"):
                folder = token
            elif token.endswith(".h"):
                named.add(token if "/" in token else folder + token)
    return named


def quoted_example(root):
    """The C++ blocks of the README's "### A first program" that are not in
    examples/first_program.cpp, line for line (the README quotes the
    program the install test builds and runs)."""
    text = open(os.path.join(root, "README.md"), encoding="utf-8").read()
    section = text.split("### A first program", 1)[1].split("\n### ", 1)[0]
    program = open(os.path.join(root, "examples", "first_program.cpp"), encoding="utf-8").read()
    blocks = re.findall(r"```cpp\n(.*?)```", section, re.S)
    return [b for b in blocks if b not in program] if blocks else ["(no C++ block)"]


def main():
    root, folders = os.path.realpath(sys.argv[1]), sys.argv[2]
    for block in quoted_example(root):
        print("README.md: this part of \"A first program\" is not in examples/first_program.cpp:\n" + block)
        return 1
    listed = subprocess.run(
        ["cmake", "-DROOT=" + root, "-DFOLDERS=" + folders, "-P",
         os.path.join(root, "cmake", "public_headers.cmake")],
        capture_output=True, text=True, check=False)
    if listed.returncode != 0:
        sys.stderr.write(listed.stderr)
        return 2
    public = set(listed.stderr.split())
    named = table_headers(os.path.join(root, "README.md"))
    for h in sorted(public - named):
        print("README.md: the public header %s is missing from the table" % h)
    for h in sorted(named - public):
        print("README.md: the table names %s, which is not a public header" % h)
    if public != named:
        print("Make the table under \"### Public headers\" name exactly the installed headers.")
        return 1
    print("%d public headers, each named once in the README's table" % len(public))
    return 0


if __name__ == "__main__":
    sys.exit(main())
