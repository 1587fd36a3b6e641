#!/usr/bin/python3
"""End-to-end tests of the self-extracting installer.

Each case builds self-extracting files with tools/mkarchive from small sample
suites (tools/mksample), copies them into a scratch directory under /tmp owned
by the account that runs them, and drives the real file through a
pseudo-terminal as a user would: it waits for the installer's questions,
answers them, pages through the agreement in `more`, and then checks the
terminal text, the files left behind and the exit status.

The installer refuses root. When this runs as root (as CI does), the installer
runs as the account nobody through setpriv; the scratch directory is owned by
that account, since it cannot reach anything below /root.

usage: e2e_install.py --installer BIN --gzip BIN --tools DIR CASE
       e2e_install.py --list
Exit status: 0 passed, 1 failed, 77 skipped.
"""
import argparse
import fcntl
import grp
import os
import pwd
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

FULL = "2.0.0dor41e.2"
ROOT = "corvane." + FULL
TOP = "corvane.2.0.0"
TMPDIR = "v" + FULL + ".tmp"
MARKER = "install.did"

Q_PRESS = "Press return to display it:"
Q_ACCEPT = "Do you accept the terms? (yes/no) :"
Q_REINSTALL = "Do you wish to reinstall Corvane in the current directory? (default no) "
Q_DIR = "Do you wish to install Corvane in the current directory? (default yes) "
Q_DELETE = "Do you wish to delete them? "
Q_ARCH = "Do you wish to attempt to install Corvane as %s architecture? (default no) "
AGREEMENT_NOTICE = "You must read and accept the End User License Agreement to continue."
FAILED_SUMMARY = "terminated abnormally"
PATH = "/usr/local/bin:/usr/bin:/bin"
SKIP = 77
EXIT_MARK = "@@E2E-EXIT:"
Q_MORE_OS = "\nDo you wish to install additional Corvane binaries for additional\n   operating systems? (default no) "
Q_PICK = "Please enter desired number or the full path for the binary file: "


class Failure(Exception):
    pass


def platform_name():
    u = os.uname()
    m = u.machine
    if len(m) > 3 and m[0] == "i" and m[2] == "8" and m[3] == "6":
        return u.sysname
    return u.sysname + "-" + m


PLATFORM = platform_name()
OTHER_PLATFORM = "Linux" if PLATFORM != "Linux" else "Linux-x86_64"


class Session:
    """One run of the installer on a pseudo-terminal."""

    def __init__(self, t, cwd, argv, env, as_user=True, rows=24, cols=80, hold=False):
        self.t = t
        self.raw = b""
        self.pos = 0
        self.status = None
        self.hold = hold
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        cmd = list(argv)
        if as_user and t.is_root:
            cmd = ["setpriv", "--reuid=%d" % t.uid, "--regid=%d" % t.gid, "--clear-groups"] + cmd
        pid = os.fork()
        if pid == 0:  # child: new session with the terminal as controlling terminal
            try:
                os.close(master)
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(slave, fd)
                if slave > 2:
                    os.close(slave)
                os.chdir(cwd)
                run = ["/usr/bin/env", "-i"] + ["%s=%s" % kv for kv in env.items()] + cmd
                if hold:
                    # Like a user's shell, a session leader stays on the
                    # terminal after the installer has ended, so that
                    # background children of the installer are not hung up.
                    run = ["/bin/sh", "-c", '"$@"; echo "%s$?@@"; exec sleep 600' % EXIT_MARK, "sh"] + run
                os.execve(run[0], run, {"PATH": PATH})
            finally:
                os._exit(127)
        os.close(slave)
        self.pid = pid
        self.master = master
        t.sessions.append(self)

    @property
    def text(self):
        return self.raw.decode("utf-8", "replace").replace("\r\n", "\n")

    def _pump(self, timeout):
        """Reads what the terminal shows within timeout; False at its end."""
        if self.master is None:
            return False
        r, _, _ = select.select([self.master], [], [], timeout)
        if not r:
            return True
        try:
            data = os.read(self.master, 65536)
        except OSError:
            data = b""
        if not data:
            os.close(self.master)
            self.master = None
            return False
        self.raw += data
        return True

    def expect(self, what, timeout=60):
        """Waits until the output after the last match holds `what` (a string,
        or a compiled regular expression); returns the output up to it."""
        deadline = time.time() + timeout
        while True:
            text = self.text
            if isinstance(what, str):
                i = text.find(what, self.pos)
                if i >= 0:
                    end = i + len(what)
                    seen, self.pos = text[self.pos:end], end
                    return seen
            else:
                m = what.search(text, self.pos)
                if m:
                    seen, self.pos = text[self.pos:m.end()], m.end()
                    return seen
            left = deadline - time.time()
            if left <= 0 or not self._pump(min(left, 0.5)) and self.master is None:
                raise Failure("waited in vain for %r; the terminal shows after the last match:\n%s"
                              % (what if isinstance(what, str) else what.pattern, text[self.pos:][-3000:]))

    def until(self, texts, timeout=60):
        """Waits until the whole output so far holds every text of texts, in
        any order (for output of background processes)."""
        deadline = time.time() + timeout
        while True:
            missing = [x for x in texts if x not in self.text]
            if not missing:
                return
            if time.time() > deadline or (not self._pump(0.5) and self.master is None):
                raise Failure("waited in vain for %r; the terminal shows at its end:\n%s"
                              % (missing, self.text[-3000:]))

    def send(self, s):
        os.write(self.master, s.encode())

    def answer(self, question, reply, timeout=60):
        self.expect(question, timeout)
        self.send(reply + "\n")

    def eof(self, question, timeout=60):
        """End of input at a question: the terminal's end-of-file character."""
        self.expect(question, timeout)
        self.send("\x04")

    def page_agreement(self):
        """Asks for the agreement and pages through it in the pager (a space
        at each --More-- prompt, q at its end prompt) until the acceptance
        question comes."""
        self.answer(Q_PRESS, "")
        deadline = time.time() + 60
        last = time.time()
        while True:
            text = self.text
            if text.find(Q_ACCEPT, self.pos) >= 0:
                return
            i = text.find("--More--", self.pos)
            if i >= 0:
                while self._pump(0.2) and len(self.text) > len(text):  # the prompt written whole
                    text = self.text
                self.pos = i + len("--More--")
                self.send("q" if "(END)" in text[self.pos:self.pos + 16] else " ")
                last = time.time()
            elif time.time() - last > 5 and "--More--" in text[-200:]:
                self.send("q")  # a prompt that was answered too early: leave the pager
                last = time.time()
            if time.time() > deadline:
                raise Failure("the acceptance question never came:\n" + text[self.pos:][-3000:])
            self._pump(0.2)

    def agreement(self, reply="yes"):
        self.page_agreement()
        self.answer(Q_ACCEPT, reply)

    def wait(self, timeout=120):
        """Waits for the end of the installer and returns its exit status."""
        if self.hold:
            seen = self.expect(re.compile(re.escape(EXIT_MARK) + r"(\d+)@@"), timeout)
            self.status = int(re.search(re.escape(EXIT_MARK) + r"(\d+)@@", seen).group(1))
            return self.status
        deadline = time.time() + timeout
        while self.master is not None and time.time() < deadline:
            self._pump(0.5)
        while time.time() < deadline:
            pid, st = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = os.waitstatus_to_exitcode(st)
                return self.status
            time.sleep(0.1)
        self.kill()
        raise Failure("the installer did not end within %d seconds:\n%s" % (timeout, self.text[-3000:]))

    def kill(self):
        if self.status is None or self.hold:
            try:
                os.killpg(self.pid, signal.SIGKILL)
            except OSError:
                pass
            try:
                os.waitpid(self.pid, 0)
            except OSError:
                pass
            if self.status is None:
                self.status = -9
        if self.master is not None:
            os.close(self.master)
            self.master = None


class Test:
    def __init__(self, args):
        self.args = args
        self.is_root = os.geteuid() == 0
        if self.is_root:
            self.uid = pwd.getpwnam("nobody").pw_uid
            self.gid = grp.getgrnam("nogroup").gr_gid
            self.user = "nobody"
        else:
            self.uid, self.gid = os.getuid(), os.getgid()
            self.user = pwd.getpwuid(self.uid).pw_name
        self.sessions = []
        self.failures = []
        # No dot in the scratch path: package names are read from the dots
        # of the whole path that the user types.
        with open(args.gzip, "rb") as f:
            self.gzip_bytes = f.read()
        self.token = "token-%d" % os.getpid()
        self.archives = {}
        self.work = tempfile.mkdtemp(prefix="corvane-e2e-", dir="/tmp")
        try:
            os.chmod(self.work, 0o755)
            self.home = self.mkdir("home")
        except BaseException:
            shutil.rmtree(self.work, ignore_errors=True)
            raise

    # --- scratch files -------------------------------------------------------

    def own(self, path):
        if self.is_root:
            os.chown(path, self.uid, self.gid)

    def mkdir(self, name, mode=0o755):
        p = os.path.join(self.work, name)
        os.makedirs(p)
        os.chmod(p, mode)
        self.own(p)
        return p

    def archive(self, platform=None, trailer_platform=None, mutate=None, key=None, installer=None):
        """A self-extracting file of a tiny sample suite for `platform`,
        optionally changed by mutate(suite_top) before it is packed."""
        installer = installer or self.args.installer
        key = key or "%s-%s-%s-%s" % (platform, trailer_platform, mutate.__name__ if mutate else "", installer)
        if key in self.archives:
            return self.archives[key]
        payload = os.path.join(self.work, "payload-%d" % len(self.archives))
        cmd = [os.path.join(self.args.tools, "mksample"), "--size-mb", "0"]
        if platform:
            cmd += ["--platform", platform]
        subprocess.run(cmd + [payload], check=True)
        if mutate:
            mutate(os.path.join(payload, TOP))
        out = os.path.join(self.work, "archive-%d" % len(self.archives))
        cmd = [os.path.join(self.args.tools, "mkarchive"), "--installer", installer,
               "--gzip", self.args.gzip, "-o", out]
        if trailer_platform:
            cmd += ["--platform", trailer_platform]
        subprocess.run(cmd + [payload], check=True)
        self.archives[key] = (out, os.path.join(payload, TOP))
        return self.archives[key]

    def place(self, archive, dirname, mode=0o755):
        """A directory owned by the account with the installer file in it."""
        d = self.mkdir(dirname, mode=0o755)
        dest = os.path.join(d, "install")
        shutil.copyfile(archive[0], dest)
        os.chmod(dest, 0o755)
        self.own(dest)
        os.chmod(d, mode)
        return d

    def env(self, **extra):
        e = {"PATH": PATH, "TERM": "xterm", "LANG": "C", "HOME": self.home, "USER": self.user,
             "LOGNAME": self.user, "CORVANE_SETUP_TOKEN": self.token}
        for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):  # sanitizer builds
            if k in os.environ:
                e[k] = os.environ[k]
        for k, v in extra.items():
            if v is None:
                e.pop(k, None)
            else:
                e[k] = v
        return e

    def start(self, cwd, args=(), as_user=True, hold=False, **env):
        return Session(self, cwd, ["./install"] + list(args), self.env(**env), as_user=as_user, hold=hold)

    def unattended(self, cwd, answers, args=(), timeout=120, **env):
        """Runs the installer with every answer piped on standard input and
        the agreement shown by cat; returns (status, output)."""
        e = self.env(**dict({"CORVANE_PAGER": "cat"}, **env))
        cmd = ["./install"] + list(args)
        if self.is_root:
            cmd = ["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.gid, "--clear-groups"] + cmd
        p = subprocess.run(["env", "-i"] + ["%s=%s" % kv for kv in e.items()] + cmd, cwd=cwd,
                           input=answers.encode(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=timeout, start_new_session=True)
        return p.returncode, p.stdout.decode("utf-8", "replace")

    # --- checks --------------------------------------------------------------

    def check(self, cond, what):
        if not cond:
            self.failures.append(what)
        return cond

    def check_status(self, s, want):
        self.check(s.status == want, "exit status %s, expected %s" % (s.status, want))

    def check_text(self, s, text, present=True):
        found = text in s.text if isinstance(s, Session) else text in s
        self.check(found == present, "terminal text %s %r" % ("lacks" if present else "holds", text))

    def check_installed(self, cwd, suite, platform=PLATFORM, root_name=ROOT):
        """The suite root is complete, the decompressor placed, the marker
        says installed, and the setup script ran in the root directory with
        the inherited environment."""
        root = os.path.join(cwd, root_name)
        if not self.check(os.path.isdir(root), "no suite root directory " + root):
            return
        self.check(not os.path.exists(os.path.join(cwd, TMPDIR)), "temporary extraction directory left")
        if root_name != TOP:
            self.check(not os.path.exists(os.path.join(cwd, TOP)), "unrenamed %s left" % TOP)
        gz = os.path.join(root, "bin", platform, "gzip")
        self.check(os.path.isfile(gz) and os.access(gz, os.X_OK), "decompressor not placed at " + gz)
        if os.path.isfile(gz):
            self.check(open(gz, "rb").read() == self.gzip_bytes, "placed decompressor differs from gzip.qv")
        self.check(not os.path.exists(os.path.join(cwd, "gzip.qv." + PLATFORM)), "gzip.qv copy left in cwd")
        marker = os.path.join(cwd, MARKER)
        self.check(os.path.isfile(marker) and open(marker).read() == "installed\n",
                   "install.did does not hold 'installed\\n'")
        # Every file of the sample suite arrived intact.
        for dirpath, _, files in os.walk(suite):
            for f in files:
                src = os.path.join(dirpath, f)
                rel = os.path.relpath(src, suite)
                dst = os.path.join(root, rel)
                if rel in ("bin/qvuname", "bin/qvuname.m32"):
                    continue  # may be swapped by the finishing step
                if not self.check(os.path.isfile(dst), "missing in the suite: " + rel):
                    continue
                self.check(open(src, "rb").read() == open(dst, "rb").read(), "content differs: " + rel)
                self.check(os.access(src, os.X_OK) == os.access(dst, os.X_OK), "mode differs: " + rel)
        self.check_setup_ran(root)

    def check_setup_ran(self, root):
        done = os.path.join(root, "setup.done")
        if not self.check(os.path.isfile(done), "DIvazadov did not record its setup"):
            return
        rec = dict(line.split("=", 1) for line in open(done).read().splitlines() if "=" in line)
        real = os.path.realpath(root)
        self.check(rec.get("cwd") == real, "DIvazadov ran in %r, not in %r" % (rec.get("cwd"), real))
        self.check(rec.get("token") == self.token, "DIvazadov did not inherit the environment")
        self.check(rec.get("home") == self.home, "DIvazadov saw HOME=%r" % rec.get("home"))
        self.check(rec.get("args") == "0", "DIvazadov got arguments: %r" % rec.get("args"))

    def check_not_installed(self, cwd, marker=None):
        """Nothing was put in place: no root, no temporary tree, no setup."""
        self.check(not os.path.exists(os.path.join(cwd, ROOT)), "suite root directory exists")
        self.check(not os.path.exists(os.path.join(cwd, TMPDIR)), "temporary extraction directory left")
        self.check(not os.path.exists(os.path.join(cwd, TOP)), "%s left in cwd" % TOP)
        m = os.path.join(cwd, MARKER)
        if marker is None:
            self.check(not os.path.exists(m), "install.did was created")
        else:
            self.check(os.path.isfile(m) and open(m).read() == marker,
                       "install.did holds %r, expected %r" % (open(m).read() if os.path.isfile(m) else None, marker))

    # --- the end -------------------------------------------------------------

    def finish(self):
        for s in self.sessions:
            s.kill()
        for dirpath, dirnames, _ in os.walk(self.work):
            for d in dirnames:
                try:
                    os.chmod(os.path.join(dirpath, d), 0o755)
                except OSError:
                    pass
        shutil.rmtree(self.work, ignore_errors=True)


# --- cases -------------------------------------------------------------------
# Each case function takes the Test and returns nothing or SKIP.

CASES = {}


def case(fn):
    CASES[fn.__name__[len("case_"):]] = fn
    return fn


def install_first(t, cwd):
    """Puts a completed installation into cwd (unattended run)."""
    status, out = t.unattended(cwd, "\nyes\n\n")
    if status != 0 or not os.path.isdir(os.path.join(cwd, ROOT)):
        raise Failure("preparing installation failed (status %s):\n%s" % (status, out[-3000:]))
    os.unlink(os.path.join(cwd, ROOT, "setup.done"))


@case
def case_fresh_install(t):
    arc = t.archive()
    cwd = t.place(arc, "run")
    s = t.start(cwd, CORVANE_PAGER=None)
    s.expect("Checking account...")
    s.expect(t.user + "\n\n\n")
    s.expect("Checking home directory...")
    s.expect(t.home + "\n\n\n")
    s.expect("Using pager:more...")
    s.expect(AGREEMENT_NOTICE)
    s.agreement("yes")
    s.expect("Current directory is %s\nCorvane root directory (QVDIR) will be:\n\n\t%s/%s\n\n" % (cwd, cwd, ROOT))
    s.answer(Q_DIR, "")
    s.expect("Verifying self-extracting archive...")
    s.expect("ok.\n")
    s.expect("./%s/tcl/install/DIvazadov" % TOP)  # tar's listing reaches the terminal
    s.expect("renaming Corvane root directory (QVDIR) to %s" % ROOT)
    s.expect("DIvazadov: Corvane setup running in " + os.path.realpath(os.path.join(cwd, ROOT)))
    s.expect("DIvazadov: setup complete")
    s.wait()
    t.check_status(s, 0)
    t.check_text(s, "--More--")
    t.check_text(s, Q_ARCH % PLATFORM, present=False)
    t.check_installed(cwd, arc[1])
    qv = os.path.join(cwd, ROOT, "bin", "qvuname")
    t.check(open(qv).read() == open(os.path.join(arc[1], "bin", "qvuname")).read(),
            "qvuname changed on a matching platform")


@case
def case_unattended(t):
    arc = t.archive()
    cwd = t.place(arc, "run")
    status, out = t.unattended(cwd, "\nyes\n\n")
    t.check(status == 0, "exit status %s, expected 0" % status)
    t.check_text(out, AGREEMENT_NOTICE)
    t.check_text(out, "DIvazadov: setup complete")
    t.check_installed(cwd, arc[1])


@case
def case_pager_with_arguments(t):
    """The pager command is split into words: cat -n numbers the agreement."""
    arc = t.archive()
    cwd = t.place(arc, "run")
    status, out = t.unattended(cwd, "\nyes\n\n", CORVANE_PAGER="cat -n")
    t.check(status == 0, "exit status %s, expected 0" % status)
    t.check_text(out, "Using pager:cat -n...")
    t.check(re.search(r"^ +2\tPress return", out, re.M) and re.search(r"^ +100\t", out, re.M), "agreement lines not numbered")
    t.check_installed(cwd, arc[1])


@case
def case_major_name(t):
    """With -major the tree is unpacked straight into corvane.2.0.0 without a
    temporary extraction directory."""
    arc = t.archive()
    cwd = t.place(arc, "run")
    status, out = t.unattended(cwd, "\nyes\n\n", args=["-major"])
    t.check(status == 0, "exit status %s, expected 0" % status)
    t.check_text(out, "\tVersion name will be simplified.\n")
    t.check_text(out, "Corvane root directory (QVDIR) will be:\n\n\t%s/%s\n\n" % (cwd, TOP))
    t.check_text(out, "renaming Corvane root directory", present=False)
    t.check_text(out, "quit the installation and rerun with the", present=False)
    t.check(not os.path.exists(os.path.join(cwd, ROOT)), "the full version name was used")
    t.check_installed(cwd, arc[1], root_name=TOP)


@case
def case_resume(t):
    arc = t.archive()
    cwd = t.place(arc, "run")
    install_first(t, cwd)
    s = t.start(cwd)
    s.expect("If you are having problems extracting the programs, try the safe mode")
    s.expect("Corvane version %s has already been installed.\n" % FULL)
    s.answer(Q_REINSTALL, "")
    s.expect("DIvazadov: setup complete")
    s.wait()
    t.check_status(s, 0)
    t.check_text(s, AGREEMENT_NOTICE, present=False)
    t.check_text(s, Q_DIR, present=False)
    t.check_text(s, "Verifying self-extracting archive", present=False)
    t.check_installed(cwd, arc[1])
    t.check(not [n for n in os.listdir(cwd) if ".old." in n], "an old directory was made on resume")


@case
def case_reinstall(t):
    arc = t.archive()
    cwd = t.place(arc, "run")
    install_first(t, cwd)
    open(os.path.join(cwd, ROOT, "mine.txt"), "w").write("from the first installation\n")
    for n in (1, 3):
        t.mkdir(os.path.join("run", "%s.old.%d" % (ROOT, n)))
    s = t.start(cwd)
    s.answer(Q_REINSTALL, "yes")
    s.answer(Q_DIR, "y")
    s.expect("Old versions of Corvane version:%s exist." % FULL)
    s.answer(Q_DELETE, "no")
    s.expect("DIvazadov: setup complete")
    s.wait()
    t.check_status(s, 0)
    t.check_text(s, AGREEMENT_NOTICE, present=False)
    t.check(os.path.isfile(os.path.join(cwd, ROOT + ".old.2", "mine.txt")),
            "the old tree was not moved to the first free .old.N (.old.2)")
    for n in (1, 3):
        t.check(os.path.isdir(os.path.join(cwd, "%s.old.%d" % (ROOT, n))), ".old.%d disappeared" % n)
    t.check(not os.path.exists(os.path.join(cwd, ROOT, "mine.txt")), "the new tree holds an old file")
    t.check_installed(cwd, arc[1])


@case
def case_refuse_root(t):
    if not t.is_root:
        print("not running as root: skipped")
        return SKIP
    arc = t.archive()
    cwd = t.place(arc, "run")
    s = t.start(cwd, as_user=False, HOME="/root", USER="root", LOGNAME="root")
    s.expect("Permissions may be compromised.")
    s.expect("You MAY NOT install Corvane as root.")
    s.wait()
    t.check_status(s, 1)
    t.check_text(s, "Checking home directory", present=False)
    t.check_text(s, FAILED_SUMMARY)
    t.check_not_installed(cwd)


@case
def case_refuse_no_home(t):
    arc = t.archive()
    cwd = t.place(arc, "run")
    s = t.start(cwd, HOME=None)
    s.expect("Could not access the HOME environment variable.")
    s.expect("Please set the HOME environment variable to the path of\n")
    s.expect("your ~%s user directory for the current shell.\n\n" % t.user)
    s.wait()
    t.check_status(s, 1)
    t.check_text(s, AGREEMENT_NOTICE, present=False)
    t.check_not_installed(cwd)


@case
def case_agreement_declined(t):
    arc = t.archive()
    cwd = t.place(arc, "run")
    s = t.start(cwd)
    s.agreement("")  # an empty answer asks again
    s.answer(Q_ACCEPT, "maybe")  # so does anything not beginning with y or n
    s.answer(Q_ACCEPT, "no")
    s.wait()
    t.check_status(s, 1)
    t.check_text(s, Q_DIR, present=False)
    t.check_not_installed(cwd)


@case
def case_directory_declined(t):
    arc = t.archive()
    cwd = t.place(arc, "run")
    s = t.start(cwd)
    s.agreement("yes")
    s.answer(Q_DIR, "no")
    s.wait()
    t.check_status(s, 1)
    t.check_text(s, "Verifying self-extracting archive", present=False)
    t.check_not_installed(cwd)


def eof_case(t, question):
    """End of input at `question` ends the run with status 1 and installs
    nothing new."""
    arc = t.archive(platform=OTHER_PLATFORM, trailer_platform=OTHER_PLATFORM) if question == "arch" else t.archive()
    cwd = t.place(arc, "run")
    if question in ("reinstall", "delete"):
        install_first(t, cwd)
    s = t.start(cwd)
    if question == "accept":
        s.page_agreement()
        s.eof(Q_ACCEPT)
    elif question == "reinstall":
        s.eof(Q_REINSTALL)
    elif question == "directory":
        s.agreement("yes")
        s.eof(Q_DIR)
    elif question == "delete":
        s.answer(Q_REINSTALL, "y")
        s.answer(Q_DIR, "y")
        s.eof(Q_DELETE)
    elif question == "arch":
        s.agreement("yes")
        s.answer(Q_DIR, "")
        s.eof(Q_ARCH % OTHER_PLATFORM)
    s.wait()
    t.check_status(s, 1)
    t.check_text(s, "DIvazadov:", present=False)
    if question == "reinstall":
        t.check(os.path.isdir(os.path.join(cwd, ROOT)), "the installed tree disappeared")
        t.check(open(os.path.join(cwd, MARKER)).read() == "installed\n", "install.did changed")
    elif question == "delete":
        t.check(os.path.isdir(os.path.join(cwd, ROOT + ".old.1")), "the old tree was not kept as .old.1")
        t.check_not_installed(cwd, marker="installed\n")
    elif question == "arch":
        t.check_not_installed(cwd, marker="")
        t.check(not os.path.exists(os.path.join(cwd, "gzip.qv." + PLATFORM)), "decompressor copied out")
    else:
        t.check_not_installed(cwd)


for _q in ("accept", "reinstall", "directory", "delete", "arch"):
    CASES["eof_at_" + _q] = (lambda q: lambda t: eof_case(t, q))(_q)


@case
def case_cwd_not_writable(t):
    arc = t.archive()
    cwd = t.place(arc, "run", mode=0o555)
    s = t.start(cwd)
    s.agreement("yes")
    s.answer(Q_DIR, "")
    s.expect("User does not have write permission in current directory:\n")
    s.expect("   %s\n\n" % cwd)
    s.wait()
    t.check_status(s, 1)
    t.check_not_installed(cwd)
    if not t.is_root:
        return None
    # The owner bits decide, even when the group bits would let the user write.
    cwd2 = t.place(arc, "run-group", mode=0o575)
    os.chown(cwd2, 0, t.gid)
    os.chmod(cwd2, 0o575)
    s = t.start(cwd2)
    s.agreement("yes")
    s.answer(Q_DIR, "")
    s.expect("User does not have write permission in current directory:\n")
    s.wait()
    t.check_status(s, 1)
    t.check_not_installed(cwd2)
    return None


@case
def case_arch_mismatch_declined(t):
    arc = t.archive(platform=OTHER_PLATFORM, trailer_platform=OTHER_PLATFORM)
    cwd = t.place(arc, "run")
    s = t.start(cwd)
    s.agreement("yes")
    s.answer(Q_DIR, "")
    s.expect("\nWARNING:The installation architecture is %s but we detect\nthe the computer architecture to be %s\n"
             % (OTHER_PLATFORM, PLATFORM))
    s.answer(Q_ARCH % OTHER_PLATFORM, "")
    s.expect("Installation aborted.")
    s.wait()
    t.check_status(s, 1)
    t.check_not_installed(cwd, marker="")


@case
def case_arch_mismatch_accepted(t):
    arc = t.archive(platform=OTHER_PLATFORM, trailer_platform=OTHER_PLATFORM)
    cwd = t.place(arc, "run")
    s = t.start(cwd)
    s.agreement("yes")
    s.answer(Q_DIR, "")
    s.answer(Q_ARCH % OTHER_PLATFORM, "yes")
    s.expect("DIvazadov: setup complete")
    s.wait()
    t.check_status(s, 0)
    t.check_installed(cwd, arc[1], platform=OTHER_PLATFORM)
    bindir = os.path.join(cwd, ROOT, "bin")
    qv = open(os.path.join(bindir, "qvuname")).read()
    orig_qv = open(os.path.join(arc[1], "bin", "qvuname")).read()
    orig_m32 = open(os.path.join(arc[1], "bin", "qvuname.m32")).read()
    if PLATFORM == "Linux-x86_64":
        # The 32-bit variant becomes the default; the old default is kept
        # under a backup name.
        t.check(qv == orig_m32, "qvuname.m32 did not become qvuname")
        t.check(not os.path.exists(os.path.join(bindir, "qvuname.m32")), "qvuname.m32 still there")
        backups = [n for n in os.listdir(bindir) if n.startswith("qvuname") and n != "qvuname"
                   and os.path.isfile(os.path.join(bindir, n)) and open(os.path.join(bindir, n)).read() == orig_qv]
        t.check(len(backups) == 1, "the old qvuname was not kept under a backup name: %s" % os.listdir(bindir))
    else:
        t.check(qv == orig_qv, "qvuname changed")


@case
def case_truncated_file(t):
    arc = t.archive()
    cwd = t.place(arc, "run")
    inst = os.path.join(cwd, "install")
    size = os.path.getsize(inst)
    head = os.path.getsize(t.args.installer) + len(t.gzip_bytes)
    os.truncate(inst, head + (size - 16 - head) // 2)  # the download stopped inside the payload
    s = t.start(cwd)
    s.agreement("yes")
    s.answer(Q_DIR, "")
    s.expect("Verifying self-extracting archive...")
    s.expect("ERROR.\n")
    # The trailer is gone, so the platform read from it is wrong too.
    s.expect(re.compile(r"Do you wish to attempt to install Corvane as [\s\S]*? architecture\? \(default no\) "))
    s.send("yes\n")
    s.expect("The archive could not be unpacked")
    s.wait()
    t.check_status(s, 1)
    t.check_text(s, "DIvazadov:", present=False)
    t.check_text(s, FAILED_SUMMARY)
    t.check_not_installed(cwd, marker="")


@case
def case_corrupt_payload(t):
    arc = t.archive()
    cwd = t.place(arc, "run")
    inst = os.path.join(cwd, "install")
    size = os.path.getsize(inst)
    head = os.path.getsize(t.args.installer) + len(t.gzip_bytes)
    with open(inst, "r+b") as f:  # damage in the middle of the payload; the trailer is intact
        f.seek(head + (size - 16 - head) // 2)
        f.write(b"\xde\xad\xbe\xef" * 8)
    s = t.start(cwd)
    s.agreement("yes")
    s.answer(Q_DIR, "")
    s.expect("ok.\n")
    s.expect("The archive could not be unpacked")
    s.wait()
    t.check_status(s, 1)
    t.check_text(s, "corrupt compressed data")  # the decompressor's own report
    t.check_text(s, "DIvazadov:", present=False)
    t.check_not_installed(cwd, marker="")


@case
def case_leftover_temp_dir(t):
    arc = t.archive()
    cwd = t.place(arc, "run")
    t.mkdir(os.path.join("run", TMPDIR))
    s = t.start(cwd)
    s.agreement("yes")
    s.answer(Q_DIR, "")
    s.expect("Problem making temp directory:%s/%s.\nPlease delete if it exists." % (cwd, TMPDIR))
    s.wait()
    t.check_status(s, 1)
    t.check(not os.path.exists(os.path.join(cwd, ROOT)), "suite root directory exists")
    t.check(os.listdir(os.path.join(cwd, TMPDIR)) == [], "something was unpacked into the leftover directory")


def drop_script(top):
    os.unlink(os.path.join(top, "tcl", "install", "DIvazadov"))


def unexec_script(top):
    os.chmod(os.path.join(top, "tcl", "install", "DIvazadov"), 0o644)


def script_case(t, mutate, errtext):
    arc = t.archive(mutate=mutate)
    cwd = t.place(arc, "run")
    s = t.start(cwd)
    s.agreement("yes")
    s.answer(Q_DIR, "")
    s.expect("Problems execing DIvazadov.\nPath:%s/%s/tcl/install/DIvazadov" % (cwd, ROOT))
    s.expect(errtext)
    s.wait()
    t.check_status(s, 1)
    t.check(os.path.isdir(os.path.join(cwd, ROOT)), "no suite root directory")
    t.check(not os.path.exists(os.path.join(cwd, ROOT, "setup.done")), "a setup was recorded")


CASES["script_missing"] = lambda t: script_case(t, drop_script, "No such file or directory")
CASES["script_not_executable"] = lambda t: script_case(t, unexec_script, "Permission denied")


@case
def case_safe_mode_odd_directory(t):
    arc = t.archive()
    odd = "it's a \"dir\" $(touch PWNED1) `touch PWNED2` ;touch PWNED3; & x"
    base = t.mkdir("base")
    cwd = t.place(arc, os.path.join("base", odd))
    before = sorted(os.listdir(base))
    s = t.start(cwd, ["-safe"])
    s.expect("Safe mode on - more reliable extraction.")
    s.agreement("yes")
    s.answer(Q_DIR, "")
    s.expect("Executing safe mode by creating:qv.tmp.%s.tgz..." % PLATFORM)
    s.expect("good\n")
    s.expect("DIvazadov: setup complete")
    s.wait()
    t.check_status(s, 0)
    t.check_installed(cwd, arc[1])
    t.check(sorted(os.listdir(base)) == before, "files appeared beside the directory: %s" % os.listdir(base))
    pwned = [os.path.join(d, f) for d, _, fs in os.walk(t.work) for f in fs if f.startswith("PWNED")]
    t.check(not pwned, "the shell ran text from the directory name: %s" % pwned)
    t.check(not os.path.exists(os.path.join(cwd, "qv.tmp.%s.tgz" % PLATFORM)), "safe file left behind")
    t.check(sorted(os.listdir(cwd)) == sorted(["install", MARKER, ROOT]),
            "unexpected files in the directory: %s" % sorted(os.listdir(cwd)))



# --- expert mode, removal of old trees, debug switch --------------------------

def make_tgz_package(t, platform, where, name):
    """A .tgz additional platform package holding only bin/<platform> and
    lib/<platform> below the major version's top directory."""
    payload = os.path.join(t.work, "pkg-" + platform)
    subprocess.run([os.path.join(t.args.tools, "mksample"), "--size-mb", "0", "--platform", platform, payload],
                   check=True)
    dest = os.path.join(where, name)
    tar = subprocess.Popen(["tar", "-C", payload, "-cf", "-", "./%s/bin/%s" % (TOP, platform),
                            "./%s/lib/%s" % (TOP, platform)], stdout=subprocess.PIPE)
    with open(dest, "wb") as f:
        subprocess.run(["gzip", "-n", "-c"], stdin=tar.stdout, stdout=f, check=True)
    tar.stdout.close()
    if tar.wait() != 0:
        raise Failure("could not make " + dest)
    os.chmod(dest, 0o644)
    t.own(dest)
    return os.path.join(payload, TOP)


def make_exe_package(t, platform, where, name):
    """An .exe additional platform package: a self-extracting file for
    `platform` whose payload is a whole sample suite, of which the installer
    must take only bin/<platform> and lib/<platform>."""
    arc = t.archive(platform=platform, trailer_platform=platform)
    dest = os.path.join(where, name)
    shutil.copyfile(arc[0], dest)
    os.chmod(dest, 0o755)
    t.own(dest)
    return arc[1]


def check_package(t, cwd, platform, suite):
    root = os.path.join(cwd, ROOT)
    for sub in ("bin", "lib"):
        src, dst = os.path.join(suite, sub, platform), os.path.join(root, sub, platform)
        if not t.check(os.path.isdir(dst), "package %s: no %s/%s in the suite" % (platform, sub, platform)):
            continue
        want = sorted(os.listdir(src))
        t.check(sorted(os.listdir(dst)) == want, "package %s: %s/%s holds %s, expected %s"
                % (platform, sub, platform, sorted(os.listdir(dst)), want))
        for f in want:
            if os.path.isfile(os.path.join(dst, f)):
                t.check(open(os.path.join(src, f), "rb").read() == open(os.path.join(dst, f), "rb").read(),
                        "package %s: %s/%s/%s differs" % (platform, sub, platform, f))


@case
def case_expert_fresh(t):
    arc = t.archive()
    cwd = t.place(arc, "run")
    darwin = make_tgz_package(t, "Darwin", cwd, "qv.bin.Darwin.v1.tgz")
    freebsd = make_exe_package(t, "FreeBSD", cwd, "qv.dbin.FreeBSD.v1.exe")
    for name in ("qv.bin.AIX.v1.tgz", "notes.txt"):  # listed / not listed, never unpacked
        open(os.path.join(cwd, name), "w").write("not a package\n")
    odd = t.mkdir("pkg dir 'q' \"x\" $(touch PWNED1) `touch PWNED2` ;touch PWNED3")
    sunos = make_tgz_package(t, "SunOS5", odd, "qv.bin.SunOS5.v1.tgz")
    missing = os.path.join(t.work, "nowhere", "qv.bin.ULTRIX.v1.tgz")
    menu = "Available binaries:\n 1) qv.bin.AIX.v1.tgz\n 2) qv.bin.Darwin.v1.tgz\n 3) qv.dbin.FreeBSD.v1.exe\n"

    s = t.start(cwd, ["-expert"])
    s.expect("Expert mode on - ready to install multiple OS binaries.")
    s.agreement("yes")
    s.answer(Q_DIR, "")
    s.expect("renaming Corvane root directory (QVDIR) to " + ROOT)
    s.answer(Q_MORE_OS, "y")
    s.expect(menu)
    s.answer(Q_PICK, "4")  # out of range: the menu again
    s.expect(menu)
    s.answer(Q_PICK, "-1")
    s.expect(menu)
    s.answer(Q_PICK, "2abc")  # leading digits pick entry 2
    s.expect("renaming Corvane root directory (QVDIR) to " + ROOT)
    s.answer(Q_MORE_OS, "yes")
    s.expect(menu)
    s.answer(Q_PICK, "3")
    s.expect(re.compile(r"OS:FreeBSD fsize:\d+ install:%d gzip:%d" % (os.path.getsize(t.args.installer),
                                                                       len(t.gzip_bytes))))
    s.answer(Q_MORE_OS, "y")
    s.expect(menu)
    s.answer(Q_PICK, os.path.join(odd, "qv.bin.SunOS5.v1.tgz"))  # a full path is taken as a path
    s.answer(Q_MORE_OS, "y")
    s.expect(menu)
    s.answer(Q_PICK, missing)
    s.expect("Could not find file:%s\n" % missing)
    s.answer(Q_MORE_OS, "")
    s.expect("DIvazadov: setup complete")
    s.wait()
    t.check_status(s, 0)
    t.check_text(s, "home page and rerun this program with", present=False)  # no download hint
    t.check_installed(cwd, arc[1])
    for platform, suite in (("Darwin", darwin), ("FreeBSD", freebsd), ("SunOS5", sunos)):
        check_package(t, cwd, platform, suite)
    root = os.path.join(cwd, ROOT)
    t.check(sorted(os.listdir(os.path.join(root, "bin"))) ==
            sorted([PLATFORM, "Darwin", "FreeBSD", "SunOS5", "qvuname", "qvuname.m32"]),
            "bin holds %s" % sorted(os.listdir(os.path.join(root, "bin"))))
    t.check(sorted(os.listdir(os.path.join(root, "lib"))) == sorted([PLATFORM, "Darwin", "FreeBSD", "SunOS5"]),
            "lib holds %s" % sorted(os.listdir(os.path.join(root, "lib"))))
    t.check(sorted(os.listdir(os.path.join(root, "doc"))) == sorted(os.listdir(os.path.join(arc[1], "doc"))),
            "a package added more than its platform directories")
    t.check(sorted(os.listdir(cwd)) == sorted(["install", MARKER, ROOT, "qv.bin.AIX.v1.tgz", "notes.txt",
                                               "qv.bin.Darwin.v1.tgz", "qv.dbin.FreeBSD.v1.exe"]),
            "unexpected files in the directory: %s" % sorted(os.listdir(cwd)))
    t.check(os.listdir(odd) == ["qv.bin.SunOS5.v1.tgz"], "files appeared beside the package: %s" % os.listdir(odd))
    pwned = [os.path.join(d, f) for d, _, fs in os.walk(t.work) for f in fs if f.startswith("PWNED")]
    t.check(not pwned, "the shell ran text from the package path: %s" % pwned)


@case
def case_expert_resume(t):
    arc = t.archive()
    cwd = t.place(arc, "run")
    install_first(t, cwd)
    darwin = make_tgz_package(t, "Darwin", cwd, "qv.bin.Darwin.v1.tgz")
    s = t.start(cwd, ["-expert"])
    s.expect("Reply 'no' to install additional Corvane OS binaries.\n")
    s.answer(Q_REINSTALL, "no")
    s.answer(Q_MORE_OS, "y")
    s.expect("Available binaries:\n 1) qv.bin.Darwin.v1.tgz\n")
    s.answer(Q_PICK, "1")
    s.answer(Q_MORE_OS, "n")
    s.expect("DIvazadov: setup complete")
    s.wait()
    t.check_status(s, 0)
    t.check_text(s, AGREEMENT_NOTICE, present=False)
    t.check_text(s, Q_DIR, present=False)
    check_package(t, cwd, "Darwin", darwin)
    t.check_installed(cwd, arc[1])


def locked_tree(t, name):
    """An old tree that the account cannot remove: a directory without write
    permission that holds a file."""
    t.mkdir(os.path.join("run", name))
    locked = t.mkdir(os.path.join("run", name, "locked"))
    f = os.path.join(locked, "busy.dat")
    open(f, "w").write("in use\n")
    t.own(f)
    os.chmod(locked, 0o555)
    return locked


@case
def case_remove_old_trees(t):
    if not t.args.quickretry or not os.path.isfile(t.args.quickretry):
        raise Failure("the installer with a short retry delay is missing: %s" % t.args.quickretry)
    arc = t.archive(installer=t.args.quickretry)
    cwd = t.place(arc, "run")
    install_first(t, cwd)
    t.mkdir(os.path.join("run", ROOT + ".old.1"))
    open(os.path.join(cwd, ROOT + ".old.1", "old.txt"), "w").write("old\n")
    fixable = locked_tree(t, ROOT + ".old.2")
    locked_tree(t, ROOT + ".old.4")
    s = t.start(cwd, hold=True)
    s.answer(Q_REINSTALL, "y")
    s.answer(Q_DIR, "y")
    s.expect("Old versions of Corvane version:%s exist." % FULL)
    s.answer(Q_DELETE, "y")
    # The current tree went to .old.3, the first free number; every old tree
    # is removed; the two that resist get their warnings at once.
    for n in (2, 4):
        s.until(["Deletion of %s.old.%d was unsuccessful." % (ROOT, n)])
    s.until(["The deletion will be rescheduled in three minutes."])
    os.chmod(fixable, 0o755)  # the program using it has ended: the retry succeeds
    s.expect("DIvazadov: setup complete")
    s.wait()
    t.check_status(s, 0)
    t.check_installed(cwd, arc[1])
    for n in (1, 3):
        t.check(not os.path.exists(os.path.join(cwd, "%s.old.%d" % (ROOT, n))), ".old.%d was not removed" % n)
        t.check_text(s, "Deletion of %s.old.%d" % (ROOT, n), present=False)
    t.check(s.text.count("The deletion will be rescheduled in three minutes.") == 2, "not two retry warnings")
    s.until(["Deletion of %s.old.2 was successful." % ROOT, "Deletion of %s.old.4 was still unsuccessful." % ROOT],
            timeout=t.args.retry_delay + 60)
    t.check(not os.path.exists(os.path.join(cwd, ROOT + ".old.2")), ".old.2 still there after the retry")
    t.check(os.path.isdir(os.path.join(cwd, ROOT + ".old.4")), ".old.4 disappeared")


@case
def case_debug_trace(t):
    arc = t.archive()
    cwd = t.place(arc, "run")
    dbg = os.path.join(cwd, "dbg")
    open(dbg, "w").write("extract_archive 1\nthree words here\n")
    t.own(dbg)
    s = t.start(cwd, ["-debug"])
    s.expect("Syntax error on line:2")  # the debug file was read
    s.expect("\tdebug on\n")
    s.agreement("yes")
    s.answer(Q_DIR, "")
    size = int(s.expect(re.compile(r"archive size:(\d+)")).rsplit(":", 1)[1])
    s.expect("DIvazadov: setup complete")
    s.wait()
    t.check_status(s, 0)
    t.check_installed(cwd, arc[1])
    blocks = [tuple(map(int, m)) for m in re.findall(r"read:(\d+) written:(\d+) total:(\d+)", s.text)]
    t.check(len(blocks) == (size + 511) // 512, "%d traced blocks for %d bytes" % (len(blocks), size))
    total = 0
    for n, written, before in blocks:
        t.check(n == written and before == total and 0 < n <= 512, "bad trace line read:%d written:%d total:%d"
                % (n, written, before))
        total += written
    t.check(total == size, "traced %d bytes of %d" % (total, size))
    t.check(len(re.findall(r"numwritten:\d+ numleft:\d+", s.text)) >= len(blocks), "write traces missing")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--list", action="store_true", help="print the case names")
    ap.add_argument("--installer")
    ap.add_argument("--gzip")
    ap.add_argument("--tools")
    ap.add_argument("--quickretry", help="installer built with a short removal retry delay")
    ap.add_argument("--retry-delay", type=int, default=6, help="its delay in seconds")
    ap.add_argument("--show", action="store_true", help="print the terminal text also when the case passes")
    ap.add_argument("case", nargs="?")
    args = ap.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    if not (args.installer and args.gzip and args.tools and args.case in CASES):
        ap.error("give --installer, --gzip, --tools and one of: " + " ".join(CASES))
    for p in (args.installer, args.gzip):
        if not os.path.isfile(p):
            print("missing build output: " + p)
            return 1
    def stop(signum, frame):
        raise Failure("ended by signal %d" % signum)

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, stop)
    try:
        t = Test(args)
    except (Failure, OSError) as e:
        print("FAILED %s: cannot set up: %s" % (args.case, e))
        return 1
    rc = 0
    try:
        res = CASES[args.case](t)
        if res == SKIP:
            rc = SKIP
        elif t.failures:
            rc = 1
    except Failure as e:
        t.failures.append(str(e))
        rc = 1
    finally:
        if t.failures:
            print("FAILED %s:" % args.case)
            for f in t.failures:
                print("  - " + f)
        if t.failures or args.show:
            for i, s in enumerate(t.sessions):
                print("--- terminal of run %d (status %s) ---" % (i + 1, s.status))
                print(s.text[-6000:])
        t.finish()
    if rc == 0:
        print("passed: " + args.case)
    return rc


if __name__ == "__main__":
    sys.exit(main())
