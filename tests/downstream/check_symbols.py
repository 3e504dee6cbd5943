#!/usr/bin/env python3
"""Checks that the shared library exports its interface and nothing of the
C++ standard library.

Usage: check_symbols.py LIBRARY

Lists the defined dynamic symbols (nm -D --defined-only) and demangles them.
A symbol of the std namespace (a template instance such as
std::_Hashtable<...>::find, a function-local static of a std function) or
its vtable, type information, guard variable or thunk is an error: exported,
it would stand in for a program's own instance of the same template. Also
checks that the interface is there (q_lintara_init, Qrl::iAppConfiguration).
Exit status 1 on an error.
"""
import re
import subprocess
import sys

STD_ENTITY = re.compile(
    r"^(?:(?:typeinfo name|typeinfo|vtable|VTT|construction vtable|guard variable|"
    r"non-virtual thunk|virtual thunk|covariant return thunk) (?:for|to) )?std::")


def main():
    library = sys.argv[1]
    listed = subprocess.run(["nm", "-D", "--defined-only", library], capture_output=True, text=True,
                            check=True).stdout.split("\n")
    mangled = [line.split()[-1] for line in listed if line.strip()]
    demangled = subprocess.run(["c++filt"], input="\n".join(mangled), capture_output=True, text=True,
                               check=True).stdout.split("\n")
    names = dict(zip(mangled, demangled))
    standard = sorted(d for m, d in names.items() if STD_ENTITY.match(d))
    wanted = ["q_lintara_init", "kzExit", "ozmStatusMessage"]
    missing = [w for w in wanted if w not in names]
    if not any(d.startswith("Qrl::iAppConfiguration::Instance()") for d in demangled):
        missing.append("Qrl::iAppConfiguration::Instance()")
    for d in standard[:50]:
        print("exported from the standard library: %s" % d)
    if len(standard) > 50:
        print("... and %d more" % (len(standard) - 50))
    for w in missing:
        print("not exported: %s" % w)
    if standard or missing:
        print("%s: %d exported symbols, %d of the standard library" % (library, len(names), len(standard)))
        return 1
    print("%s: %d exported symbols, none of the standard library" % (library, len(names)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
