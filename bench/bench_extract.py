#!/usr/bin/python3
"""Extraction benchmark of the self-extracting installer.

For each payload size it builds a sample suite (tools/mksample) and its
self-extracting file (tools/mkarchive), then times, in the same run and
interleaved, each into a fresh directory:

  baseline  gzip -dc payload.tgz | tar xvBfb - 20   (listing to a file)
  normal    the installer's whole road with piped answers (listing and
            dialogue to a file of the same kind)
  safe      the same with -safe

The installer runs with bench/bench_extract_shim.c preloaded: its one-second
dialogue pauses return at once, and the clock stops at the hand-over to
DIvazadov, where the shim also records the installer's peak resident memory.
What is timed is therefore the installer's own work: start-up, the dialogue
without pauses, the size check, copying the decompressor out, extract_archive
and the finishing steps. The medians are compared; the normal-mode ratio must
be at most 1.10.

usage: bench/extract.sh [--build DIR] [--sizes 20,200] [--runs N] [--no-build]
The installer and the decompressor are built in DIR (default: build) first.
When started as root, every timed command runs as the account nobody.
"""
import argparse
import glob
import grp
import os
import pwd
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.dirname(HERE)
ROOT = "corvane.2.0.0dor41e.2"
LIMIT = 1.10


def main():
    ap = argparse.ArgumentParser(description="extraction benchmark")
    ap.add_argument("--build", default=os.path.join(SRC, "build"), help="build directory (default: build)")
    ap.add_argument("--sizes", default="20,200", help="payload sizes in MB, comma-separated")
    ap.add_argument("--runs", type=int, default=0, help="timed runs per size and kind (default 5, 3 above 100 MB)")
    ap.add_argument("--no-build", action="store_true", help="use the build directory as it is")
    args = ap.parse_args()

    if not args.no_build:  # bring the two executables up to date first
        if not os.path.isfile(os.path.join(args.build, "CMakeCache.txt")):
            subprocess.run(["cmake", "-S", SRC, "-B", args.build], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", args.build, "-j2", "--target", "installer", "gzip.qv"], check=True,
                       stdout=subprocess.DEVNULL)
    installer = os.path.join(args.build, "bin", "install")
    gzipqv = os.path.join(args.build, "bin", "gzip.qv")
    for p in (installer, gzipqv):
        if not os.path.isfile(p):
            sys.exit("bench_extract: missing %s (build first: cmake --build %s)" % (p, args.build))

    as_root = os.geteuid() == 0
    uid, gid = (pwd.getpwnam("nobody").pw_uid, grp.getgrnam("nogroup").gr_gid) if as_root else (None, None)
    prefix = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % gid, "--clear-groups"] if as_root else []

    work = tempfile.mkdtemp(prefix="corvane-bench.", dir="/tmp")
    os.chmod(work, 0o755)

    def own(p):
        if as_root:
            os.chown(p, uid, gid)

    try:
        shim = os.path.join(work, "shim.so")
        subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", shim, os.path.join(HERE, "bench_extract_shim.c")],
                       check=True)
        os.chmod(shim, 0o755)
        home = os.path.join(work, "home")
        os.mkdir(home)
        own(home)
        outdir = os.path.join(work, "out")  # both listings go here
        os.mkdir(outdir)
        own(outdir)

        def fresh_dir(name):
            d = os.path.join(work, name)
            os.mkdir(d)
            own(d)
            return d

        def run_baseline(tgz, decoder="gzip"):
            d = fresh_dir("base")
            listing = os.path.join(outdir, "listing.base")
            cmd = prefix + ["sh", "-c", "\"$3\" -dc \"$1\" | tar xvBfb - 20 > \"$2\" 2>&1", "sh", tgz, listing,
                            decoder]
            t0 = time.time_ns()
            subprocess.run(cmd, cwd=d, check=True)
            elapsed = (time.time_ns() - t0) / 1e9
            files = count_files(d)
            shutil.rmtree(d)
            return elapsed, files, None

        def run_installer(archive, safe):
            d = fresh_dir("inst")
            dest = os.path.join(d, "install")
            shutil.copyfile(archive, dest)
            os.chmod(dest, 0o755)
            own(dest)
            report = os.path.join(outdir, "report")
            if os.path.exists(report):
                os.unlink(report)
            listing = os.path.join(outdir, "listing.inst")
            env = ["HOME=" + home, "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C", "CORVANE_PAGER=cat",
                   "CORVANE_BENCH_REPORT=" + report, "LD_PRELOAD=" + shim]
            if as_root:
                env += ["USER=nobody", "LOGNAME=nobody"]
            cmd = prefix + ["env", "-i"] + env + ["./install"] + (["-safe"] if safe else [])
            with open(listing, "wb") as out:
                t0 = time.time_ns()
                p = subprocess.run(cmd, cwd=d, input=b"\nyes\n\n", stdout=out, stderr=subprocess.STDOUT)
            if p.returncode != 0 or not os.path.isfile(report):
                tail = open(listing, "rb").read()[-2000:].decode("utf-8", "replace")
                raise SystemExit("bench_extract: the installer failed (status %d):\n%s" % (p.returncode, tail))
            kb, t_end = open(report).read().split()
            elapsed = (int(t_end) - t0) / 1e9
            # The tree as unpacked: without the decompressor placed into it.
            files = count_files(os.path.join(d, ROOT)) - len(glob.glob(os.path.join(d, ROOT, "bin", "*", "gzip")))
            shutil.rmtree(d)
            return elapsed, files, int(kb)

        sizes = [float(s) for s in args.sizes.split(",") if s.strip()]
        rows = []
        for mb in sizes:
            runs = args.runs or (3 if mb > 100 else 5)
            payload = os.path.join(work, "payload")
            print("bench_extract: preparing a %g MB sample..." % mb, flush=True)
            subprocess.run([os.path.join(SRC, "tools", "mksample"), "--size-mb", str(mb), payload], check=True)
            archive = os.path.join(work, "archive")
            subprocess.run([os.path.join(SRC, "tools", "mkarchive"), "--installer", installer, "--gzip", gzipqv,
                            "-o", archive, payload], check=True)
            shutil.rmtree(payload)
            isize, gsize = os.path.getsize(installer), os.path.getsize(gzipqv)
            asize = os.path.getsize(archive)
            tgz = os.path.join(work, "payload.tgz")
            with open(archive, "rb") as f, open(tgz, "wb") as out:
                f.seek(isize + gsize)
                left = asize - isize - gsize - 16
                while left > 0:
                    chunk = f.read(min(left, 1 << 20))
                    out.write(chunk)
                    left -= len(chunk)
            os.chmod(tgz, 0o644)

            qv = os.path.join(work, "gzip.qv")
            shutil.copyfile(gzipqv, qv)
            os.chmod(qv, 0o755)
            times = {"baseline": [], "normal": [], "safe": [], "qvpipe": []}
            peak = {"normal": [], "safe": []}
            files = {}
            # One untimed round warms the page cache for every kind.
            for rnd in range(runs + 1):
                for kind in ("baseline", "normal", "safe", "qvpipe"):
                    if kind == "baseline":
                        t, n, kb = run_baseline(tgz)
                    elif kind == "qvpipe":
                        t, n, kb = run_baseline(tgz, qv)
                    else:
                        t, n, kb = run_installer(archive, kind == "safe")
                    files.setdefault(kind, n)
                    if rnd == 0:
                        continue
                    times[kind].append(t)
                    if kb is not None:
                        peak[kind].append(kb)
            if len(set(files.values())) != 1:
                raise SystemExit("bench_extract: the kinds unpacked different trees: %s" % files)
            os.unlink(archive)
            os.unlink(tgz)
            med = {k: statistics.median(v) for k, v in times.items()}
            rows.append((mb, asize - isize - gsize - 16, runs, med, times,
                         max(peak["normal"]), max(peak["safe"])))

        print()
        print("Extraction of the sample payload into a fresh directory, median of N runs (seconds)")
        print("%8s %12s %3s %9s %9s %7s %9s %7s %12s %12s" % (
            "payload", "compressed", "N", "baseline", "normal", "ratio", "safe", "ratio",
            "peak normal", "peak safe"))
        ok = True
        for mb, csize, runs, med, times, pk_n, pk_s in rows:
            rn = med["normal"] / med["baseline"]
            rs = med["safe"] / med["baseline"]
            ok = ok and rn <= LIMIT
            print("%6g MB %9.1f MB %3d %9.3f %9.3f %7.3f %9.3f %7.3f %9d kB %9d kB" % (
                mb, csize / 1e6, runs, med["baseline"], med["normal"], rn, med["safe"], rs, pk_n, pk_s))
        print()
        for mb, csize, runs, med, times, pk_n, pk_s in rows:
            for kind in ("baseline", "normal", "safe", "qvpipe"):
                print("  %g MB %-8s runs: %s" % (mb, kind, " ".join("%.3f" % x for x in times[kind])))
        print()
        print("For reference, the same pipeline with the carried decompressor instead of the system's gzip")
        print("(qvpipe: gzip.qv -dc payload.tgz | tar xvBfb - 20) shows the installer's own overhead:")
        for mb, csize, runs, med, times, pk_n, pk_s in rows:
            print("  %g MB: qvpipe %.3f s, normal/qvpipe %.3f, safe/qvpipe %.3f" % (
                mb, med["qvpipe"], med["normal"] / med["qvpipe"], med["safe"] / med["qvpipe"]))
        print()
        print("normal-mode ratio limit %.2f: %s" % (LIMIT, "met" if ok else "NOT MET"))
        print("peak memory is the installer process's own VmHWM at the hand-over (children not included)")
        return 0 if ok else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


def count_files(d):
    return sum(len(fs) for _, _, fs in os.walk(d))


if __name__ == "__main__":
    sys.exit(main())
