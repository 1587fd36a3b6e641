#!/usr/bin/python3
"""Tests of the build tools that make self-extracting files: tools/mksample
(the sample suite) and tools/mkarchive (the assembler).

usage: test_tools.py --installer BIN --gzip BIN --tools DIR [unittest args]
"""
import argparse
import gzip
import io
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

ARGS = None
TOP = "corvane.2.0.0"


def platform_name():
    u = os.uname()
    m = u.machine
    if len(m) > 3 and m[0] == "i" and m[2] == "8" and m[3] == "6":
        return u.sysname
    return u.sysname + "-" + m


def read(path, mode="rb"):
    with open(path, mode) as f:
        return f.read()


def write(path, data):
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)


def be32(b, off):
    return int.from_bytes(b[off:off + 4], "big")


class ToolTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="test_tools-", dir="/tmp")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def tool(self, name, *args):
        return subprocess.run([os.path.join(ARGS.tools, name)] + list(args), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, env=dict(os.environ, TMPDIR=self.dir))

    def sample(self, name="payload", *extra):
        out = os.path.join(self.dir, name)
        r = self.tool("mksample", "--size-mb", "0", *extra, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        return out

    def leftovers(self):
        """Work files of mkarchive left in the scratch directory (its TMPDIR)."""
        return [n for n in os.listdir(self.dir) if n.startswith("mkarchive.") or n.startswith(".mkarchive.")]


class MksampleTest(ToolTest):
    def test_tree_scripts_and_reproducibility(self):
        plat = platform_name()
        a = self.sample("a")
        top = os.path.join(a, TOP)
        for d in ("bin/" + plat, "lib/" + plat, "tcl/install"):
            self.assertTrue(os.path.isdir(os.path.join(top, d)), d)
            self.assertTrue(os.listdir(os.path.join(top, d)), d + " is empty")
        for f in ("bin/qvuname", "bin/qvuname.m32", "tcl/install/DIvazadov"):
            self.assertTrue(os.access(os.path.join(top, f), os.X_OK), f + " is not executable")
        out = subprocess.run([os.path.join(top, "bin", "qvuname")], stdout=subprocess.PIPE, text=True).stdout
        self.assertEqual(out, plat + "\n")
        out = subprocess.run([os.path.join(top, "bin", "qvuname.m32")], stdout=subprocess.PIPE, text=True).stdout
        self.assertEqual(out, os.uname().sysname + "\n")

        # The second stage reports where it runs and records it in the root.
        env = dict(os.environ, CORVANE_SETUP_TOKEN="tok", HOME="/nowhere")
        r = subprocess.run([os.path.join(top, "tcl", "install", "DIvazadov")], cwd=top, env=env,
                           stdout=subprocess.PIPE, text=True)
        self.assertEqual(r.returncode, 0)
        self.assertIn("setup running in " + os.path.realpath(top), r.stdout)
        rec = read(os.path.join(top, "setup.done"), "r").splitlines()
        self.assertIn("cwd=" + os.path.realpath(top), rec)
        self.assertIn("token=tok", rec)
        self.assertIn("home=/nowhere", rec)
        os.unlink(os.path.join(top, "setup.done"))

        # Same arguments, same tree, byte for byte; another platform moves
        # the platform directories.
        b = self.sample("b")
        self.assertEqual(self.snapshot(os.path.join(a, TOP)), self.snapshot(os.path.join(b, TOP)))
        c = self.sample("c", "--platform", "FreeBSD")
        self.assertTrue(os.path.isdir(os.path.join(c, TOP, "bin", "FreeBSD")))
        self.assertFalse(os.path.exists(os.path.join(c, TOP, "bin", plat)))

    def test_size_parameter(self):
        out = os.path.join(self.dir, "big")
        r = self.tool("mksample", "--size-mb", "3", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        total = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(out) for f in fs)
        self.assertGreater(total, 2.9 * 2 ** 20)
        self.assertLess(total, 3.2 * 2 ** 20)
        # Partly incompressible: gzip keeps well over a third of it.
        raw = b"".join(read(os.path.join(d, f)) for d, _, fs in os.walk(out) for f in sorted(fs))
        packed = len(gzip.compress(raw, 6))
        self.assertGreater(packed, total * 0.4)
        self.assertLess(packed, total * 0.9)

    def test_bad_calls(self):
        for args in ([], ["--size-mb"], ["--size-mb", "x", "o"], ["--size-mb", "-1", "o"], ["--bogus", "o"],
                     ["a", "b"], ["--platform", "../x", "o"]):
            r = self.tool("mksample", *args)
            self.assertEqual(r.returncode, 2, args)
            self.assertIn("usage:", r.stderr)

    @staticmethod
    def snapshot(top):
        snap = {}
        for d, _, fs in os.walk(top):
            for f in fs:
                p = os.path.join(d, f)
                st = os.stat(p)
                snap[os.path.relpath(p, top)] = (read(p), st.st_mode, int(st.st_mtime))
        return snap


class MkarchiveTest(ToolTest):
    def build(self, *extra, payload=None, out=None):
        payload = payload or self.sample()
        out = out or os.path.join(self.dir, "out.bin")
        return self.tool("mkarchive", "--installer", ARGS.installer, "--gzip", ARGS.gzip, *extra,
                         "-o", out, payload), out

    def test_layout_and_trailer(self):
        r, out = self.build()
        self.assertEqual(r.returncode, 0, r.stderr)
        data = read(out)
        inst, gz = read(ARGS.installer), read(ARGS.gzip)
        self.assertEqual(data[:len(inst)], inst)
        self.assertEqual(data[len(inst):len(inst) + len(gz)], gz)
        trailer = data[-16:]
        psize = be32(trailer, 0)
        self.assertEqual(len(data), len(inst) + len(gz) + psize + 16)
        self.assertEqual(be32(trailer, 8), len(inst))
        self.assertEqual(be32(trailer, 12), len(gz))
        self.assertEqual(trailer, self.tell(data[len(inst) + len(gz):-16]))  # what tell mode writes
        self.assertTrue(os.access(out, os.X_OK))
        self.assertEqual(self.leftovers(), [])

        # The payload: gzip, then tar with ./ member names below the top
        # directory, and no member for ./ itself.
        payload = data[len(inst) + len(gz):-16]
        self.assertEqual(payload[:2], b"\x1f\x8b")
        with tarfile.open(fileobj=io.BytesIO(gzip.decompress(payload))) as tf:
            names = tf.getnames()
        self.assertIn("./%s/tcl/install/DIvazadov" % TOP, names)
        self.assertTrue(all(n.startswith("./%s" % TOP) for n in names), names[:5])

    def tell(self, payload):
        p = os.path.join(self.dir, "p.tgz")
        write(p, payload)
        return subprocess.run([ARGS.installer, "-t", p], stdout=subprocess.PIPE).stdout

    def test_platform_codes(self):
        for name, code in (("Linux", 14575), ("Linux-x86_64", 14584), ("Linux-alpha", 14574),
                           ("Linux-Alpha", 14574), ("AIX", 14571), ("Darwin", 14582), ("SunOS5-m64", 14583)):
            r, out = self.build("--platform", name)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(be32(read(out)[-16:], 4), code, name)

    def test_failures_leave_nothing_behind(self):
        payload = self.sample()
        out = os.path.join(self.dir, "out.bin")
        write(out, "previous\n")
        empty = os.path.join(self.dir, "empty")
        os.mkdir(empty)
        false = os.path.join(self.dir, "false-installer")
        write(false, "#!/bin/sh\nexit 1\n")
        os.chmod(false, 0o755)
        short = os.path.join(self.dir, "short-installer")
        write(short, "#!/bin/sh\nprintf abc\n")
        os.chmod(short, 0o755)
        cases = [
            (["--installer", "/no/such/install", "--gzip", ARGS.gzip], payload, "/no/such/install"),
            (["--installer", ARGS.installer, "--gzip", "/no/such/gzip"], payload, "/no/such/gzip"),
            (["--installer", ARGS.installer, "--gzip", ARGS.gzip], "/no/such/dir", "/no/such/dir"),
            (["--installer", ARGS.installer, "--gzip", ARGS.gzip], empty, "empty"),
            (["--installer", ARGS.installer, "--gzip", ARGS.gzip, "--platform", "Plan9"], payload, "Plan9"),
            (["--installer", false, "--gzip", ARGS.gzip], payload, "tell mode"),
            (["--installer", short, "--gzip", ARGS.gzip], payload, "instead of 16"),
            # An installer from another build: its compiled-in decompressor size differs.
            (["--installer", ARGS.installer, "--gzip", ARGS.installer], payload, "expects a decompressor"),
        ]
        for args, pay, msg in cases:
            r = self.tool("mkarchive", *args, "-o", out, pay)
            self.assertEqual(r.returncode, 1, (args, r.stderr))
            self.assertIn(msg, r.stderr)
            self.assertEqual(read(out, "r"), "previous\n", "output touched by a failed run")
            self.assertEqual(self.leftovers(), [], args)

    def test_bad_calls_print_usage(self):
        payload = self.sample()
        for args in ([], ["-o", "x", payload], ["--installer", ARGS.installer, "--gzip", ARGS.gzip, payload],
                     ["--installer", ARGS.installer, "--gzip", ARGS.gzip, "-o", "x"],
                     ["--bogus"], ["--installer"]):
            r = self.tool("mkarchive", *args)
            self.assertEqual(r.returncode, 2, args)
            self.assertIn("usage:", r.stderr)

    def test_interrupted_run_leaves_nothing(self):
        # A payload big enough that the run is still compressing when stopped.
        payload = os.path.join(self.dir, "big")
        self.assertEqual(self.tool("mksample", "--size-mb", "60", payload).returncode, 0)
        out = os.path.join(self.dir, "out.bin")
        p = subprocess.Popen([os.path.join(ARGS.tools, "mkarchive"), "--installer", ARGS.installer,
                              "--gzip", ARGS.gzip, "-o", out, payload], env=dict(os.environ, TMPDIR=self.dir),
                             stderr=subprocess.DEVNULL)
        deadline = 30
        while not self.leftovers() and deadline > 0 and p.poll() is None:
            subprocess.run(["sleep", "0.05"])
            deadline -= 0.05
        p.terminate()
        p.wait()
        if p.returncode == 0:
            self.skipTest("finished before it could be stopped")
        subprocess.run(["sleep", "0.5"])  # let the pipeline's programs end
        self.assertFalse(os.path.exists(out))
        self.assertEqual(self.leftovers(), [])


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("--installer", required=True)
    ap.add_argument("--gzip", required=True)
    ap.add_argument("--tools", required=True)
    ARGS, rest = ap.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
