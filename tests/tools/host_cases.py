#!/usr/bin/env python3
"""The example host's outcomes, each on a fresh copy of the sample project.

Usage: host_cases.py HOST EXAMPLES_DIR BUILD_DIR

Every case prepares the copy, runs the host and checks its exit status and
its two streams apart: results on standard output, the library's messages
and every failure with its reason on standard error. Then two hosts store
into one design database at once, a store meets two sheets named alike but
for letter case, two members of a group check a shared copy in turn, and a
check meets a full disk (the last two as the superuser only). Exit status 1
when a case fails.
"""
import contextlib
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile


def run(host, args, env, cwd):
    done = subprocess.run([host] + args, env=env, cwd=cwd, capture_output=True, text=True, timeout=600)
    return done.returncode, done.stdout, done.stderr


def report(name, wrong, out, err):
    """Prints the case's outcome; 1 when it failed."""
    if not wrong:
        print("ok: %s" % name)
        return 0
    print("FAILED: %s\n  %s\n--- stdout\n%s--- stderr\n%s" % (name, "\n  ".join(wrong), out, err))
    return 1


def remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    else:
        os.remove(path)


def deep(root, total):
    """A path under root of `total` characters; its parent folders made."""
    path = root
    while len(path) < total:
        path = os.path.join(path, "d" * min(100, total - len(path) - 1))
    os.makedirs(os.path.dirname(path))
    return path


# Sheet files the library cannot list or name: a blank, a character outside
# ASCII, a tab, a ';', a sheet number written with a leading zero or past 999.
UNNAMED = ["my sheet.1", "k\u00e4se.1", "a\tb.1", "a;b.1", "x.02", "y.1000"]

# Standard output must be empty: a run that fails before it has a result
# prints nothing there (its banner goes to standard error).
NOTHING = ["NOTHING"]


# Each case: name, preparation of the project copy (given the work folder and
# the project; answers the project directory to run on), arguments (PROJECT
# and DB stand for the project and a database beside it), environment
# changes (None removes), exit status, texts standard output must hold, texts
# standard error must hold, texts standard output must not hold, texts
# standard error must not hold.
def cases():
    same = lambda work, project: project

    def without(*parts):
        def prepare(work, project):
            for p in parts:
                remove(os.path.join(project, *p.split("/")))
            return project
        return prepare

    def moved_to(make):
        def prepare(work, project):
            target = make(work)
            shutil.move(project, target)
            return target
        return prepare

    def wirelists_blocked(work, project):
        wir = os.path.join(project, "libs", "main", "wir")
        shutil.rmtree(wir)
        open(wir, "w").close()  # a file where the folder must be
        return project

    def empty_sheet(work, project):
        open(os.path.join(project, "libs", "main", "sch", "half.1"), "w").close()
        return project

    def damaged_sheet(work, project):
        path = os.path.join(project, "libs", "main", "sch", "half.1")
        with open(path) as f:
            lines = f.read().split("\n")
        lines[20] = "Q bogus record"  # a joint of net 3
        with open(path, "w") as f:
            f.write("\n".join(lines))
        return project

    def damaged_symbol(work, project):
        path = os.path.join(project, "libs", "parts", "sym", "nand2.1")
        with open(path) as f:
            text = f.read()
        with open(path, "w") as f:
            f.write(text.replace("P 2 0 30 10 30 0 2 0", "P 2 0 30 10"))
        return project

    def cut_short(relative, keep):
        """The file's first `keep` lines only: its end record gone."""
        def prepare(work, project):
            path = os.path.join(project, *relative.split("/"))
            with open(path) as f:
                lines = f.read().split("\n")
            with open(path, "w") as f:
                f.write("\n".join(lines[:keep]) + "\n")
            return project
        return prepare

    def zeroed(relative, line, count):
        """`count` zero bytes from the start of the file's line `line` on
        (its end record kept), as a crash or a file system's hole leaves a
        zeroed page."""
        def prepare(work, project):
            path = os.path.join(project, *relative.split("/"))
            with open(path, "rb") as f:
                data = bytearray(f.read())
            start = sum(len(l) + 1 for l in bytes(data).split(b"\n")[:line])
            data[start:start + count] = b"\0" * count
            with open(path, "wb") as f:
                f.write(data)
            return project
        return prepare

    def with_a_long_text(work, project):
        """A sheet attribute of 1,500 characters in MAIN:top.1 (line 8)."""
        path = os.path.join(project, "libs", "main", "sch", "top.1")
        with open(path) as f:
            lines = f.read().split("\n")
        lines.insert(7, "U 900 80 12 0 1 1 NOTE=" + "n" * 1495)
        with open(path, "w") as f:
            f.write("\n".join(lines))
        return project

    def library_named_alike(work, project):
        with open(os.path.join(project, "tarn.ini"), "a") as f:
            f.write("DIR [r] libs\\parts (Main)\n")
        return project

    def damaged_occurrences(work, project):
        with open(os.path.join(project, "libs", "main", "sch", "top.oat"), "w") as f:
            f.write("not an occurrence file\n")
        return project

    def no_sheets(work, project):
        shutil.rmtree(os.path.join(project, "libs", "main", "sch"))
        return project

    def unnamed_sheets(work, project):
        sch = os.path.join(project, "libs", "main", "sch")
        for name in UNNAMED:
            shutil.copy(os.path.join(sch, "top.1"), os.path.join(sch, name))
        return project

    def sheets_named_alike(work, project):
        sch = os.path.join(project, "libs", "main", "sch")
        shutil.copy(os.path.join(sch, "top.1"), os.path.join(sch, "TOP.1"))
        return project

    def empty_folder(work, project):
        empty = os.path.join(work, "empty")
        os.mkdir(empty)
        return empty

    clean_out = ["summary:", "MAIN:top.1: 0 errors, 0 warnings, occurrence attributes applied",
                 "2 sheets checked, 2 wirelists written, 0 errors, 0 warnings"]
    # Results only on standard output, and no failure on standard error.
    clean_out_not = ["[E]", "[W]", "[I]", "lintara:", "Checking MAIN"]
    clean_err_not = ["lintara:", "[E]", "[W]"]
    long_text = ["is longer than 0 characters"]
    return [
        ("clean run", same, ["PROJECT"], {}, 0, clean_out, ["Checking MAIN:top"], clean_out_not, clean_err_not),
        ("options end at --", same, ["--", "PROJECT"], {}, 0, clean_out, [], clean_out_not, clean_err_not),
        ("no ZRB_HOME: the built-in settings", same, ["PROJECT"], {"ZRB_HOME": None}, 0,
         clean_out + ["settings: built-in defaults only"],
         ["lintara: no settings level read: ZRB_HOME, the installation level, is not set"], long_text,
         long_text + ["[E]", "[W]"]),
        ("the read-only library is missing", without("libs/parts"), ["PROJECT"], {}, 1,
         ["MAIN:half.1: read with 1 error", ", 2 errors,"],
         ["[E]Library PARTS is not used", "was not found", "lintara: MAIN:top.1: 1 reading error"],
         clean_out_not, []),
        ("a symbol file is missing", without("libs/parts/sym/nand2.1"), ["PROJECT"], {}, 1,
         ["MAIN:top.1: read with 1 error", ", 2 errors,"],
         ["`parts:nand2.1' was not found", "lintara: MAIN:half.1: 1 reading error"], clean_out_not, []),
        ("a wirelist cannot be written", wirelists_blocked, ["PROJECT"], {}, 1,
         ["no wirelist", "0 wirelists written, 2 errors"],
         # The system's reason: a file stands where the folder would be made.
         ["lintara: MAIN:half.1: its wirelist ", "could not be written: Not a directory; Create error (status 38)",
          "The wirelist of MAIN:half.1 cannot be opened: Not a directory; Create error (status 38)."],
         clean_out_not, []),
        ("an occurrence file that cannot be read", damaged_occurrences, ["PROJECT"], {}, 1,
         ["MAIN:top.1: 0 errors, 0 warnings, occurrence file unreadable", ", 1 error,"],
         ["does not begin with a version line", "lintara: MAIN:top.1: its occurrence-attribute file "],
         clean_out_not, []),
        ("an empty sheet file", empty_sheet, ["PROJECT"], {}, 1, ["1 sheet checked", "1 unreadable"],
         ["lintara: MAIN:half.1: the file ", "is empty"], clean_out_not, []),
        ("no sheet to check", no_sheets, ["PROJECT"], {}, 2, ["0 sheets checked"],
         ["lintara: the project has no sheet to check"], clean_out_not, []),
        ("no project file", without("tarn.ini"), ["PROJECT"], {}, 2, [],
         ["could not be opened: Ini file not found (status 71)", "lintara 0.1"], NOTHING, []),
        ("an empty folder", empty_folder, ["PROJECT"], {}, 2, [],
         ["could not be opened: Ini file not found (status 71)"], NOTHING, []),
        ("a folder past the path limit", moved_to(lambda work: deep(work, 250)), ["PROJECT"], {}, 2, [],
         ["bytes: the library's paths, 254 bytes at most"], NOTHING, []),
        # 110 letters of two bytes each: fewer than 254 characters in all,
        # more than 254 bytes with the folder above and "tarn.ini".
        ("a folder of accented letters past the limit in bytes",
         moved_to(lambda work: os.path.join(work, "\u00e9" * 110)), ["PROJECT"], {}, 2, [],
         ["bytes: the library's paths, 254 bytes at most"], NOTHING, []),
        ("sheets past the path limit", moved_to(lambda work: deep(work, 240)), ["PROJECT"], {}, 2,
         ["0 sheets checked"], ["[E]MAIN:half.1 cannot be opened: its path /", "bytes, more than the limit of 254 bytes.",
                                "MAIN:half.1: could not be loaded: Object name too long (status 80): "],
         clean_out_not, ["\\"]),
        ("a backslash in a folder name", moved_to(lambda work: os.path.join(work, "a\\b")), ["PROJECT"], {}, 2, [],
         ["which the library takes as a path separator"], NOTHING, []),
        ("a rewrite wait that is no number", same, ["PROJECT"], {"LINTARA_REWRITE_WAIT_MS": "abc"}, 0, clean_out,
         ['lintara: LINTARA_REWRITE_WAIT_MS="abc" is not a whole number of milliseconds (0 to 600000); 5000 ms is used'],
         clean_out_not, ["[E]", "[W]"]),
        ("a negative rewrite wait", same, ["PROJECT"], {"LINTARA_REWRITE_WAIT_MS": "-5"}, 0, clean_out,
         ['LINTARA_REWRITE_WAIT_MS="-5" is not a whole number of milliseconds'], clean_out_not, []),
        ("the database round trip", same, ["--database=DB", "PROJECT"], {}, 0,
         ["2 sheets and 2 symbols stored, 2 sheets loaded back"], [], clean_out_not, clean_err_not),
        ("the database of a design with a missing symbol", without("libs/parts/sym/nand2.1"),
         ["--database", "DB", "PROJECT"], {}, 1, ["stored"], ["lintara: MAIN:top.1: 1 reading error"],
         clean_out_not, []),
        ("a damaged sheet file with --database", damaged_sheet, ["--database=DB", "PROJECT"], {}, 1,
         ["MAIN:half.1: not stored: 4 reading errors", "MAIN:top.1: the same 8 nets",
          "summary: 1 sheet and 2 symbols stored, 1 not stored, 1 sheet loaded back"],
         ["lintara: MAIN:half.1: 4 reading errors", "not stored (the database keeps what it held of it)"],
         clean_out_not, []),
        ("an empty sheet file with --database", empty_sheet, ["--database=DB", "PROJECT"], {}, 1,
         ["MAIN:half.1: not stored: the file ", "1 sheet and 2 symbols stored, 1 not stored"],
         ["lintara: MAIN:half.1: the file ", "is empty; not stored"], clean_out_not, []),
        ("a sheet file cut short", cut_short("libs/main/sch/half.1", 30), ["PROJECT"], {}, 1,
         ["MAIN:half.1: read with 1 error"],
         ["lintara: MAIN:half.1: the file ", "half.1 is incomplete: it ends without its end record (E), cut short"],
         clean_out_not, []),
        ("a symbol file cut short", cut_short("libs/parts/sym/nand2.1", 10), ["PROJECT"], {}, 1,
         ["MAIN:half.1: read with "], ["lintara: MAIN:half.1: the file ", "nand2.1 is incomplete"], clean_out_not, []),
        ("a sheet file cut short with --database", cut_short("libs/main/sch/half.1", 30),
         ["--database=DB", "PROJECT"], {}, 1,
         ["MAIN:half.1: not stored: the file ", "is incomplete", "1 sheet and 2 symbols stored, 1 not stored"],
         ["is incomplete: it ends without its end record (E), cut short; not stored"], clean_out_not, []),
        ("a symbol file cut short with --database", cut_short("libs/parts/sym/nand2.1", 10),
         ["--database=DB", "PROJECT"], {}, 2, ["summary: not every sheet stored, 0 sheets loaded back"],
         ["lintara: failed: PARTS:nand2.1 could not be read: the file ", "nand2.1 is incomplete"],
         ["symbols stored"], []),
        ("a damaged symbol file with --database", damaged_symbol, ["--database=DB", "PROJECT"], {}, 2,
         ["summary: not every sheet stored, 0 sheets loaded back"],
         ["lintara: failed: PARTS:nand2.1 could not be read: 6 reading errors"], ["symbols stored"], []),
        ("a sheet file with zero bytes", zeroed("libs/main/sch/half.1", 20, 60), ["PROJECT"], {}, 1,
         ["MAIN:half.1: read with "],
         ["lintara: MAIN:half.1: the file ", "half.1 is damaged: it holds zero bytes"], clean_out_not, []),
        ("a sheet file with zero bytes with --database", zeroed("libs/main/sch/half.1", 20, 60),
         ["--database=DB", "PROJECT"], {}, 1,
         ["MAIN:half.1: not stored: the file ", "is damaged", "1 sheet and 2 symbols stored, 1 not stored"],
         ["is damaged: it holds zero bytes (a crash or a file system's hole leaves them), and what they replaced "
          "is lost; not stored"], clean_out_not, []),
        ("a symbol file with zero bytes with --database", zeroed("libs/parts/sym/nand2.1", 5, 30),
         ["--database=DB", "PROJECT"], {}, 2, ["summary: not every sheet stored, 0 sheets loaded back"],
         ["lintara: failed: PARTS:nand2.1 could not be read: the file ", "nand2.1 is damaged: it holds zero bytes"],
         ["symbols stored"], []),
        ("a text longer than the reader keeps with --database", with_a_long_text, ["--database=DB", "PROJECT"], {}, 1,
         ["MAIN:top.1: not stored: an attribute of the sheet holds a text of 1500 characters (line 8), which "
          "reading cut to 1024", "1 sheet and 1 symbol stored, 1 not stored"],
         ["a host that keeps whole texts (UNLIMITED_TEXT) stores it; not stored"], clean_out_not, []),
        ("two libraries named alike", library_named_alike, ["PROJECT"], {}, 0, clean_out + ["MAIN pw", "PARTS r"],
         ["[E]Library Main is not used", "library MAIN has that name but for letter case",
          "/libs/parts): library MAIN"], ["Main r"] + clean_out_not, ["lintara:", "\\libs\\parts"]),
        ("a database that cannot be made", same, ["--database=PROJECT/no/such/folder/x.db", "PROJECT"], {}, 2,
         [], ["lintara: failed: "], clean_out_not, []),
        ("a database that is a folder", same, ["--database=PROJECT", "PROJECT"], {}, 2,
         [], ["lintara: --database names the folder ", ", not a database file"], NOTHING, ["unable to open"]),
        ("sheet files the library cannot name", unnamed_sheets, ["PROJECT"], {}, 1,
         ["2 sheets checked", "6 unreadable"],
         ["lintara: MAIN:my sheet.1: not checked: its name holds a blank",
          "lintara: MAIN:k\u00e4se.1: not checked: its name holds a character outside ASCII ('\u00e4')",
          "lintara: MAIN:a\tb.1: not checked: its name holds a tab",
          "lintara: MAIN:a;b.1: not checked: its name holds ';'",
          'lintara: MAIN:x.02: not checked: its sheet number is written "02"; the library names sheet 2 "x.2"',
          "lintara: MAIN:y.1000: not checked: sheet numbers run from 1 to 999"],
         clean_out_not, ["MAIN:x.2:"]),
        ("two sheets named alike but for letter case", sheets_named_alike, ["PROJECT"], {}, 1,
         ["1 sheet checked, 1 wirelist written", "2 unreadable",
          "MAIN:top.1: not checked: another sheet of this library differs from it only in letter case"],
         ["lintara: MAIN:top.1: not checked: another sheet of this library differs from it only in letter case",
          "lintara: MAIN:TOP.1: not checked: another sheet of this library differs from it only in letter case"],
         clean_out_not, []),
        ("--version", same, ["--version"], {}, 0, ["lintara 0.1"], [], [], ["lintara:"]),
        ("--help", same, ["--help"], {}, 0, ["Exit status: 0", "--database=FILE"], [], [], ["lintara:"]),
        ("--database without a file", same, ["--database"], {}, 2, [],
         ["requires an argument", "Try 'lintara --help'"], ["lintara"], []),
        ("--database without a project", same, ["--database=DB"], {}, 2, [],
         ["--database needs a project directory"], ["lintara"], []),
        ("two projects", same, ["PROJECT", "PROJECT"], {}, 2, [], ["unexpected argument"], ["lintara"], []),
        ("an unknown option", same, ["--bogus"], {}, 2, [], ["unrecognized option '--bogus'"], ["lintara"], []),
        ("not a directory", same, ["PROJECT/tarn.ini"], {}, 2, [], ["is not a directory"], NOTHING, []),
        ("the leak report of KZ_MEMDBG", same, ["PROJECT"], {"KZ_MEMDBG": "1"}, 0, clean_out,
         ["Maximum memory usage="], clean_out_not, []),
    ]


TEAM = 4243  # the group of the shared project
MEMBERS = (65534, 65533)


def as_member(uid, mask, argv, env, cwd):
    """Runs the host as a member of TEAM (setpriv) under the umask."""
    command = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % TEAM, "--clear-groups",
               "sh", "-c", 'umask %s; exec "$@"' % mask, "sh"] + argv
    return run(command[0], command[1:], env, cwd)


def member_copies(work, host, examples, build):
    """What a member runs, copied where it can read it: the checkout (and the
    build in it) may lie in a folder only its owner may enter. The host's
    copy, and an installation level with the build's master files and
    catalogues, for ZRB_HOME and FDIR (the design search path, where
    catalogues are looked for)."""
    member_host = os.path.join(work, "lintara")
    shutil.copy2(host, member_host)
    os.chmod(member_host, 0o755)
    install = os.path.join(work, "install")
    shutil.copytree(os.path.join(examples, "install"), install)
    for folder in ("data", "messages"):
        for name in os.listdir(os.path.join(build, folder)):
            shutil.copy2(os.path.join(build, folder, name), install)
    for root, dirs, files in os.walk(install):
        os.chmod(root, 0o755)
        for f in files:
            os.chmod(os.path.join(root, f), 0o644)
    return member_host, install


@contextlib.contextmanager
def member_project(prefix, host, examples, build):
    """A work folder every member may enter, removed at the end, with the
    member's copies of the host and the installation and a copy of the
    sample project: (work, host, installation, project)."""
    work = tempfile.mkdtemp(prefix=prefix)
    try:
        os.chmod(work, 0o755)
        member_host, install = member_copies(work, host, examples, build)
        project = os.path.join(work, "sample")
        shutil.copytree(os.path.join(examples, "sample"), project)
        yield work, member_host, install, project
    finally:
        shutil.rmtree(work, ignore_errors=True)


def team_cases(host, examples, env, build):
    """Two members of a group check a project in a set-group-id folder under
    the umasks 022 and 077: each member's check writes every wirelist, the
    new files serve the group, and a file the other left for its own user
    alone (644, and 600: one the member may not even read) is replaced all
    the same, keeping its mode. Then three members check at once, round
    after round: each waits for a wirelist another is writing. Needs the
    superuser."""
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        print("skipped: two members of a group (needs the superuser and setpriv)")
        return 0
    failures = 0
    with member_project("lintara_team_", host, examples, build) as (work, host, install, project):
        env = dict(env, ZRB_HOME=install, FDIR=install)
        for root, dirs, files in os.walk(project):
            os.chown(root, 0, TEAM)
            os.chmod(root, 0o2775)
            for f in files:
                os.chown(os.path.join(root, f), 0, TEAM)
                os.chmod(os.path.join(root, f), 0o664)
        wir = os.path.join(project, "libs", "main", "wir")
        for mask in ("022", "077"):
            for name in os.listdir(wir):
                if name.endswith(".1"):
                    os.remove(os.path.join(wir, name))
            for step, uid in enumerate(MEMBERS + MEMBERS[:1] + MEMBERS[1:]):
                if step == 2:  # a wirelist left for its owner alone
                    os.chmod(os.path.join(wir, "top.1"), 0o644)
                if step == 3:  # one the next member may not even read (an older build's, umask 077)
                    os.chmod(os.path.join(wir, "top.1"), 0o600)
                what = "umask %s, member %d, run %d" % (mask, uid, step + 1)
                code, out, err = as_member(uid, mask, [host, project], env, work)
                wrong = []
                if code != 0:
                    wrong.append("exit status %d" % code)
                if "2 sheets checked, 2 wirelists written, 0 errors" not in out:
                    wrong.append("not every wirelist written")
                for name in ("top.1", "half.1"):
                    if not os.path.exists(os.path.join(wir, name)):
                        wrong.append("%s is missing" % name)
                        continue
                    st = os.stat(os.path.join(wir, name))
                    if st.st_uid != uid or st.st_gid != TEAM:
                        wrong.append("%s belongs to %d:%d" % (name, st.st_uid, st.st_gid))
                    kept = {2: 0o644, 3: 0o600}
                    wanted = kept[step] if step in kept and name == "top.1" else 0o660 if mask == "077" else 0o664
                    if st.st_mode & 0o7777 != wanted:
                        wrong.append("%s has mode %o, not %o" % (name, st.st_mode & 0o7777, wanted))
                failures += report(what, wrong, out, err)
        failures += members_at_once(host, project, env, work)
    return failures


def members_at_once(host, project, env, work, rounds=3):
    """Three members check the project at once, `rounds` times: every check
    ends whole, waiting for a wirelist another member is writing."""
    members = MEMBERS + (65532,)
    failures = 0
    for turn in range(rounds):
        running = []
        for uid in members:
            command = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % TEAM, "--clear-groups",
                       "sh", "-c", 'umask 077; exec "$@"', "sh", host, project]
            running.append((uid, subprocess.Popen(command, env=env, cwd=work, stdout=subprocess.PIPE,
                                                  stderr=subprocess.PIPE, text=True)))
        for uid, process in running:
            out, err = process.communicate(timeout=600)
            wrong = []
            if process.returncode != 0:
                wrong.append("exit status %d" % process.returncode)
            if "2 sheets checked, 2 wirelists written, 0 errors" not in out:
                wrong.append("not every wirelist written")
            failures += report("three members at once, round %d, member %d" % (turn + 1, uid), wrong, out, err)
    return failures


def concurrent_stores_case(host, examples, env):
    """Two hosts started together store their copies of the project into one
    design database, three times over: the second waits for the first's
    store and load back (the lock time-out), and both store and load back
    every sheet."""
    work = tempfile.mkdtemp(prefix="lintara_two_")
    failures = 0
    try:
        database = os.path.join(work, "design.db")
        projects = []
        for name in ("one", "two"):
            projects.append(os.path.join(work, name))
            shutil.copytree(os.path.join(examples, "sample"), projects[-1])
        for round in range(3):
            started = [subprocess.Popen([host, "--database=" + database, p], env=env, cwd=work,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                       for p in projects]
            for p, done in zip(projects, started):
                out, err = done.communicate(timeout=600)
                wrong = []
                if done.returncode != 0:
                    wrong.append("exit status %d, not 0" % done.returncode)
                if "2 sheets and 2 symbols stored, 2 sheets loaded back" not in out:
                    wrong.append("not every sheet stored and loaded back")
                failures += report("two stores at once, round %d, %s" % (round + 1, os.path.basename(p)),
                                   wrong, out, err)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return failures


def database_rows(path):
    """Every row of the design database file, as SQL text."""
    connection = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        return list(connection.iterdump())
    finally:
        connection.close()


def sheets_named_alike_store_case(host, examples, env):
    """Two sheets named alike but for letter case, with --database: the
    design is stored, then a sheet TOP.1 (unlike top.1) joins top.1. The
    store leaves both out, says why, stores the rest, and the database keeps
    exactly what it held."""
    work = tempfile.mkdtemp(prefix="lintara_alike_")
    try:
        project = os.path.join(work, "sample")
        shutil.copytree(os.path.join(examples, "sample"), project)
        database = os.path.join(work, "design.db")
        argv = ["--database=" + database, project]
        code, out, err = run(host, argv, env, work)
        if code != 0:
            return report("two sheets named alike but for letter case with --database: the first store",
                          ["exit status %d, not 0" % code], out, err)
        held = database_rows(database)
        sch = os.path.join(project, "libs", "main", "sch")
        shutil.copy(os.path.join(sch, "half.1"), os.path.join(sch, "TOP.1"))
        code, out, err = run(host, argv, env, work)
        why = "another sheet of this library differs from it only in letter case"
        wrong = [] if code == 1 else ["exit status %d, not 1" % code]
        wrong += ["standard output lacks %r" % t for t in
                  ["MAIN:top.1: not stored: " + why, "MAIN:TOP.1: not stored: " + why,
                   "MAIN:half.1: the same 4 nets", "summary: 1 sheet and 2 symbols stored, 2 not stored"]
                  if t not in out]
        wrong += ["standard error lacks %r" % t for t in
                  ["lintara: MAIN:top.1: %s; not stored (the database keeps what it held of it)" % why,
                   "lintara: MAIN:TOP.1: %s; not stored" % why] if t not in err]
        if database_rows(database) != held:
            wrong.append("the database does not hold exactly what it held")
        return report("two sheets named alike but for letter case with --database", wrong, out, err)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def read_only_cases(host, examples, env, build):
    """A project the user may read but not write: a teammate's library
    (0755, no set-group-id) checked by another member, and the project on a
    read-only bind mount (a container's). Each library is opened read-only
    with a warning that says why, every sheet loads and is checked, and only
    the wirelists fail, naming the reason. Needs the superuser."""
    if os.geteuid() != 0 or shutil.which("setpriv") is None or shutil.which("unshare") is None:
        print("skipped: read-only libraries (needs the superuser, setpriv and unshare)")
        return 0
    failures = 0
    with member_project("lintara_ro_", host, examples, build) as (work, member_host, install, project):
        for root, dirs, files in os.walk(project):
            os.chmod(root, 0o755)
            for f in files:
                os.chmod(os.path.join(root, f), 0o644)
        teammate = as_member(MEMBERS[0], "022", [member_host, project], dict(env, ZRB_HOME=install, FDIR=install),
                             work)
        mount = ('mount --make-rprivate / && mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" || exit 77; '
                 'exec "$2" "$1"')
        mounted = run("unshare", ["-m", "sh", "-c", mount, "sh", project, host], env, work)
        for what, (code, out, err), why in (("a teammate's library", teammate, "Permission denied"),
                                             ("a project on a read-only mount", mounted, "Read-only file system")):
            if what.endswith("mount") and code == 77:
                print("skipped: %s (no mount namespace here)" % what)
                continue
            wrong = []
            if code != 1:
                wrong.append("exit status %d, not 1" % code)
            if "2 sheets checked, 0 wirelists written" not in out:
                wrong.append("not every sheet checked")
            if "[W]Library MAIN is opened read-only: its folder " not in err or \
                    "cannot be written (%s)" % why not in err:
                wrong.append("no warning that says why MAIN is read-only")
            if "lintara: MAIN:top.1: its wirelist " not in err or "could not be written: %s" % why not in err:
                wrong.append("the wirelists' failure does not name the reason")
            if "is not used" in err:
                wrong.append("a library was left out")
            failures += report(what, wrong, out, err)
    return failures


def full_disk_case(host, examples, env):
    """The wirelists on a full disk (a small tmpfs of a mount namespace of
    its own): the check fails and says the system's reason."""
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        print("skipped: a full disk (needs the superuser and unshare)")
        return 0
    work = tempfile.mkdtemp(prefix="lintara_full_")
    try:
        script = ('mount -t tmpfs -o size=256k tmpfs "$1" || exit 77; cp -r "$2" "$1/sample"; '
                  'dd if=/dev/zero of="$1/fill" bs=4k 2>/dev/null; exec "$3" "$1/sample"')
        code, out, err = run("unshare", ["-m", "sh", "-c", script, "sh", work,
                                         os.path.join(examples, "sample"), host], env, work)
        if code == 77:
            print("skipped: a full disk (no tmpfs can be mounted here)")
            return 0
        wrong = []
        if code != 1:
            wrong.append("exit status %d, not 1" % code)
        if "its wirelist " not in err or "could not be written: No space left on device" not in err:
            wrong.append("standard error does not say the disk is full")
        return report("a full disk", wrong, out, err)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    host, examples, build = (os.path.abspath(a) for a in sys.argv[1:4])
    base = dict(os.environ)
    for name in ("FDIR", "OZMASCII", "OZMVERBOSE", "KZ_MEMDBG"):
        base.pop(name, None)
    base["ZRB_HOME"] = os.path.join(examples, "install")
    failures = 0
    for name, prepare, args, env_changes, status, out_has, err_has, out_not, err_not in cases():
        work = tempfile.mkdtemp(prefix="lintara_host_")
        try:
            project = os.path.join(work, "sample")
            shutil.copytree(os.path.join(examples, "sample"), project)
            project = prepare(work, project)
            database = os.path.join(work, "design.db")
            argv = [a.replace("PROJECT", project).replace("DB", database) for a in args]
            env = dict(base)
            for k, v in env_changes.items():
                if v is None:
                    env.pop(k, None)
                else:
                    env[k] = v
            code, out, err = run(host, argv, env, work)
            wrong = []
            if code != status:
                wrong.append("exit status %d, not %d" % (code, status))
            wrong += ["standard output lacks %r" % t for t in out_has if t not in out]
            wrong += ["standard error lacks %r" % t for t in err_has if t not in err]
            if out_not is NOTHING and out:
                wrong.append("standard output is not empty")
            wrong += ["standard output holds %r" % t for t in out_not if out_not is not NOTHING and t in out]
            wrong += ["standard error holds %r" % t for t in err_not if t in err]
            failures += report(name, wrong, out, err)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    failures += concurrent_stores_case(host, examples, base)
    failures += sheets_named_alike_store_case(host, examples, base)
    failures += team_cases(host, examples, base, build)
    failures += read_only_cases(host, examples, base, build)
    failures += full_disk_case(host, examples, base)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
