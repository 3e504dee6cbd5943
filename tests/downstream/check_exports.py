#!/usr/bin/env python3
"""Checks that the public headers declare only what the shared library exports.

Usage: check_exports.py SOURCE_ROOT LIBRARY FOLDERS

FOLDERS: the engine's folders, separated by ";". The public headers are the
ones cmake/public_headers.cmake names. Parses them with clang (one translation
unit including them all) and lists each function or variable declared in one
of them that needs a symbol (not inline, not a template, not internal
linkage) but that LIBRARY does not export. Exit status 1 when there is any.
"""
import json
import os
import subprocess
import sys
import tempfile


def main():
    root, library, folders = os.path.realpath(sys.argv[1]), sys.argv[2], sys.argv[3]
    listed = subprocess.run(
        ["cmake", "-DROOT=" + root, "-DFOLDERS=" + folders, "-P",
         os.path.join(root, "cmake", "public_headers.cmake")],
        capture_output=True, text=True, check=False)
    if listed.returncode != 0:
        sys.stderr.write(listed.stderr)
        return 2
    headers = listed.stderr.split()
    unit = "".join('#include "%s"\n' % h for h in headers)
    # The system headers they include go into a precompiled header first: a
    # dump leaves out what it reads from one, which keeps the dump to the
    # library's own declarations (a thirtieth of the size).
    system = set()
    for h in headers:
        with open(os.path.join(root, h), encoding="utf-8") as f:
            system.update(line.strip() for line in f if line.startswith("#include <"))
    with tempfile.TemporaryDirectory() as temp:
        pch = os.path.join(temp, "system.pch")
        built = subprocess.run(
            ["clang++", "-std=c++20", "-x", "c++-header", "-", "-o", pch],
            input="\n".join(sorted(system)).encode(), capture_output=True, check=False)
        if built.returncode != 0:
            sys.stderr.write(built.stderr.decode(errors="replace"))
            return 2
        dump = subprocess.run(
            ["clang++", "-std=c++20", "-fsyntax-only", "-I", root, "-include-pch", pch, "-x", "c++", "-",
             "-Xclang", "-ast-dump=json"],
            input=unit.encode(), capture_output=True, check=False)
    if dump.returncode != 0:
        sys.stderr.write(dump.stderr.decode(errors="replace"))
        return 2
    ast = json.loads(dump.stdout)
    symbols = subprocess.run(["nm", "-D", "--defined-only", library], capture_output=True,
                             text=True, check=True).stdout.split()
    exported = set(symbols)
    public = {os.path.join(root, h) for h in headers}

    # The JSON dump names a file only where it changes from the location
    # printed before, so locations are read in dump order.
    state = {"file": None}

    def bare(loc):
        if "file" in loc:
            state["file"] = loc["file"]
        return state["file"]

    def read(loc):
        if "spellingLoc" in loc or "expansionLoc" in loc:
            bare(loc.get("spellingLoc", {}))
            return bare(loc.get("expansionLoc", {}))
        return bare(loc)

    templates = {"FunctionTemplateDecl", "ClassTemplateDecl", "VarTemplateDecl",
                 "ClassTemplatePartialSpecializationDecl", "TypeAliasTemplateDecl"}
    functions = {"FunctionDecl", "CXXMethodDecl", "CXXConstructorDecl", "CXXDestructorDecl",
                 "CXXConversionDecl"}
    missing = []

    def needs_symbol(node):
        kind = node.get("kind")
        if node.get("isImplicit"):
            return False
        if kind in functions:
            body = any(c.get("kind") == "CompoundStmt" for c in node.get("inner", []))
            return not (body or node.get("inline") or node.get("constexpr") or node.get("pure")
                        or node.get("explicitlyDeleted") or node.get("explicitlyDefaulted")
                        or (kind == "FunctionDecl" and node.get("storageClass") == "static"))
        if kind == "VarDecl":
            if node.get("inline") or node.get("constexpr"):
                return False
            return node.get("storageClass") == "extern" or (
                node.get("storageClass") == "static" and node.get("isStaticDataMember"))
        return False

    def walk(node, skipped):
        kind = node.get("kind")
        where = read(node["loc"]) if node.get("loc") else None
        for end in ("begin", "end"):
            read(node.get("range", {}).get(end, {}))
        if kind in templates or (kind == "NamespaceDecl" and "name" not in node):
            skipped = True
        if (not skipped and where and os.path.realpath(where) in public and needs_symbol(node)
                and node.get("mangledName") not in exported):
            missing.append((os.path.relpath(os.path.realpath(where), root), node["mangledName"]))
        for child in node.get("inner", []):
            walk(child, skipped)

    walk(ast, False)
    if not missing:
        print("%d public headers: every declared function and variable is exported" % len(headers))
        return 0
    names = subprocess.run(["c++filt"], input="\n".join(m for _, m in missing),
                           capture_output=True, text=True, check=True).stdout.splitlines()
    for (header, _), name in sorted(set(zip(missing, names))):
        print("%s: %s is declared but not exported" % (header, name))
    print("Export these (LINTARA_API) or move them to a header of the library's own.")
    return 1


if __name__ == "__main__":
    sys.exit(main())
