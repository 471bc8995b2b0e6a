#!/usr/bin/env python3
"""The Unity package script and its checker, against this build's library.

Builds the package twice (the tarballs must be the same bytes) and checks
it; then each way a package can be broken, made on a copy, must fail the
checker with its own reason, and each library the script must refuse is
refused. Exits 0 when all of that holds.

usage: unity_package_test.py LINUX_LIBRARY
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
MAKE = os.path.join(ROOT, "scripts", "make-unity-package")
CHECK = os.path.join(HERE, "check-unity-package")
PLUGIN = "Plugins/Linux/x86_64/libvorlsdk.so"

failures = []


def expect(condition, what, detail=""):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)
        if detail:
            print(detail)


def run(*command):
    return subprocess.run(command, capture_output=True, text=True)


def edit(path, old, new):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if old not in text:
        raise AssertionError("%r not in %s" % (old, path))
    with open(path, "w", encoding="utf-8") as f:
        f.write(text.replace(old, new, 1))


def remove(path):
    os.remove(path)


def add_eos_library(package):
    shutil.copyfile(os.path.join(package, PLUGIN),
                    os.path.join(package, "Plugins/Linux/x86_64/libEOSSDK-Linux-Shipping.so"))


# Each way a package can be broken, and the words of the check it fails.
BREAKAGES = [
    ("a plugin without its .meta", lambda p: remove(os.path.join(p, PLUGIN + ".meta")),
     "has a .meta with a GUID; not: " + PLUGIN),
    ("a .meta left without its file", lambda p: remove(os.path.join(p, "README.md")),
     "belongs to a file or folder; not: README.md.meta"),
    ("a plugin's .meta naming another CPU",
     lambda p: edit(os.path.join(p, PLUGIN + ".meta"),
                    "Standalone: Linux64\n    second:\n      enabled: 1\n      settings:\n        CPU: x86_64",
                    "Standalone: Linux64\n    second:\n      enabled: 1\n      settings:\n        CPU: x86"),
     "names CPU x86_64"),
    ("a plugin's .meta enabling another player",
     lambda p: edit(os.path.join(p, PLUGIN + ".meta"),
                    "Standalone: Win64\n    second:\n      enabled: 0",
                    "Standalone: Win64\n    second:\n      enabled: 1"),
     "enables the Linux64 player alone"),
    ("package.json that is not JSON", lambda p: edit(os.path.join(p, "package.json"), "}", ""),
     "package.json is a JSON object"),
    ("a source newer than C# 7.2",
     lambda p: edit(os.path.join(p, "Runtime/VorlResult.cs"), "public bool IsOk",
                    "public int Newer(object o) => o switch { _ => 1 };\n        public bool IsOk"),
     "compile with mcs at C# 7.2"),
    ("an EOS library inside", add_eos_library, "no EOS library"),
]


def main(library):
    scratch = tempfile.mkdtemp(prefix="vorl-unity-package-")
    try:
        first, second = os.path.join(scratch, "first"), os.path.join(scratch, "second")
        made = run(MAKE, first, "--linux-x86_64", library)
        expect(made.returncode == 0, "make-unity-package builds the package", made.stderr)
        again = run(MAKE, second, "--linux-x86_64", library)
        tarballs = [os.path.join(d, name) for d in (first, second) for name in os.listdir(d)
                    if name.endswith(".tgz")] if made.returncode == 0 == again.returncode else []
        same = len(tarballs) == 2 and open(tarballs[0], "rb").read() == open(tarballs[1], "rb").read()
        expect(same, "two builds give the same tarball bytes")
        package = os.path.join(first, "com.vorl.sdk")
        checked = run(CHECK, package, "--tarball", tarballs[0] if tarballs else "")
        expect(checked.returncode == 0, "the package passes every check", checked.stdout)

        for name, breaking, reason in BREAKAGES:
            broken = os.path.join(scratch, "broken")
            shutil.rmtree(broken, ignore_errors=True)
            shutil.copytree(package, broken)
            breaking(broken)
            result = run(CHECK, broken)
            failed = [line for line in result.stdout.splitlines() if line.startswith("FAIL")]
            expect(result.returncode == 1 and any(reason in line for line in failed),
                   "the checker catches %s (%s)" % (name, reason), result.stdout)
        partial = run(CHECK, package, "--all-platforms")
        expect(partial.returncode == 1, "--all-platforms wants the Windows DLLs too")

        eos = os.path.join(scratch, "libEOSSDK-Linux-Shipping.so")
        shutil.copyfile(library, eos)
        for name, args in [("an EOS library", ["--linux-x86_64", eos]),
                           ("a library of another machine", ["--windows-x86", library]),
                           ("no library at all", [])]:
            refused = run(MAKE, os.path.join(scratch, "refused"), *args)
            expect(refused.returncode == 1, "make-unity-package refuses %s" % name, refused.stderr)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(os.path.abspath(sys.argv[1])))
