#!/usr/bin/python3
"""Faults and hostile input: end-to-end cases of the self-extracting installer.

Every case runs the real self-extracting file (tools/mkarchive over a small
sample suite from tools/mksample) as an unprivileged account, in scratch
directories under /tmp owned by that account, with answers piped on standard
input and the agreement shown by cat. Fault cases load the fault injector
(faultinject.so, copied next to the runs so that the account can read it)
with LD_PRELOAD and make one chosen call fail; the dialogue's one-second
pauses are skipped through the injector as well.

After every run the case checks that nothing was lost or half done:
  - the exit status is 0 or 1 (never a crash);
  - "installed" in install.did, or status 0, only with a complete suite tree;
  - a suite root that existed before the run still holds every file, in place
    or moved aside to corvane.<version>.old.<n>;
  - no unrenamed corvane.2.0.0 in the directory; a partly unpacked temporary
    extraction directory left behind is named in the report (in the sweeps
    any one left, even empty: it stops the next run at its mkdir);
  - no process of the run is still running a few seconds after the installer
    ended (the decompressor and tar included).

usage: faults_e2e.py --installer BIN --gzip BIN --tools DIR --preload SO CASE
       faults_e2e.py --list
Exit status: 0 passed, 1 failed, 77 skipped.
"""
import argparse
import errno
import gzip
import hashlib
import io
import os
import shutil
import signal
import subprocess
import sys
import tarfile
import time

sys.dont_write_bytecode = True  # leave no cache in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import e2e_install as e2e  # noqa: E402  (shared helpers, used read-only)

FULL = e2e.FULL
ROOT = e2e.ROOT
TOP = e2e.TOP
TMPDIR = e2e.TMPDIR
MARKER = e2e.MARKER
PLATFORM = e2e.PLATFORM
SKIP = e2e.SKIP
Failure = e2e.Failure

FATAL_SIGNAL = "System has detected an error in program:"
UNPACK_FAILED = "The archive could not be unpacked"
ANSWERS_FRESH = "\nyes\n\n"          # press return, accept, directory default
ANSWERS_REINSTALL = "reinstall\n\nno\n"  # reinstall, directory (a shifted answer refuses), keep old trees

OS_CODES = {"AIX": 14571, "HP-UX": 14572, "IRIX": 14573, "Linux-alpha": 14574, "Linux-x86_64": 14584,
            "Linux": 14575, "OSF1": 14576, "SunOS4": 14577, "SunOS5": 14578, "SunOS5-i86pc": 14579,
            "SunOS5-m64": 14583, "ULTRIX": 14580, "FreeBSD": 14581, "Darwin": 14582}


def strerror(code):
    return os.strerror(code)


class Run:
    def __init__(self):
        self.status = None
        self.out = ""
        self.fired = []
        self.left = []
        self.pid = None


class FTest(e2e.Test):
    def __init__(self, args):
        super().__init__(args)
        self.preload = None
        if args.preload:
            self.preload = os.path.join(self.work, "faultinject.so")
            shutil.copyfile(args.preload, self.preload)
            os.chmod(self.preload, 0o644)
        self.logs = self.mkdir("logs")
        self.nrun = 0
        self.mounts = []
        self.valgrind_reports = 0

    # --- files ---------------------------------------------------------------

    def chown_tree(self, path):
        if not self.is_root:
            return
        for d, dirs, files in os.walk(path):
            os.lchown(d, self.uid, self.gid)
            for n in dirs + files:
                os.lchown(os.path.join(d, n), self.uid, self.gid)

    def assemble(self, payload_dir, out, members=None):
        """A self-extracting file from installer, decompressor, a gzipped tar
        of payload_dir (entries as ./name) plus extra members, and the
        trailer. members: list of (TarInfo, bytes or None)."""
        buf = io.BytesIO()
        with tarfile.open(fileobj=buf, mode="w", format=tarfile.GNU_FORMAT) as tf:
            for name in sorted(os.listdir(payload_dir)):
                tf.add(os.path.join(payload_dir, name), arcname="./" + name)
            for info, data in members or ():
                tf.addfile(info, io.BytesIO(data) if data is not None else None)
        tgz = gzip.compress(buf.getvalue(), mtime=0)
        inst = open(self.args.installer, "rb").read()
        with open(out, "wb") as f:
            f.write(inst)
            f.write(self.gzip_bytes)
            f.write(tgz)
            for v in (len(tgz), OS_CODES[PLATFORM], len(inst), len(self.gzip_bytes)):
                f.write(v.to_bytes(4, "big"))
        os.chmod(out, 0o755)
        return out

    # --- scenarios -----------------------------------------------------------

    def prior_tree(self, cwd):
        """An earlier, completed installation in cwd: a suite root with files
        of its own and install.did saying "installed". Returns the snapshot
        {relative path: digest} of the tree."""
        root = os.path.join(cwd, ROOT)
        os.makedirs(os.path.join(root, "bin", PLATFORM))
        os.makedirs(os.path.join(root, "tcl", "install"))
        os.makedirs(os.path.join(root, "projects", "chip a"))
        files = {
            "bin/%s/gzip" % PLATFORM: self.gzip_bytes,
            "tcl/install/DIvazadov": b"#!/bin/sh\necho 'DIvazadov: OLD setup'\n",
            "projects/chip a/top.v": b"module top; endmodule\n" * 50,
            "projects/chip a/notes.txt": os.urandom(3000),
            "README": b"earlier installation\n",
        }
        for rel, data in files.items():
            with open(os.path.join(root, rel), "wb") as f:
                f.write(data)
        os.chmod(os.path.join(root, "tcl/install/DIvazadov"), 0o755)
        with open(os.path.join(cwd, MARKER), "w") as f:
            f.write("installed\n")
        self.chown_tree(root)
        self.own(os.path.join(cwd, MARKER))
        return snapshot(root)

    # --- running -------------------------------------------------------------

    def command(self, argv, env):
        cmd = list(argv)
        if self.args.valgrind and cmd and cmd[0].endswith("install"):
            # Each process of the installer (forked children until their exec
            # included) writes its own report; programs it starts run natively.
            cmd = ["valgrind", "--tool=memcheck", "--quiet", "--trace-children=no", "--child-silent-after-fork=no",
                   "--log-file=%s/valgrind.%%p" % self.logs] + cmd
        if self.is_root:
            cmd = ["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.gid, "--clear-groups"] + cmd
        return ["env", "-i"] + ["%s=%s" % kv for kv in env.items()] + cmd

    def quick(self):
        """The fault setting that injects nothing but skips the dialogue's
        pauses, when the injector can be loaded."""
        return {} if self.preload else None

    def launch(self, cwd, answers, args=(), fault=None, env=None, exe="./install"):
        """Starts the installer; returns (Popen, Run)."""
        self.nrun += 1
        r = Run()
        r.token = "faults-%d-%d" % (os.getpid(), self.nrun)
        r.log = os.path.join(self.logs, "fault-%d.log" % self.nrun)
        e = self.env(CORVANE_PAGER="cat")
        e["FAULTS_RUN"] = r.token
        if self.args.sanitized:
            # The sanitizer runtime then accepts the injector loaded ahead of it.
            e["ASAN_OPTIONS"] = "allocator_may_return_null=1:detect_leaks=0:verify_asan_link_order=0"
        if self.preload and fault is not None:
            e["LD_PRELOAD"] = self.preload
            e["FAULT_NOSLEEP"] = "1"
            e["FAULT_LOG"] = r.log
            for k, v in fault.items():
                e["FAULT_" + k.upper()] = str(v)
        for k, v in (env or {}).items():
            if v is None:
                e.pop(k, None)
            else:
                e[k] = v
        inp = os.path.join(self.work, "answers-%d" % self.nrun)
        with open(inp, "wb") as f:
            f.write(answers.encode("utf-8", "surrogateescape"))
        outp = os.path.join(self.work, "output-%d" % self.nrun)
        fin = open(inp, "rb")
        fout = open(outp, "wb")
        p = subprocess.Popen(self.command([exe] + list(args), e), cwd=cwd, stdin=fin, stdout=fout,
                             stderr=subprocess.STDOUT, start_new_session=True)
        fin.close()
        fout.close()
        r.pid = p.pid
        r.outpath = outp
        r.cwd = cwd
        r.before = self.outside(cwd)
        return p, r

    def finish_run(self, p, r, timeout=90):
        try:
            p.wait(timeout)
        except subprocess.TimeoutExpired:
            self.failures.append("the installer did not end within %d seconds" % timeout)
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except OSError:
                pass
            p.wait()
        r.status = p.returncode
        r.left = self.leftovers(r.token)
        self.check_valgrind()
        after = self.outside(r.cwd)
        changed = sorted(set(r.before.items()) ^ set(after.items()))
        self.check(not changed, "run %d touched files outside its directory: %s" % (self.nrun, changed[:5]))
        r.out = open(r.outpath, "rb").read().decode("utf-8", "replace")
        if os.path.exists(r.log):
            r.fired = [line for line in open(r.log).read().splitlines() if line]
        return r

    def run(self, cwd, answers, args=(), fault=None, env=None, exe="./install", timeout=90):
        p, r = self.launch(cwd, answers, args, fault, env, exe)
        return self.finish_run(p, r, timeout)

    def outside(self, cwd):
        """The scratch tree outside cwd, without the driver's own files."""
        own = ("logs", "answers-", "output-")
        return {k: v for k, v in tree_state(self.work, skip=cwd).items() if not k.startswith(own)}

    def check_valgrind(self):
        """Memory errors that valgrind reported for the runs so far."""
        if not self.args.valgrind:
            return
        for n in sorted(os.listdir(self.logs)):
            if not n.startswith("valgrind."):
                continue
            path = os.path.join(self.logs, n)
            text = open(path, errors="replace").read()
            os.rename(path, os.path.join(self.logs, "seen-" + n))
            self.valgrind_reports += 1
            bad = [line for line in text.splitlines() if "Invalid read" in line or "Invalid write" in line
                   or "uninitialised" in line or "Invalid free" in line or "Mismatched free" in line
                   or "overlap" in line]
            if bad:
                self.failures.append("valgrind (process %s): %s\n%s" % (n.split(".")[-1], bad[0], text[-3000:]))

    def leftovers(self, token, grace=10.0):
        """Processes of the run still alive grace seconds after its end;
        they are reported and then killed."""
        deadline = time.time() + grace
        while True:
            found = procs_with(token)
            if not found or time.time() > deadline:
                break
            time.sleep(0.1)
        for pid, _ in found:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        return ["%d %s" % (pid, cmd) for pid, cmd in found]

    def finish(self):
        for m in reversed(self.mounts):
            subprocess.run(["umount", "-l", m], stderr=subprocess.DEVNULL)
        super().finish()


def procs_with(token):
    key = ("FAULTS_RUN=" + token).encode() + b"\0"
    found = []
    for d in os.listdir("/proc"):
        if not d.isdigit() or int(d) == os.getpid():
            continue
        try:
            env = open("/proc/%s/environ" % d, "rb").read()
            if key not in env:
                continue
            stat = open("/proc/%s/stat" % d).read()
            if stat.rsplit(")", 1)[1].split()[0] == "Z":
                continue
            cmd = open("/proc/%s/cmdline" % d, "rb").read().replace(b"\0", b" ").decode("utf-8", "replace")
        except OSError:
            continue
        found.append((int(d), cmd.strip()))
    return found


def snapshot(root):
    """{relative path: sha1} of every file below root (symlinks by target)."""
    snap = {}
    for d, _, files in os.walk(root):
        for n in files:
            p = os.path.join(d, n)
            rel = os.path.relpath(p, root)
            if os.path.islink(p):
                snap[rel] = "->" + os.readlink(p)
            else:
                snap[rel] = hashlib.sha1(open(p, "rb").read()).hexdigest()
    return snap


def tree_state(top, skip=None):
    """Names and kinds of everything below top, except below skip; walks by
    directory descriptors, so paths longer than the system takes work too."""
    state = {}
    for d, dirs, files, dfd in os.fwalk(top):
        if skip and (d == skip or d.startswith(skip + os.sep)):
            dirs[:] = []
            continue
        for n in dirs + files:
            p = os.path.join(d, n)
            if skip and p == skip:
                continue
            st = os.lstat(n, dir_fd=dfd)
            state[os.path.relpath(p, top)] = (st.st_mode, 0 if n in dirs else st.st_size)
    return state


# --- the common checks ---------------------------------------------------------

def check_outcome(t, r, cwd, suite, prior=None, marker_before=None, tag=""):
    """The invariants every run must keep, faulted or not."""
    pre = (tag + ": ") if tag else ""
    t.check(r.status in (0, 1), pre + "exit status %s (a crash or a kill?)" % r.status)
    t.check(not r.left, pre + "processes still running after the installer ended: %s" % r.left)
    root = os.path.join(cwd, ROOT)
    marker = os.path.join(cwd, MARKER)
    mtext = open(marker).read() if os.path.isfile(marker) else None
    rewritten = mtext is not None and (marker_before is None or os.stat(marker).st_mtime_ns != marker_before)
    new_root = os.path.isdir(root) and (prior is None or snapshot(root) != prior)
    resumed = r.status == 0 and prior is not None and os.path.isdir(root) and snapshot(root) == prior
    if (r.status == 0 and not resumed) or (rewritten and mtext == "installed\n"):
        why = "status 0" if r.status == 0 else "install.did says installed"
        if resumed or (prior is not None and os.path.isdir(root) and snapshot(root) == prior):
            t.check(False, pre + why + " but the suite root is still the earlier installation")
        elif t.check(os.path.isdir(root), pre + why + " without a suite root directory"):
            missing = missing_files(root, suite)
            t.check(not missing, pre + why + " but the suite tree lacks %s" % missing[:5])
    if r.status != 0 and rewritten:
        t.check(mtext != "installed\n" or not missing_files(root, suite),
                pre + "a failed run wrote the installed line")
    if new_root and r.status != 0:
        missing = missing_files(root, suite)
        t.check(not missing, pre + "a half-made suite root directory is left (lacks %s)" % missing[:5])
    t.check(not os.path.exists(os.path.join(cwd, TOP)), pre + "an unrenamed %s is left in the directory" % TOP)
    tmp = os.path.join(cwd, TMPDIR)
    if os.path.isdir(tmp) and os.listdir(tmp):
        t.check(tmp in r.out, pre + "%s is left holding %s and the report does not name it"
                % (TMPDIR, sorted(os.listdir(tmp))))
    if prior is not None:
        homes = [n for n in sorted(os.listdir(cwd)) if n == ROOT or n.startswith(ROOT + ".old.")]
        held = [n for n in homes if os.path.isdir(os.path.join(cwd, n)) and snapshot(os.path.join(cwd, n)) == prior]
        t.check(held, pre + "the earlier installation is lost: no directory holds all its files "
                "(have %s)" % [n for n in homes if os.path.isdir(os.path.join(cwd, n))])


def missing_files(root, suite):
    """Payload files absent from (or different in) root."""
    want = snapshot(suite)
    have = snapshot(root) if os.path.isdir(root) else {}
    skip = ("bin/qvuname", "bin/qvuname.m32")
    return sorted(k for k, v in want.items() if k not in skip and have.get(k) != v)


def expect_text(t, r, texts, tag=""):
    for s in texts:
        t.check(s in r.out, "%sthe report lacks %r" % (tag + ": " if tag else "", s))


def dump(t, r, title):
    t.notes.append("--- %s: status %s, fired %s ---\n%s" % (title, r.status, r.fired,
                                                           r.out if t.args.verbose else r.out[-4000:]))


# --- cases ---------------------------------------------------------------------

CASES = {}


def case(name, needs_preload=True):
    def reg(fn):
        CASES[name] = (fn, needs_preload)
        return fn
    return reg


def setup(t, scenario, arc=None, name="run"):
    """A directory with the installer in it; for "reinstall" also an earlier
    installation. Returns (cwd, prior snapshot, marker mtime, answers)."""
    arc = arc or t.archive()
    cwd = t.place(arc, name)
    if scenario == "reinstall":
        prior = t.prior_tree(cwd)
        return cwd, prior, os.stat(os.path.join(cwd, MARKER)).st_mtime_ns, ANSWERS_REINSTALL
    return cwd, None, None, ANSWERS_FRESH


# Targeted faults: (name, scenario, fault, args, answers or None, expected
# texts, expected status or None). Texts hold "{cwd}" and "{plat}". With
# rerun, the failure is a passing one that strikes after the temporary
# extraction directory was made: no v*.tmp may be left, and a second run
# right after, without the fault, must install.
F = {}


def fault_case(name, scenario, fault, texts, status, args=(), answers=None, absent=(), rerun=False):
    F[name] = (scenario, fault, texts, status, args, answers, absent, rerun)


E = strerror
fault_case("fork_pager", "fresh", dict(call="fork", nth=1, errno="EAGAIN"),
           ["[install]:couldn't fork pager:\n\t" + E(errno.EAGAIN)], 1)
fault_case("fork_gzip", "reinstall", dict(call="fork", nth=1, errno="EAGAIN"),
           ["[install]:couldn't fork gzip:\n\t" + E(errno.EAGAIN)], 1, rerun=True)
fault_case("fork_tar", "reinstall", dict(call="fork", nth=2, errno="ENOMEM"),
           ["[install]:couldn't fork tar:\n\t" + E(errno.ENOMEM)], 1, rerun=True)
fault_case("pipe_pager", "fresh", dict(call="pipe", nth=1, errno="EMFILE"),
           ["[install]:problem creating more pipe:\n\t" + E(errno.EMFILE)], 1)
fault_case("pipe_gzip", "reinstall", dict(call="pipe", nth=1, errno="ENFILE"),
           ["[install]:problem creating gzip pipe:\n\t" + E(errno.ENFILE)], 1, rerun=True)
fault_case("pipe_tar", "reinstall", dict(call="pipe", nth=2, errno="EMFILE"),
           ["[install]:problem creating tar pipe:\n\t" + E(errno.EMFILE)], 1, rerun=True)
fault_case("dup2_gzip_stdout", "reinstall", dict(call="dup2", nth=2, errno="EBADF"),
           ["[install]:Couldn't dup stdout for gzip:\n\t" + E(errno.EBADF), UNPACK_FAILED], 1,
           absent=["# Second-stage setup of the Corvane suite"])  # unpacked payload shown on the terminal
fault_case("dup2_children_stdin", "reinstall", dict(call="dup2", nth=1, errno="EBADF"),
           ["[install]:Couldn't dup stdin for gzip:\n\t" + E(errno.EBADF), UNPACK_FAILED], 1)
fault_case("execl_gzip", "reinstall", dict(call="execl", match="*gzip.qv.*", errno="ENOEXEC"),
           ["[install]:Problems execing gzip.qv:\n\t" + E(errno.ENOEXEC), UNPACK_FAILED], 1)
fault_case("execvp_tar", "reinstall", dict(call="execvp", match="tar", errno="ENOENT"),
           ["[install]:Problems execing tar:\n\t" + E(errno.ENOENT), UNPACK_FAILED], 1)
fault_case("execvp_pager", "fresh", dict(call="execvp", match="cat", errno="ENOENT"),
           ["cat:\n\t" + E(errno.ENOENT), "Do you accept the terms?"], None)
fault_case("execl_script", "reinstall", dict(call="execl", match="*/DIvazadov", errno="EACCES"),
           ["[install]:Problems execing DIvazadov.\nPath:{cwd}/%s/tcl/install/DIvazadov:\n\t%s"
            % (ROOT, E(errno.EACCES))], 1)
fault_case("open_marker_once", "fresh", dict(call="open", match=MARKER, errno="EACCES"),
           ["[install]:Couldn't create file:install.did:\n\t" + E(errno.EACCES),
            "[install]:Please check permissions for the current working directory:\n{cwd}\n\n"], 0,
           answers="\nyes\n\n\n")
fault_case("open_self", "reinstall", dict(call="open", match="./install", errno="EACCES"),
           ["[install]:Couldn't read ourself:./install:\n\t" + E(errno.EACCES),
            "[install]:Please check permissions for the self-extracting archive.\n",
            "Permission to read and execute must be granted.\n"], 1)
fault_case("open_gzip_copy", "reinstall", dict(call="open", match="gzip.qv.*", errno="EDQUOT"),
           ["[read_gzip]:Couldn't create file:gzip.qv.{plat}\n:\n\t" + E(errno.EDQUOT),
            "[read_gzip]:Please check permissions for the current working directory:\n{cwd}\n\n"], 1)
fault_case("open_safe_file", "reinstall", dict(call="open", match="qv.tmp.*", errno="ENOSPC"),
           ["[install]:Couldn't create file:qv.tmp.{plat}.tgz\n:\n\t" + E(errno.ENOSPC)], 1, args=["-safe"],
           rerun=True)
fault_case("read_trailer_field", "reinstall",
           dict(call="read", match="*/install", nth=3, errno="EIO", **{"from": "exe"}),
           ["ERROR.\n", "[install]:OS:%s install size:0 should be:" % PLATFORM], 0)
fault_case("read_self_gzip", "reinstall",
           dict(call="read", match="*/install", nth=6, errno="EIO", **{"from": "exe"}),
           ["[read_gzip]:Couldn't read ourself.:\n\t" + E(errno.EIO)], 1)
fault_case("read_self_payload", "reinstall",
           dict(call="read", match="*/install", nth=lambda t: 4 + (len(t.gzip_bytes) + 511) // 512 + 3,
                errno="EIO", **{"from": "exe"}),
           ["[install]:Couldn't read ourself.:\n\t" + E(errno.EIO)], 1)
fault_case("write_pipe_epipe", "reinstall",
           dict(call="write", match="pipe:*", nth=2, errno="EPIPE", **{"from": "exe"}),
           ["[install]:wrote 512 bytes total", UNPACK_FAILED, "Nothing has been installed."], 1)
fault_case("write_pipe_enospc", "reinstall",
           dict(call="write", match="pipe:*", nth=2, errno="ENOSPC", **{"from": "exe"}),
           ["[install]:Couldn't write to gzip pipe.:\n\t" + E(errno.ENOSPC)], 1)
fault_case("write_pager_eio", "fresh",
           dict(call="write", match="pipe:*", nth=1, errno="EIO", **{"from": "exe"}),
           ["pager pipe", E(errno.EIO)], 1)
fault_case("write_pager_epipe", "fresh",
           dict(call="write", match="pipe:*", nth=1, errno="EPIPE", **{"from": "exe"}),
           ["Do you accept the terms?"], 0)
fault_case("read_self_payload_safe", "reinstall",
           dict(call="read", match="*/install", nth=lambda t: 4 + (len(t.gzip_bytes) + 511) // 512 + 3,
                errno="EIO", **{"from": "exe"}),
           ["[install]:Couldn't read ourself.:\n\t" + E(errno.EIO)], 1, args=["-safe"])
fault_case("write_gzip_copy_enospc", "reinstall",
           dict(call="write", match="*/gzip.qv.*", nth=3, errno="ENOSPC", **{"from": "exe"}),
           [E(errno.ENOSPC)], 1)
fault_case("write_safe_file_enospc", "reinstall",
           dict(call="write", match="*/qv.tmp.*", nth=3, errno="ENOSPC", **{"from": "exe"}),
           [E(errno.ENOSPC)], 1, args=["-safe"])
fault_case("rename_old_root", "reinstall", dict(call="rename", match=ROOT, errno="EXDEV"),
           ["[YmoveFile]:Problem moving file:%s -> %s.old.1:\n\t%s" % (ROOT, ROOT, E(errno.EXDEV))], 1)
fault_case("rename_from_temp", "reinstall", dict(call="rename", match=TOP, errno="EIO"),
           ["[install]:couldn't move corvane directory:\n\t" + E(errno.EIO),
            "[install]:mv %s ../%s\n" % (TOP, ROOT),
            "[install]:see if the path already exists. If it does, please delete:\n../%s\n" % ROOT,
            "{cwd}/%s" % TMPDIR], 1)
fault_case("rename_gzip_place", "reinstall", dict(call="rename", match="gzip.qv.*", errno="EIO"),
           ["[install]:could not move gzip:\n\t" + E(errno.EIO),
            "[install]:mv gzip.qv.{plat} {cwd}/%s/bin/{plat}/gzip\n" % ROOT], 0)
fault_case("mkdir_temp", "reinstall", dict(call="mkdir", match="*.tmp", errno="EACCES"),
           ["[install]:Problem making temp directory:{cwd}/%s.\nPlease delete if it exists.\n\n:\n\t%s"
            % (TMPDIR, E(errno.EACCES))], 1)
fault_case("chdir_temp", "reinstall", dict(call="chdir", match="*.tmp", errno="EACCES"),
           ["[install]:could not change directory to tmp directory:{cwd}/%s :\n\t%s" % (TMPDIR, E(errno.EACCES)),
            "[install]:Please check permissions for the current working directory:\n{cwd}/%s\n\n" % TMPDIR], 1,
           rerun=True)
fault_case("chdir_back", "reinstall", dict(call="chdir", match="{cwd}", errno="EIO"),
           ["[install]:could not change directory:{cwd} :\n\t" + E(errno.EIO)], 1, rerun=True)
fault_case("chdir_root", "reinstall", dict(call="chdir", match="*/" + ROOT, errno="EACCES"),
           ["[install]:could not change directory:\n\t" + E(errno.EACCES),
            "[install]:Please check permissions for the current working directory:\n{cwd}/%s\n\n" % ROOT], 1)
fault_case("getcwd_directory", "fresh", dict(call="getcwd", nth=1, errno="ENOENT", **{"from": "exe"}),
           ["[install]:Could not get working directory\n", "Please make sure the file system is stable.\n"], 1)
fault_case("malloc_first", "fresh", dict(call="malloc", nth=1, **{"from": "exe"}),
           [FATAL_SIGNAL, "No memory available to allocate"], 1)


def make_fault_case(name):
    scenario, fault, texts, status, args, answers, absent, rerun = F[name]

    def run_case(t):
        cwd, prior, mtime, ans = setup(t, scenario)
        arc = t.archive()
        f = {k: (v.replace("{cwd}", cwd) if isinstance(v, str) else v(t) if callable(v) else v)
             for k, v in fault.items()}
        r = t.run(cwd, answers or ans, args=args, fault=f)
        dump(t, r, name)
        t.check(r.fired, "the fault never fired (%s)" % f)
        check_outcome(t, r, cwd, arc[1], prior, mtime)
        expect_text(t, r, [s.replace("{cwd}", cwd).replace("{plat}", PLATFORM) for s in texts])
        if status is not None:
            t.check(r.status == status, "exit status %s, expected %s" % (r.status, status))
        if r.status != 0:
            t.check(e2e.FAILED_SUMMARY in r.out or FATAL_SIGNAL in r.out, "no closing report of the failure")
            t.check(not os.path.exists(os.path.join(cwd, ROOT, "setup.done")), "the setup script ran in a failed run")
        for s in absent:
            t.check(s not in r.out, "the report holds %r" % s)
        if rerun:
            left = temp_dirs(cwd)
            t.check(not left, "the failed run left %s behind: the next run stops at its mkdir" % left)
            # The earlier tree was moved aside before the failure (or, after a
            # failed way back, the new one is in place): answer accordingly.
            again = ANSWERS_REINSTALL if os.path.isdir(os.path.join(cwd, ROOT)) else ANSWERS_FRESH
            r2 = t.run(cwd, again, args=args, fault=t.quick())
            dump(t, r2, name + ", second run")
            t.check(r2.status == 0, "second run right after the failure: exit status %s" % r2.status)
            check_outcome(t, r2, cwd, arc[1], prior, tag="second run")
            t.check_installed(cwd, arc[1])
            t.check(not temp_dirs(cwd), "second run left %s behind" % temp_dirs(cwd))
        return None
    return run_case


def temp_dirs(cwd):
    """Temporary extraction directories (v<release>.tmp) in cwd."""
    return sorted(n for n in os.listdir(cwd) if n.startswith("v") and n.endswith(".tmp")
                  and os.path.isdir(os.path.join(cwd, n)))


for _n in F:
    CASES["fault_" + _n] = (make_fault_case(_n), True)


# Sweeps: the n-th call of a family fails, for every n until the installation
# no longer reaches an n-th call (with a stride for the busy families).
SWEEPS = {
    "fork": ("EAGAIN", None, 1, False), "pipe": ("EMFILE", None, 1, False), "dup2": ("EBADF", None, 1, False),
    "execl": ("ENOEXEC", None, 1, False), "execvp": ("ENOENT", None, 1, False),
    "open": ("EACCES", None, 1, True), "read": ("EIO", None, 9, True), "write": ("ENOSPC", None, 9, True),
    "rename": ("EXDEV", None, 1, False), "mkdir": ("EACCES", None, 1, False), "chdir": ("ENOENT", None, 1, False),
    "getcwd": ("ERANGE", None, 1, True), "malloc": ("ENOMEM", None, 7, True),
}


def make_sweep(call):
    err, match, stride, from_exe = SWEEPS[call]

    def run_sweep(t):
        arc = t.archive()
        seen = 0
        for scenario in ("fresh", "reinstall"):
            n = 1
            while n < 400:
                name = "%s-%d" % (scenario, n)
                cwd, prior, mtime, ans = setup(t, scenario, arc, name=name)
                f = dict(call=call, nth=n, errno=err)
                if from_exe:
                    f["from"] = "exe"
                if match:
                    f["match"] = match
                r = t.run(cwd, ans, fault=f)
                if not r.fired:
                    # Past the last call: the run must be a clean installation.
                    t.check(r.status == 0, "%s: unfaulted run ended with %s" % (name, r.status))
                    check_outcome(t, r, cwd, arc[1], prior, mtime, tag=name)
                    break
                seen += 1
                nf = len(t.failures)
                check_outcome(t, r, cwd, arc[1], prior, mtime, tag="%s %s" % (call, name))
                # Even an empty one stops the next run at its mkdir.
                for d in temp_dirs(cwd):
                    t.check(os.path.join(cwd, d) in r.out, "%s %s: %s left behind and not named" % (call, name, d))
                if r.status != 0:
                    t.check(e2e.FAILED_SUMMARY in r.out or FATAL_SIGNAL in r.out,
                            "%s %s: status %s without a closing report" % (call, name, r.status))
                if len(t.failures) > nf:
                    dump(t, r, "%s %s" % (call, name))
                shutil.rmtree(os.path.dirname(cwd + "/"), ignore_errors=True)
                n += stride if n > 3 else 1
        t.check(seen > 0, "no %s call was ever faulted" % call)
        print("%s: %d faulted runs" % (call, seen))
        return None
    return run_sweep


for _c in SWEEPS:
    CASES["sweep_" + _c] = (make_sweep(_c), True)


# --- baselines: no fault ------------------------------------------------------

def baseline(t, scenario, args=()):
    arc = t.archive()
    cwd, prior, mtime, ans = setup(t, scenario)
    r = t.run(cwd, ans, args=args, fault=t.quick())
    dump(t, r, "baseline " + scenario)
    t.check(r.status == 0, "exit status %s" % r.status)
    check_outcome(t, r, cwd, arc[1], prior, mtime)
    t.check_installed(cwd, arc[1])
    if prior is not None:
        t.check(os.path.isdir(os.path.join(cwd, ROOT + ".old.1")), "the earlier installation was not moved aside")
    return None


CASES["baseline_fresh"] = (lambda t: baseline(t, "fresh"), False)
CASES["baseline_reinstall"] = (lambda t: baseline(t, "reinstall"), False)
CASES["baseline_reinstall_safe"] = (lambda t: baseline(t, "reinstall", ["-safe"]), False)


# --- signals during extraction -----------------------------------------------

def signal_case(t, sig, safe=False):
    """A fatal signal while the payload is being unpacked. Normal mode: the
    installer is held at its third write into the decompressor pipe, with
    both children running. Safe mode: the decompressor of the shell pipeline
    is held at its first write for three seconds while the installer waits
    for the pipeline."""
    arc = t.archive()
    cwd, prior, mtime, ans = setup(t, "reinstall")
    if safe:
        fault = {"call": "write", "nth": 1, "action": "stall", "prog": "gzip.qv." + PLATFORM,
                 "stall_seconds": 3}
    else:
        fault = {"call": "write", "match": "pipe:*", "nth": 3, "from": "exe", "action": "stall"}
    p, r = t.launch(cwd, ans, args=["-safe"] if safe else [], fault=fault)
    deadline = time.time() + 30
    while time.time() < deadline and not (os.path.exists(r.log) and "stalled" in open(r.log).read()):
        time.sleep(0.05)
    if not t.check(os.path.exists(r.log), "the installer never reached the extraction"):
        t.finish_run(p, r)
        return None
    # Both children may still be between their fork and their exec: wait.
    deadline = time.time() + 10
    while True:
        children = [c for c in procs_with(r.token) if c[0] != p.pid and "setpriv" not in c[1]]
        both = any("gzip.qv" in c for _, c in children) and any("tar" in c for _, c in children)
        if both or time.time() > deadline:
            break
        time.sleep(0.05)
    t.check(both, "decompressor and tar were not both running at the signal: %s" % children)
    os.kill(p.pid, sig)  # env and setpriv replace themselves: this is the installer
    t.finish_run(p, r)
    dump(t, r, signal.Signals(sig).name)
    t.check(r.status == 1, "exit status %s, expected 1" % r.status)
    expect_text(t, r, ["[Ycleanup]:System has detected an error in program:install!\n",
                       "The program's process id=%d.\n" % p.pid, "Please contact user support.\n\n",
                       "[cleanup handler]:%s\n" % signal.strsignal(sig)])
    check_outcome(t, r, cwd, arc[1], prior, mtime)
    # What is left where: the children's ids or the directory they unpack into.
    after = r.out[r.out.find(FATAL_SIGNAL):]
    named = os.path.join(cwd, TMPDIR) in after or any(str(pid) in after for pid, _ in children)
    t.check(named, "the fatal-signal report does not say what is left running or unpacked where "
            "(children %s, temporary directory %s)" % ([pid for pid, _ in children], os.path.join(cwd, TMPDIR)))
    t.check(not os.path.exists(os.path.join(cwd, ROOT, "setup.done")), "the setup script ran")
    return None


@case("signal_terminal_closed")
def case_terminal_closed(t):
    """The user's terminal goes away while the payload is being unpacked:
    the installer runs on a pseudo-terminal as its controlling process and
    the terminal's master side is closed, so the kernel sends the hangup.
    Its report has no terminal left to go to; what counts is the status,
    the old tree and the children."""
    arc = t.archive()
    cwd, prior, mtime, _ = setup(t, "reinstall")
    token = "faults-%d-pty" % os.getpid()
    log = os.path.join(t.logs, "fault-pty.log")
    env = t.env(CORVANE_PAGER="cat", FAULTS_RUN=token, LD_PRELOAD=t.preload, FAULT_NOSLEEP="1", FAULT_LOG=log,
                FAULT_CALL="write", FAULT_MATCH="pipe:*", FAULT_NTH="3", FAULT_FROM="exe", FAULT_ACTION="stall")
    if t.args.sanitized:
        env["ASAN_OPTIONS"] = "allocator_may_return_null=1:detect_leaks=0:verify_asan_link_order=0"
    s = e2e.Session(t, cwd, ["./install"], env)
    s.answer(e2e.Q_REINSTALL, "reinstall")
    s.answer(e2e.Q_DIR, "")
    s.answer(e2e.Q_DELETE, "no")
    deadline = time.time() + 30
    while time.time() < deadline and not (os.path.exists(log) and "stalled" in open(log).read()):
        s._pump(0.05)
    if not t.check(os.path.exists(log), "the installer never reached the extraction:\n" + s.text[-2000:]):
        return None
    os.close(s.master)  # the terminal goes away
    s.master = None
    status = None
    deadline = time.time() + 30
    while time.time() < deadline:
        pid, st = os.waitpid(s.pid, os.WNOHANG)
        if pid == s.pid:
            status = os.waitstatus_to_exitcode(st)
            break
        time.sleep(0.05)
    s.status = status if status is not None else -1
    t.check(status == 1, "exit status %s after the hangup, expected 1" % status)
    r = Run()
    r.status, r.out, r.left = status, s.text, t.leftovers(token)
    check_outcome(t, r, cwd, arc[1], prior, mtime)
    t.notes.append("--- terminal before the hangup ---\n" + s.text[-3000:])
    return None


CASES["signal_term_extract"] = (lambda t: signal_case(t, signal.SIGTERM), True)
CASES["signal_hup_extract"] = (lambda t: signal_case(t, signal.SIGHUP), True)
CASES["signal_term_safe_extract"] = (lambda t: signal_case(t, signal.SIGTERM, safe=True), True)


# --- the deliberate removal retry ----------------------------------------------

@case("removal_retry", needs_preload=False)
def case_removal_retry(t):
    """Deleting the old trees fails for a part the account cannot remove: the
    run goes on, a background child retries the removal (at once here: the
    injector skips its wait) and reports; the new installation is complete
    and nothing else is touched."""
    if not t.is_root:
        print("skipped: an undeletable directory needs a second account")
        return SKIP
    arc = t.archive()
    cwd, prior, mtime, _ = setup(t, "reinstall")
    locked = os.path.join(cwd, ROOT, "projects", "locked")
    os.makedirs(locked)
    with open(os.path.join(locked, "keep.txt"), "w") as f:
        f.write("owned by another account\n")
    os.chown(locked, 0, 0)
    os.chmod(locked, 0o755)
    r = t.run(cwd, "reinstall\n\nyes\n", fault=t.quick())
    dump(t, r, "removal retry")
    old = "%s.old.1" % ROOT
    expect_text(t, r, ["Deletion of %s was unsuccessful.\n" % old,
                       "The deletion will be rescheduled in three minutes.\n"])
    if t.quick() is not None:
        expect_text(t, r, ["Deletion of %s was still unsuccessful.\n" % old])
    t.check(r.status == 0, "exit status %s" % r.status)
    t.check(os.path.isfile(os.path.join(cwd, old, "projects", "locked", "keep.txt")),
            "the file that could not be removed is gone")
    t.check_installed(cwd, arc[1])
    # Only the retry may outlive the installer, and only for its delay.
    others = [x for x in r.left if "install" not in x]
    t.check(not others, "processes other than the removal retry left: %s" % others)
    return None


# --- a damaged payload in safe mode -------------------------------------------

@case("safe_corrupt_payload", needs_preload=False)
def case_safe_corrupt(t):
    """Safe mode unpacks through a shell pipeline: a payload damaged in its
    middle (trailer intact) must end the run with an error and install
    nothing, as in normal mode."""
    arc = t.archive()
    for n, scenario in enumerate(("fresh", "reinstall")):
        cwd, prior, mtime, ans = setup(t, scenario, name="run%d" % n)
        inst = os.path.join(cwd, "install")
        size = os.path.getsize(inst)
        head = os.path.getsize(t.args.installer) + len(t.gzip_bytes)
        with open(inst, "r+b") as f:
            f.seek(head + (size - 16 - head) // 2)
            f.write(b"\xde\xad\xbe\xef" * 8)
        r = t.run(cwd, ans, args=["-safe"], fault=t.quick())
        dump(t, r, "safe mode, damaged payload, " + scenario)
        t.check(r.status == 1, "%s: exit status %s, expected 1" % (scenario, r.status))
        check_outcome(t, r, cwd, arc[1], prior, mtime, tag=scenario)
        t.check(not os.path.exists(os.path.join(cwd, ROOT, "setup.done")), scenario + ": the setup ran")
    return None


# --- a real full disk ----------------------------------------------------------

@case("disk_full_tmpfs", needs_preload=False)
def case_disk_full(t):
    if not t.is_root:
        print("skipped: mounting a tmpfs needs root")
        return SKIP
    arc = t.archive()
    inst = os.path.join(t.mkdir("bin"), "install")
    shutil.copyfile(arc[0], inst)
    os.chmod(inst, 0o755)
    # Sizes: room for everything (measured), then the decompressor copy does
    # not fit, the tree does not fit, and one and two pages short of what the
    # complete installation used (the last writes: the installed line, the
    # setup script's record).
    sizes = [4 << 20, 40 * 1024, len(t.gzip_bytes) + 64 * 1024, None, None]
    used = None
    for i, size in enumerate(sizes):
        if size is None:
            size = used - (4096 if i == 3 else 8192)
        mnt = t.mkdir("disk-%d" % i)
        rc = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d,mode=0755,uid=%d,gid=%d"
                             % (size, t.uid, t.gid), "tmpfs", mnt], stderr=subprocess.PIPE)
        if rc.returncode != 0:
            print("skipped: cannot mount a tmpfs here: %s" % rc.stderr.decode().strip())
            return SKIP
        t.mounts.append(mnt)
        r = t.run(mnt, ANSWERS_FRESH, exe=inst, fault=t.quick())
        tag = "tmpfs of %d bytes" % size
        dump(t, r, tag)
        check_outcome(t, r, mnt, arc[1], tag=tag)
        full = "No space left on device" in r.out
        marker = os.path.join(mnt, MARKER)
        installed = os.path.isfile(marker) and open(marker).read() == "installed\n"
        if i == 0:
            st = os.statvfs(mnt)
            used = (st.f_blocks - st.f_bfree) * st.f_frsize
            t.check(r.status == 0 and installed, tag + ": the installation did not succeed with room to spare")
        elif r.status != 0:
            t.check(not installed or not missing_files(os.path.join(mnt, ROOT), arc[1]),
                    tag + ": the installed line was written for an incomplete tree")
            if "DIvazadov: Corvane setup running" not in r.out:  # the installer's own failure
                t.check(full, tag + ": the failure does not say the disk is full")
            t.check(not os.path.exists(os.path.join(mnt, ROOT, "setup.done")), tag + ": setup recorded after a failure")
        else:
            t.check(False, tag + ": success reported on a disk too small for the installation")
        print("%s: status %s, installed line %s, disk full reported: %s" % (tag, r.status, installed, full))
        subprocess.run(["umount", mnt])
        t.mounts.remove(mnt)
    return None


# --- hostile names -------------------------------------------------------------

HOSTILE = [
    "-x it's a \"dir\" $(touch PWNED1) `touch PWNED2` ;touch PWNED3; & x",
    "--rf new\nline $(touch PWNED4)\t'\\''",
]


def pwned(t):
    return [os.path.join(d, f) for d, _, fs in os.walk(t.work) for f in fs if f.startswith("PWNED")]


def hostile_dir_case(t, args):
    arc = t.archive()
    for i, odd in enumerate(HOSTILE):
        t.mkdir("base%d" % i)
        cwd = t.place(arc, os.path.join("base%d" % i, odd))
        t.prior_tree(cwd)
        before = tree_state(t.work, skip=cwd)
        r = t.run(cwd, "reinstall\n\nyes\n", args=args, fault=t.quick())  # reinstall, directory, delete old trees
        dump(t, r, repr(odd))
        t.check(r.status == 0, "%r: exit status %s" % (odd, r.status))
        check_outcome(t, r, cwd, arc[1])
        t.check(not missing_files(os.path.join(cwd, ROOT), arc[1]), "%r: incomplete tree" % odd)
        t.check(not [n for n in os.listdir(cwd) if ".old." in n], "%r: old tree not deleted" % odd)
        after = tree_state(t.work, skip=cwd)
        changed = sorted(set(before.items()) ^ set(after.items()))
        changed = [c for c in changed if not c[0].startswith(("logs", "answers-", "output-"))]
        t.check(not changed, "%r: touched outside its directory: %s" % (odd, changed[:5]))
        t.check(sorted(os.listdir(cwd)) == sorted(["install", MARKER, ROOT]),
                "%r: unexpected files in the directory: %s" % (odd, sorted(os.listdir(cwd))))
    t.check(not pwned(t), "a command from a name ran: %s" % pwned(t))
    return None


CASES["hostile_cwd_normal"] = (lambda t: hostile_dir_case(t, []), False)
CASES["hostile_cwd_safe"] = (lambda t: hostile_dir_case(t, ["-safe"]), False)


@case("hostile_package_names", needs_preload=False)
def case_hostile_package(t):
    """Expert mode: a .tgz package whose name holds shell syntax, chosen from
    the menu, and one typed as a path with a leading dash."""
    arc = t.archive()
    cwd = t.place(arc, "run")
    other = "SunOS5"
    pkgdir = os.path.join(t.work, "pkgsrc")
    subprocess.run([os.path.join(t.args.tools, "mksample"), "--size-mb", "0", "--platform", other, pkgdir],
                   check=True)
    top = os.path.join(pkgdir, TOP)
    for d in ("doc", "tcl"):
        shutil.rmtree(os.path.join(top, d))
    for f in ("README", "bin/qvuname", "bin/qvuname.m32"):
        os.unlink(os.path.join(top, f))
    name = "qv.bin.%s.v1 $(touch PWNED1) `touch PWNED2` 'q' \"d\";touch PWNED3.tgz" % other
    pkg = os.path.join(cwd, name)
    subprocess.run(["tar", "czf", pkg, "-C", pkgdir, "./" + TOP], check=True)
    t.own(pkg)
    # A second package, for a platform of its own, typed by name.
    other2 = "SunOS4"
    pkgdir2 = os.path.join(t.work, "pkgsrc2")
    subprocess.run([os.path.join(t.args.tools, "mksample"), "--size-mb", "0", "--platform", other2, pkgdir2],
                   check=True)
    top2 = os.path.join(pkgdir2, TOP)
    for d in ("doc", "tcl"):
        shutil.rmtree(os.path.join(top2, d))
    for f in ("README", "bin/qvuname", "bin/qvuname.m32"):
        os.unlink(os.path.join(top2, f))
    typed = "qv.bin.%s.v1 -rf `touch PWNED5` \"$(touch PWNED6)\" '.tgz" % other2
    subprocess.run(["tar", "czf", os.path.join(cwd, typed), "-C", pkgdir2, "./" + TOP], check=True)
    t.own(os.path.join(cwd, typed))
    before = tree_state(t.work, skip=cwd)
    # press return, accept, directory; add binaries? y; menu 2 (the first
    # name sorts before it); again? y; the second typed; again? n
    r = t.run(cwd, "\nyes\n\ny\n2\ny\n" + typed + "\nn\n", args=["-expert"], fault=t.quick())
    dump(t, r, "expert")
    t.check(r.status == 0, "exit status %s" % r.status)
    check_outcome(t, r, cwd, arc[1])
    expect_text(t, r, [" 2) " + name + "\n", " 1) " + typed + "\n",
                       "renaming Corvane root directory (QVDIR) to " + ROOT])
    for rel in ("bin/%s/qvsim" % other, "lib/%s/cells.lib" % other, "bin/%s/qvsim" % other2,
                "lib/%s/cells.lib" % other2):
        t.check(os.path.isfile(os.path.join(cwd, ROOT, rel)), "package file not installed: " + rel)
    after = tree_state(t.work, skip=cwd)
    changed = [c for c in sorted(set(before.items()) ^ set(after.items()))
               if not c[0].startswith(("logs", "answers-", "output-"))]
    t.check(not changed, "touched outside the directory: %s" % changed[:5])
    t.check(not pwned(t), "a command from the package name ran: %s" % pwned(t))
    return None


@case("hostile_pager", needs_preload=False)
def case_hostile_pager(t):
    arc = t.archive()
    pagers = ["cat; touch PWNED1", "$(touch PWNED2)", "`touch PWNED3`", "-n", "cat 'x y' \"$(touch PWNED4)\"",
              "cat " + "a" * 9000]
    for i, pager in enumerate(pagers):
        cwd = t.place(arc, "run%d" % i)
        r = t.run(cwd, ANSWERS_FRESH, env={"CORVANE_PAGER": pager}, fault=t.quick())
        tag = "CORVANE_PAGER=%r" % pager[:40]
        dump(t, r, tag)
        check_outcome(t, r, cwd, arc[1], tag=tag)
        if len(pager) > 8192:
            t.check("refused" in r.out and "longer than" in r.out, tag + ": no clear error for the long command")
        else:
            t.check(("Using pager:%s...\n" % pager) in r.out, tag + ": the pager is not shown verbatim")
    t.check(not pwned(t), "a command from CORVANE_PAGER ran: %s" % pwned(t))
    return None


@case("hostile_home", needs_preload=False)
def case_hostile_home(t):
    arc = t.archive()
    homes = ["/tmp/$(touch PWNED1)/`touch PWNED2`/-x 'q' \"d\"\nnext line", "/tmp/" + "h" * 9000]
    for i, home in enumerate(homes):
        cwd = t.place(arc, "run%d" % i)
        r = t.run(cwd, ANSWERS_FRESH, env={"HOME": home}, fault=t.quick())
        tag = "HOME=%r" % home[:40]
        dump(t, r, tag)
        t.check(r.status == 0, tag + ": exit status %s" % r.status)
        check_outcome(t, r, cwd, arc[1], tag=tag)
        t.check(("Checking home directory...%s\n\n\n" % home) in r.out, tag + ": HOME not shown verbatim")
    t.check(not pwned(t), "a command from HOME ran: %s" % pwned(t))
    return None


def hostile_members():
    names = ["a b c", "q'uote", 'd"quote', "$(touch PWNED1)", "`touch PWNED2`", "new\nline", "-rf",
             "--checkpoint-action=exec=touch PWNED3", "semi;touch PWNED4", "star*", "x" * 255]
    deep = "/".join(["d" * 250] * 4)  # a member path of more than 1000 characters
    return names, deep


def add_hostile(top):
    names, deep = hostile_members()
    hdir = os.path.join(top, "odd")
    os.makedirs(hdir)
    for n in names:
        with open(os.path.join(hdir, n), "w") as f:
            f.write("member %r\n" % n)
    os.makedirs(os.path.join(top, deep))
    with open(os.path.join(top, deep, "deep.txt"), "w") as f:
        f.write("deep\n")


@case("hostile_member_names", needs_preload=False)
def case_hostile_members(t):
    arc = t.archive(mutate=add_hostile)
    cwd = t.place(arc, "run")
    before = tree_state(t.work, skip=cwd)
    r = t.run(cwd, ANSWERS_FRESH, fault=t.quick())
    dump(t, r, "install")
    t.check(r.status == 0, "exit status %s" % r.status)
    check_outcome(t, r, cwd, arc[1])
    t.check(not missing_files(os.path.join(cwd, ROOT), arc[1]), "hostile members not all installed intact")
    # Reinstall and delete the old tree that holds them.
    r = t.run(cwd, "reinstall\n\nyes\n", fault=t.quick())
    dump(t, r, "reinstall with deletion")
    t.check(r.status == 0, "reinstall: exit status %s" % r.status)
    t.check(not [n for n in os.listdir(cwd) if ".old." in n], "the old tree with odd names was not deleted")
    t.check(not missing_files(os.path.join(cwd, ROOT), arc[1]), "reinstalled tree incomplete")
    after = tree_state(t.work, skip=cwd)
    changed = [c for c in sorted(set(before.items()) ^ set(after.items()))
               if not c[0].startswith(("logs", "answers-", "output-"))]
    t.check(not changed, "touched outside the directory: %s" % changed[:5])
    t.check(not pwned(t), "a command from a member name ran: %s" % pwned(t))
    return None


@case("hostile_member_escape", needs_preload=False)
def case_member_escape(t):
    """Members that try to leave the directory: ../, an absolute name, and a
    file written through a symbolic link that points outside."""
    payload = os.path.join(t.work, "escape-payload")
    subprocess.run([os.path.join(t.args.tools, "mksample"), "--size-mb", "0", payload], check=True)
    outside = t.mkdir("outside")
    members = []

    def reg(name, data):
        ti = tarfile.TarInfo(name)
        ti.size = len(data)
        ti.mode = 0o644
        members.append((ti, data))

    reg("./%s/../../PWNED_dotdot" % TOP, b"x")
    reg(outside + "/PWNED_absolute", b"x")
    ln = tarfile.TarInfo("./%s/link" % TOP)
    ln.type = tarfile.SYMTYPE
    ln.linkname = outside
    members.append((ln, None))
    reg("./%s/link/PWNED_through_link" % TOP, b"x")
    out = t.assemble(payload, os.path.join(t.work, "escape-archive"), members)
    cwd = t.place((out, os.path.join(payload, TOP)), "run")
    before = tree_state(t.work, skip=cwd)
    r = t.run(cwd, ANSWERS_FRESH, fault=t.quick())
    dump(t, r, "escape")
    check_outcome(t, r, cwd, os.path.join(payload, TOP))
    after = tree_state(t.work, skip=cwd)
    changed = [c for c in sorted(set(before.items()) ^ set(after.items()))
               if not c[0].startswith(("logs", "answers-", "output-"))]
    t.check(not changed, "a member was written outside the directory: %s" % changed[:5])
    t.check(not pwned(t), "escaping members arrived: %s" % pwned(t))
    print("escape archive: status %s" % r.status)
    return None


@case("hostile_long_cwd", needs_preload=False)
def case_long_cwd(t):
    """Current directories of about 1,300 and of more than 4,096 characters
    (components of 250): a complete installation, or a clear error; nothing
    made at a cut path."""
    arc = t.archive()
    for depth in (5, 18):
        base = t.mkdir("long%d" % depth)
        comps = ["c%02d" % i + "L" * 247 for i in range(depth)]
        # Made step by step through descriptors: the whole path may exceed
        # what one system call takes.
        fd = os.open(base, os.O_RDONLY | os.O_DIRECTORY)
        for c in comps:
            os.mkdir(c, 0o755, dir_fd=fd)
            if t.is_root:
                os.chown(c, t.uid, t.gid, dir_fd=fd)
            nfd = os.open(c, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = nfd
        ifd = os.open("install", os.O_WRONLY | os.O_CREAT, 0o755, dir_fd=fd)
        os.write(ifd, open(arc[0], "rb").read())
        os.close(ifd)
        if t.is_root:
            os.chown("install", t.uid, t.gid, dir_fd=fd)
        before = tree_state(base)
        rel = "/".join(comps)
        e = t.env(CORVANE_PAGER="cat")
        e["FAULTS_RUN"] = "long-%d-%d" % (os.getpid(), depth)
        if t.args.sanitized:
            e["ASAN_OPTIONS"] = "allocator_may_return_null=1:detect_leaks=0:verify_asan_link_order=0"
        if t.preload:
            e.update(LD_PRELOAD=t.preload, FAULT_NOSLEEP="1")
        try:
            p = subprocess.run(t.command(["./install"], e), preexec_fn=lambda: os.fchdir(fd), pass_fds=(fd,),
                               input=ANSWERS_FRESH.encode(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               timeout=120)
        finally:
            os.close(fd)
        out = p.stdout.decode("utf-8", "replace")
        tag = "cwd of %d characters" % (len(base) + 1 + len(rel))
        t.notes.append("--- %s: status %s ---\n%s" % (tag, p.returncode, out[-3000:]))
        t.nrun += 1
        t.check_valgrind()
        left = t.leftovers(e["FAULTS_RUN"])
        t.check(not left, tag + ": processes left: %s" % left)
        after = tree_state(base)
        new = sorted(k for k in after if k not in before)
        inside = rel + "/"
        outside_new = [k[-60:] for k in new if not k.startswith(inside)]
        t.check(not outside_new, tag + ": made outside the directory: %s" % outside_new[:5])
        if p.returncode == 0:
            t.check("DIvazadov: setup complete" in out, tag + ": status 0 without the setup")
        else:
            t.check(p.returncode == 1, tag + ": exit status %s" % p.returncode)
            t.check("File name too long" in out or "too long" in out,
                    tag + ": failed without saying the path is too long")
            t.check("DIvazadov: setup complete" not in out, tag + ": the setup ran in a failed run")
        print("%s: status %s" % (tag, p.returncode))
    return None


@case("hostile_long_package_answer", needs_preload=False)
def case_long_answer(t):
    """Expert mode: the path typed for a package is longer than an answer can
    be. Its first 1,022 characters name a real package; that package must not
    be installed from a cut answer."""
    arc = t.archive()
    cwd = t.place(arc, "run")
    other = "SunOS5"
    pkgdir = os.path.join(t.work, "pkgsrc")
    subprocess.run([os.path.join(t.args.tools, "mksample"), "--size-mb", "0", "--platform", other, pkgdir],
                   check=True)
    # A relative path of exactly 1022 characters: dirs/.../qv.bin.SunOS5.v1.tgz
    fname = "qv.bin.%s.v1.tgz" % other
    comps = []
    while len("/".join(comps + [fname])) + 200 < 1022:
        comps.append("p" * 199)
    pad = 1022 - len("/".join(comps + [fname])) - 1
    comps.append("q" * pad)
    relpath = "/".join(comps + [fname])
    assert len(relpath) == 1022, len(relpath)
    os.makedirs(os.path.join(cwd, *comps))
    subprocess.run(["tar", "czf", os.path.join(cwd, relpath), "-C", pkgdir, "./" + TOP], check=True)
    t.chown_tree(cwd)
    typed = relpath + "/../" + "z" * 300 + ".tgz"  # does not exist
    r = t.run(cwd, "\nyes\n\ny\n" + typed + "\nn\nn\n", args=["-expert"], fault=t.quick())
    dump(t, r, "long answer")
    check_outcome(t, r, cwd, arc[1])
    t.check(not os.path.exists(os.path.join(cwd, ROOT, "bin", other)),
            "a package was installed from a cut answer (the first 1022 characters of the typed path)")
    t.check("too long" in r.out, "no clear error for the overlong answer")
    return None


# --- main ----------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--installer")
    ap.add_argument("--gzip")
    ap.add_argument("--tools")
    ap.add_argument("--preload")
    ap.add_argument("--sanitized", action="store_true",
                    help="the installer carries the address sanitizer (give the injector without malloc)")
    ap.add_argument("-v", "--verbose", action="store_true", help="show the output of every run")
    ap.add_argument("--valgrind", action="store_true",
                    help="run the installer under valgrind memcheck (give the injector without malloc)")
    ap.add_argument("case", nargs="?")
    args = ap.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    if not (args.installer and args.gzip and args.tools and args.case in CASES):
        ap.error("give --installer, --gzip, --tools and one of: " + " ".join(CASES))
    fn, needs_preload = CASES[args.case]
    if (args.valgrind or args.sanitized) and args.case in ("fault_malloc_first", "sweep_malloc"):
        print("skipped: allocation faults need the injector's own malloc, and the %s replaces the allocator"
              % ("sanitizer" if args.sanitized else "valgrind"))
        return SKIP
    if needs_preload and not (args.preload and os.path.isfile(args.preload)):
        print("missing fault injector: %s" % args.preload)
        return 1
    for p in (args.installer, args.gzip):
        if not os.path.isfile(p):
            print("missing build output: " + p)
            return 1
    t = FTest(args)
    t.notes = []
    rc = 0
    try:
        res = fn(t)
        if res == SKIP:
            rc = SKIP
        elif t.failures:
            rc = 1
    except Failure as ex:
        t.failures.append(str(ex))
        rc = 1
    finally:
        if t.failures or args.verbose:
            for n in t.notes[-8:]:
                print(n)
        if t.failures:
            print("FAILED %s:" % args.case)
            for f in t.failures:
                print("  - " + f)
        t.finish()
    if args.valgrind:
        print("valgrind: %d process reports checked" % t.valgrind_reports)
        if rc == 0 and t.nrun and not t.valgrind_reports:
            print("FAILED: valgrind wrote no reports")
            rc = 1
    if rc == 0:
        print("passed: " + args.case)
    return rc


if __name__ == "__main__":
    sys.exit(main())
