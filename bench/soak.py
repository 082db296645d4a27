#!/usr/bin/env python3
"""Kill and fault soak of the real launcher binary against tools/devserver (loopback only).

Run by bench/soak.sh, which builds the binaries first. Three parts, each selectable:

  kill   N SIGKILLs at random moments of a first install and of an update, each followed by starts
         until the sample game is started; the install is then compared byte for byte with the
         published version.
  fault  every fault of the stand-in on every request kind, then the same install with the fault
         lifted.
  disk   the install folder on a small tmpfs that fills up during the download and during the
         unpack, then the space freed.

Figures go to <out>/soak-*.json and a summary to standard output.
"""
import argparse
import filecmp
import hashlib
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

EDITION = "Editor_Win64"
LOOK_FOLDER = "Orvane"  # the quelt look's default install folder name
TITLE_HEIGHT = 36
ORANGE = (240, 140, 26)
# The launcher downloads only archives of 16 MiB or more (kMinArchiveSize in src/install/check_editor.cpp).
MIN_ARCHIVE = 16 * 1024 * 1024

# Log lines that begin each phase of an install, in the order they come.
PHASES = [
    ("start-up", None),
    ("window", "resInstallFolder:"),
    ("download + SHA-1", "Start Download Window!"),
    ("download done", "relSha1:"),
    ("unpack: old folder", "Start VerifyWindow"),
    ("unpack: CRC list", "7z cmd:"),
    ("unpack: extraction", "unZip file:"),
    ("check", "Unzip file successfully"),
    ("version files + archive removal", "mapLen:"),
    ("game start", "Decompress finished"),
    ("game started", "Start CheckWindow"),
]


def log(*parts):
    print(time.strftime("%H:%M:%S"), *parts, flush=True)


# ---------------------------------------------------------------- fixtures


def noise(path, size, seed):
    rng = random.Random(seed)
    with open(path, "wb") as f:
        left = size
        while left > 0:
            n = min(left, 1 << 20)
            f.write(rng.randbytes(n))
            left -= n


def make_version(folder, version, bin_dir, content_mib, small_files):
    """A game version: the sample game, a text naming the version, one large file and many small ones."""
    if os.path.isdir(folder):
        return folder
    game = os.path.join(folder, "WindowsNoEditor")
    os.makedirs(game)
    shutil.copy(os.path.join(bin_dir, "sample_game"), os.path.join(game, "ZB.exe"))
    with open(os.path.join(game, "release.txt"), "w") as f:
        f.write(version)
    seed = sum(version.encode())
    noise(os.path.join(game, "content.pak"), content_mib << 20, seed)
    for i in range(small_files):
        d = os.path.join(game, "Content", "Paks", f"pak{i // 200:02}")
        os.makedirs(d, exist_ok=True)
        noise(os.path.join(d, f"chunk{i:04}.uasset"), 4096, seed * 100000 + i)
    return folder


def tree_files(folder):
    out = {}
    for base, _, files in os.walk(folder):
        for name in files:
            p = os.path.join(base, name)
            out[os.path.relpath(p, folder)] = p
    return out


def sha1_file(path):
    h = hashlib.sha1()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


# ---------------------------------------------------------------- processes


class Xvfb:
    def __init__(self, work):
        rfd, wfd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(wfd), "-noreset", "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
            pass_fds=[wfd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(wfd)
        with os.fdopen(rfd) as r:
            self.display = ":" + r.readline().strip()

    def stop(self):
        self.proc.kill()
        self.proc.wait()


class Devserver:
    def __init__(self, bin_dir, work, args, name):
        self.records = os.path.join(work, f"records-{name}.jsonl")
        self.out = open(os.path.join(work, f"devserver-{name}.out"), "w")
        cmd = [os.path.join(bin_dir, "devserver"), "--port", "0", "--records", self.records, "--data",
               os.path.join(work, "cdn"), "--pack-level", "0", "--exit-with-parent"] + args
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=self.out, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("port: "):
            raise RuntimeError(f"devserver did not start: {line!r}")
        self.port = int(line.split()[1])
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        for line in self.proc.stdout:
            self.out.write(line)

    def base(self):
        return f"http://127.0.0.1:{self.port}"

    def read_records(self):
        try:
            with open(self.records) as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.out.close()


def children_of(pid):
    kids = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                kids += [int(k) for k in f.read().split()]
    except OSError:
        pass
    return kids


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[1][0] != "Z"
    except OSError:
        return False


class LauncherRun:
    """One start of the launcher; its output lines are timestamped as they arrive."""

    def __init__(self, env_app, strace=None):
        self.app = env_app
        self.lines = []  # (monotonic time, text)
        self.lock = threading.Lock()
        cmd = [os.path.join(env_app.app, "launcher")]
        if strace:
            cmd = ["strace", "-f", "-qq", "-o", "/dev/null"] + strace + ["--"] + cmd
        self.started = time.monotonic()
        self.proc = subprocess.Popen(cmd, cwd=env_app.app, env=env_app.env(), stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        self.traced = bool(strace)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            text = raw.decode("utf-8", "replace").rstrip("\n")
            with self.lock:
                self.lines.append((time.monotonic(), text))

    def launcher_pid(self):
        if not self.traced:
            return self.proc.pid
        kids = children_of(self.proc.pid)
        return kids[0] if kids else None

    def text(self):
        with self.lock:
            return "\n".join(t for _, t in self.lines)

    def seen(self, marker):
        with self.lock:
            for at, t in self.lines:
                if marker in t:
                    return at
        return None

    def wait_seen(self, marker, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            at = self.seen(marker)
            if at is not None:
                return at
            if self.proc.poll() is not None:
                self.reader.join(1)
                return self.seen(marker)
            time.sleep(0.005)
        return None

    def phase_at(self, moment):
        phase = PHASES[0][0]
        with self.lock:
            lines = [t for at, t in self.lines if at <= moment]
        for name, marker in PHASES[1:]:
            if marker and any(marker in t for t in lines):
                phase = name
        return phase

    def running(self):
        return self.proc.poll() is None

    def kill(self):
        """SIGKILL of the launcher alone, as a crash or a killed task; its children are left running."""
        pid = self.launcher_pid() or self.proc.pid
        kids = children_of(pid)
        moment = time.monotonic()
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()
        self.reader.join(2)
        return moment, kids

    def wait(self, timeout):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None


# ---------------------------------------------------------------- the launcher's folder and screen


class AppEnv:
    """A launcher folder <dir>/launcher/app with the quelt sample configuration, talking to one stand-in."""

    def __init__(self, bin_dir, folder, display):
        self.bin = bin_dir
        self.dir = folder
        self.app = os.path.join(folder, "launcher", "app")
        self.display = display
        os.makedirs(os.path.join(self.app, "resources", "bin"), exist_ok=True)
        os.makedirs(os.path.join(self.app, "log"), exist_ok=True)
        shutil.copy(os.path.join(bin_dir, "launcher"), os.path.join(self.app, "launcher"))
        res = os.path.join(bin_dir, "resources")
        for name in os.listdir(res):
            if name.endswith(".png"):
                shutil.copy(os.path.join(res, name), os.path.join(self.app, "resources", name))
        link = os.path.join(self.app, "resources", "bin", "7z")
        if not os.path.lexists(link):
            os.symlink(os.readlink(os.path.join(res, "bin", "7z")), link)
        with open(os.path.join(res, "samples", "launcherConfig.quelt.json")) as f:
            config = json.load(f)
        config["res"] = EDITION
        with open(os.path.join(self.app, "resources", "launcherConfig.json"), "w") as f:
            json.dump(config, f, indent=2)
        self.layout = {k.lower(): v for k, v in config["imgsPosition"].items()}
        # Notices: a zenity that records what it was asked to show and answers OK at once.
        stub_dir = os.path.join(folder, "stub")
        os.makedirs(stub_dir, exist_ok=True)
        self.notices = os.path.join(folder, "notices.txt")
        with open(os.path.join(stub_dir, "zenity"), "w") as f:
            f.write('#!/bin/sh\nprintf \'%s\\n\' "$*" >> "$SOAK_NOTICES"\n')
        os.chmod(os.path.join(stub_dir, "zenity"), 0o755)
        self.stub_dir = stub_dir
        self.game_record = os.path.join(folder, "game-started.json")

    def point_at(self, server):
        with open(os.path.join(self.app, "services.override.json"), "w") as f:
            json.dump({"base": server.base()}, f)

    def env(self):
        e = dict(os.environ)
        e.update({"DISPLAY": self.display, "XDG_RUNTIME_DIR": self.dir, "SAMPLE_GAME_RECORD": self.game_record,
                  "SAMPLE_GAME_HOLD_MS": "3500", "SOAK_NOTICES": self.notices,
                  "PATH": self.stub_dir + ":" + e.get("PATH", "/usr/bin:/bin")})
        e.pop("WAYLAND_DISPLAY", None)
        return e

    # where things are
    def install_folder(self):
        return os.path.join(self.dir, LOOK_FOLDER)

    def root(self):
        return os.path.join(self.install_folder(), EDITION)

    def cache_file(self):
        return os.path.join(self.dir, "launcher", EDITION + ".config")

    def reset(self, installed=None, template=None):
        """No install at all, or `installed` as a finished install leaves it (copied from `template`)."""
        folder = self.install_folder()
        if os.path.ismount(folder):
            for name in os.listdir(folder):
                p = os.path.join(folder, name)
                shutil.rmtree(p) if os.path.isdir(p) and not os.path.islink(p) else os.remove(p)
        else:
            shutil.rmtree(folder, ignore_errors=True)
        for p in (self.cache_file(), self.game_record, self.notices):
            if os.path.exists(p):
                os.remove(p)
        if installed:
            root = self.root()
            os.makedirs(root, exist_ok=True)
            shutil.copytree(os.path.join(template, "WindowsNoEditor"), os.path.join(root, "WindowsNoEditor"))
            with open(os.path.join(root, "WindowsNoEditor", "version.config"), "w") as f:
                f.write(installed)
            with open(os.path.join(root, "last.json"), "w") as f:
                f.write(json.dumps({"timestamp": 1765000000, "version": installed}, separators=(",", ":")))
            with open(self.cache_file(), "w") as f:
                f.write(self.install_folder())

    def notices_text(self):
        try:
            with open(self.notices) as f:
                return f.read().strip()
        except FileNotFoundError:
            return ""

    # the screen
    def xdotool(self, *args):
        r = subprocess.run(["xdotool", *args], env={**os.environ, "DISPLAY": self.display}, capture_output=True,
                           text=True)
        return r.stdout

    def window(self, pid):
        ids = self.xdotool("search", "--onlyvisible", "--pid", str(pid)).split()
        return ids[0] if ids else None

    def origin(self, window):
        x = y = 0
        for line in self.xdotool("getwindowgeometry", "--shell", window).splitlines():
            if line.startswith("X="):
                x = int(line[2:])
            if line.startswith("Y="):
                y = int(line[2:])
        return x, y

    def place(self, window, key, dx, dy):
        p = self.layout[key]
        ox, oy = self.origin(window)
        return ox + p["left"] + dx, oy + TITLE_HEIGHT + p["top"] + dy

    def pixel(self, x, y):
        r = subprocess.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8", "rgb:-"],
                           env={**os.environ, "DISPLAY": self.display}, capture_output=True)
        return tuple(r.stdout[:3]) if len(r.stdout) >= 3 else None

    def tap(self, x, y):
        self.xdotool("mousemove", str(x), str(y), "sleep", "0.2", "mousedown", "1", "sleep", "0.1", "mouseup", "1")


FLOW_STARTED = ("Start Download Window!", "Start VerifyWindow", "Start CheckWindow")


def drive(env, run, deadline):
    """Taps the start or update button once its window is drawn, again if the flow did not begin.
    Returns when the flow began, the launcher ended or `deadline` (monotonic) passed."""
    last_tap = 0.0
    while time.monotonic() < deadline and run.running():
        if any(run.seen(m) for m in FLOW_STARTED):
            return True
        pid = run.launcher_pid()
        window = env.window(pid) if pid else None
        if window and time.monotonic() - last_tap > 4:
            keys = (["uw_force_updatebutton", "uw_unforce_updatebutton"] if run.seen("Start UpdateGameShell")
                    else ["mw_startbutton"])
            try:
                for key in keys:
                    x, y = env.place(window, key, 10, 24)
                    if env.pixel(x, y) == ORANGE:
                        cx, cy = env.place(window, key, env.layout[key]["width"] // 2, env.layout[key]["high"] // 2)
                        env.tap(cx, cy)
                        last_tap = time.monotonic()
                        break
            except Exception:  # the window went away between the calls
                pass
        time.sleep(0.1)
    return any(run.seen(m) for m in FLOW_STARTED)


def start_until_game(env, max_starts, per_start=120):
    """Starts the launcher until the sample game records its start. Returns (starts, runs' texts, reached)."""
    texts = []
    for n in range(1, max_starts + 1):
        if os.path.exists(env.game_record):
            os.remove(env.game_record)
        run = LauncherRun(env)
        deadline = time.monotonic() + per_start
        drive(env, run, deadline)
        status = run.wait(max(1, deadline - time.monotonic()))
        if status is None:
            run.kill()
            status = "killed after %d s" % per_start
        run.reader.join(2)
        texts.append(run.text())
        if os.path.exists(env.game_record):
            return n, texts, True, status
    return max_starts, texts, False, status


# ---------------------------------------------------------------- checks


def check_install(env, version, published):
    """Problems of the install against the published folder of `version`; [] when it is exactly it."""
    root = env.root()
    problems = []
    try:
        with open(os.path.join(root, "last.json")) as f:
            last = json.load(f).get("version")
    except (OSError, ValueError) as e:
        last = f"unreadable ({e})"
    if last != version:
        problems.append(f"last.json names {last!r}")
    try:
        with open(os.path.join(root, "WindowsNoEditor", "version.config")) as f:
            active = f.read()
    except OSError as e:
        active = f"unreadable ({e})"
    if active != version:
        problems.append(f"version.config names {active!r}")
    want = tree_files(os.path.join(published, "WindowsNoEditor"))
    have = tree_files(os.path.join(root, "WindowsNoEditor"))
    have.pop("version.config", None)
    missing = sorted(set(want) - set(have))
    extra = sorted(set(have) - set(want))
    differing = sorted(k for k in set(want) & set(have) if not filecmp.cmp(want[k], have[k], shallow=False))
    for what, names in (("missing", missing), ("extra", extra), ("different", differing)):
        if names:
            problems.append(f"{len(names)} {what}: {', '.join(names[:3])}")
    return problems


def recorded_version(env):
    """What the version files claim: (last.json version, version.config text), None for absent."""
    root = env.root()
    last = active = None
    try:
        with open(os.path.join(root, "last.json")) as f:
            last = json.load(f).get("version")
    except FileNotFoundError:
        pass
    except (OSError, ValueError):
        last = "<unreadable>"
    try:
        with open(os.path.join(root, "WindowsNoEditor", "version.config")) as f:
            active = f.read()
    except OSError:
        pass
    return last, active


def leftovers(env):
    root = env.root()
    try:
        return sorted(n for n in os.listdir(root) if n not in ("WindowsNoEditor", "last.json"))
    except OSError:
        return []


def archive_bytes(server, since):
    return sum(r.get("bytes", 0) for r in server.read_records()[since:] if r.get("kind") == "cdn")


# ---------------------------------------------------------------- kills


# Kills at a system call, through strace's fault injection: the moments too short for a timed kill.
def syscall_points(root):
    return [
        ("at rename of the resume file to the archive", ["-e", "trace=rename,renameat,renameat2", "-e",
                                                         "inject=rename,renameat,renameat2:signal=KILL",
                                                         "-P", os.path.join(root, "1.0.0.7z.tmp")], "first"),
        ("at rename of the resume file to the archive", ["-e", "trace=rename,renameat,renameat2", "-e",
                                                         "inject=rename,renameat,renameat2:signal=KILL",
                                                         "-P", os.path.join(root, "2.0.0.7z.tmp")], "update"),
        ("during removal of the old game folder", ["-e", "trace=unlink,unlinkat", "-e",
                                                   "inject=unlink,unlinkat:signal=KILL",
                                                   "-P", os.path.join(root, "WindowsNoEditor", "content.pak")],
         "update"),
        ("at opening last.json", ["-e", "trace=openat", "-e", "inject=openat:signal=KILL",
                                  "-P", os.path.join(root, "last.json")], None),
        ("after last.json is emptied, before its write", ["-e", "trace=write,pwrite64,writev", "-e",
                                                          "inject=write,pwrite64,writev:signal=KILL",
                                                          "-P", os.path.join(root, "last.json")], None),
        ("at opening version.config", ["-e", "trace=openat", "-e", "inject=openat:signal=KILL",
                                       "-P", os.path.join(root, "WindowsNoEditor", "version.config")], None),
        ("after version.config is emptied, before its write", ["-e", "trace=write,pwrite64,writev", "-e",
                                                               "inject=write,pwrite64,writev:signal=KILL", "-P",
                                                               os.path.join(root, "WindowsNoEditor",
                                                                            "version.config")], None),
        ("at removal of the archive", ["-e", "trace=unlink,unlinkat", "-e", "inject=unlink,unlinkat:signal=KILL",
                                       "-P", os.path.join(root, "{version}.7z")], None),
    ]


def calibrate(env, server, kind, template):
    """One unkilled run: how long each phase lasts, for the random moments."""
    env.reset(installed="1.0.0" if kind == "update" else None, template=template)
    run = LauncherRun(env)
    drive(env, run, time.monotonic() + 120)
    run.wait(120)
    run.reader.join(2)
    with open(os.path.join(env.dir, f"calibration-{kind}.log"), "w") as f:
        f.write(run.text())
    times = []
    for name, marker in PHASES[2:]:
        times.append((name, run.seen(marker)))
    durations = {}
    for (name, at), (_, nxt) in zip(times, times[1:]):
        if at is not None and nxt is not None:
            durations[name] = nxt - at
    return durations, os.path.exists(env.game_record)


def kill_soak(args, bin_dir, work, display, versions):
    env = AppEnv(bin_dir, os.path.join(work, "kill"), display)
    first_server = Devserver(bin_dir, work, ["--publish", versions["1.0.0"], "--version", "1.0.0"], "first")
    update_server = Devserver(bin_dir, work, ["--publish", versions["2.0.0"], "--version", "2.0.0"], "update")
    servers = {"first": first_server, "update": update_server}
    target = {"first": "1.0.0", "update": "2.0.0"}
    sizes = {}
    for kind, s in servers.items():
        data = os.path.join(work, "cdn", EDITION, target[kind], target[kind] + ".7z")
        sizes[kind] = os.path.getsize(data)
        if sizes[kind] < MIN_ARCHIVE:
            raise SystemExit(f"the {target[kind]} archive has {sizes[kind]} bytes, under the launcher's minimum")
    log(f"archives: 1.0.0 {sizes['first']} bytes, 2.0.0 {sizes['update']} bytes")

    calibration = {}
    for kind in ("first", "update"):
        env.point_at(servers[kind])
        durations, ok = calibrate(env, servers[kind], kind, versions["1.0.0"])
        if not ok:
            raise SystemExit(f"the unkilled {kind} run did not reach the game; see {env.dir}")
        calibration[kind] = durations
        log(f"calibration {kind}: " + ", ".join(f"{k} {v:.2f}s" for k, v in durations.items()))

    rng = random.Random(args.seed)
    points = syscall_points(env.root())
    timed_phases = [name for name, _ in PHASES[2:-1]]
    trials = []
    end_by = time.monotonic() + args.minutes * 60
    for i in range(args.trials):
        if time.monotonic() > end_by:
            log(f"time limit of {args.minutes} min reached after {i} trials")
            break
        kind = "first" if i % 2 == 0 else "update"
        version = target[kind]
        server = servers[kind]
        env.point_at(server)
        env.reset(installed="1.0.0" if kind == "update" else None, template=versions["1.0.0"])
        since = len(server.read_records())
        trial = {"n": i + 1, "kind": kind}
        strace = None
        # Every fifth trial kills at a system call; the others at a random moment of a phase.
        usable = [p for p in points if p[2] in (None, kind)]
        if args.syscall_every and i % args.syscall_every == args.syscall_every - 1:
            label, strace_args, _ = usable[(i // args.syscall_every) % len(usable)]
            strace = [a.replace("{version}", version) for a in strace_args]
            trial["mode"] = "syscall"
            trial["aim"] = label
        else:
            aim = timed_phases[(i // 2) % len(timed_phases)]
            duration = calibration[kind].get(aim, 0.5)
            delay = rng.uniform(0, duration)
            trial["mode"] = "timed"
            trial["aim"] = f"{aim} +{delay:.3f}s"
        run = LauncherRun(env, strace=strace)
        drive(env, run, time.monotonic() + 90)
        orphans = []
        if strace:
            status = run.wait(120)
            run.reader.join(2)
            # strace ends with the tracee's signal (or 128 + it) when the injected SIGKILL struck.
            killed = status is not None and (status < 0 or status >= 128)
            trial["log_phase"] = run.phase_at(time.monotonic())
            trial["phase"] = "syscall: " + label if killed else "not killed (ended %s)" % status
            if status is None:
                run.kill()
        else:
            marker = dict(PHASES)[aim]
            at = run.wait_seen(marker, 90)
            if at is not None and run.running():
                time.sleep(max(0.0, at + delay - time.monotonic()))
            if run.running():
                moment, kids = run.kill()
                orphans = [k for k in kids if alive(k)]
                trial["phase"] = run.phase_at(moment)
                killed = True
            else:
                trial["phase"] = "not killed (the launcher had ended)"
                killed = False
        trial["killed"] = killed
        trial["first_run_log"] = os.path.join(env.dir, f"trial-{i + 1:03}-run0.log")
        with open(trial["first_run_log"], "w") as f:
            f.write(run.text())
        # Children left by the kill (7-Zip) go on until their pipe breaks; note any alive at the next start.
        trial["orphans_alive_at_restart"] = sum(1 for k in orphans if alive(k))
        trial["recorded_after_kill"] = recorded_version(env)
        starts, texts, reached, status = start_until_game(env, args.max_starts)
        for k in orphans:
            if alive(k):
                os.kill(k, signal.SIGKILL)
        for n, text in enumerate(texts, 1):
            with open(os.path.join(env.dir, f"trial-{i + 1:03}-run{n}.log"), "w") as f:
                f.write(text)
        trial["starts"] = starts
        trial["reached_game"] = reached
        trial["last_status"] = status
        trial["problems"] = check_install(env, version, versions[version])
        trial["leftovers"] = leftovers(env)
        fetched = archive_bytes(server, since)
        trial["bytes_fetched"] = fetched
        trial["bytes_fetched_again"] = fetched - sizes[kind]
        trial["notices"] = env.notices_text()
        trials.append(trial)
        verdict = "OK" if reached and not trial["problems"] else "FAULT"
        log(f"trial {i + 1:3} {kind:6} {trial['mode']:7} killed in {trial['phase']:32} starts {starts} "
            f"again {trial['bytes_fetched_again'] / 1048576:6.1f} MiB {verdict} {'; '.join(trial['problems'])}")
        if verdict != "OK":
            keep = os.path.join(work, f"kill-fault-{i + 1:03}")
            shutil.copytree(env.dir, keep, symlinks=True, ignore=shutil.ignore_patterns("launcher"),
                            dirs_exist_ok=True)
    first_server.stop()
    update_server.stop()
    return {"calibration": calibration, "archive_sizes": sizes, "trials": trials}


def summarise_kills(result):
    trials = result["trials"]
    killed = [t for t in trials if t["killed"]]
    lines = [f"trials: {len(trials)} ({sum(t['kind'] == 'first' for t in trials)} first installs, "
             f"{sum(t['kind'] == 'update' for t in trials)} updates); killed: {len(killed)}"]
    lines.append(f"corrupt installs: {sum(1 for t in trials if t['problems'])}")
    lines.append(f"starts that could not recover: {sum(1 for t in trials if not t['reached_game'])}")
    lines.append(f"starts after a kill: max {max((t['starts'] for t in trials), default=0)}, "
                 f"mean {sum(t['starts'] for t in trials) / max(1, len(trials)):.2f}")
    again = [t["bytes_fetched_again"] for t in killed]
    if again:
        lines.append(f"bytes fetched again per kill: mean {sum(again) / len(again) / 1048576:.2f} MiB, "
                     f"max {max(again) / 1048576:.2f} MiB, none in {sum(1 for a in again if a <= 0)} of {len(again)}")
    by_phase = {}
    for t in killed:
        row = by_phase.setdefault(t["phase"], {"n": 0, "again": 0, "starts": 0, "bad": 0})
        row["n"] += 1
        row["again"] += t["bytes_fetched_again"]
        row["starts"] += t["starts"]
        row["bad"] += 1 if (t["problems"] or not t["reached_game"]) else 0
    lines.append("| phase killed in (from the log) | kills | mean MiB fetched again | mean starts to the game | faults |")
    lines.append("|---|---|---|---|---|")
    order = [p[0] for p in PHASES]
    for phase in sorted(by_phase, key=lambda p: order.index(p) if p in order else 99):
        r = by_phase[phase]
        lines.append(f"| {phase} | {r['n']} | {r['again'] / r['n'] / 1048576:.2f} | {r['starts'] / r['n']:.2f} | "
                     f"{r['bad']} |")
    return "\n".join(lines)


# ---------------------------------------------------------------- service faults

REQUEST_KINDS = [
    ("version query", "/resource/Shipping/GetVersion"),
    ("resource list", "/resource/Shipping/Res"),
    ("A/B query", "/abtest/v5/getSingleAppConfig"),
    ("archive", "/cdn/" + EDITION + "/1.0.0/1.0.0.7z"),
    ("launcher distribution", "/zb/hotfix/common/api/versionDistribute"),
]
FAULTS = ["503=3", "cut=3000", "norange", "slow=20", "trickle=2000,2", "malformed", "empty", "body=<html>oops</html>",
          "body="]


def state_for(work, sizes_sha):
    """A state file serving the published 1.0.0 archive without packing it again."""
    size, sha, path = sizes_sha
    key = f"{EDITION}/1.0.0/1.0.0.7z"
    return {"current": {"online": {EDITION: "1.0.0"}},
            "versions": {EDITION: {"1.0.0": {"resources": [{"id": 1, "path": "1.0.0.7z", "ossKey": key,
                                                            "fileSize": size, "sha1": sha}]}}},
            "files": {key: path}}


def key_lines(text):
    keep = []
    for line in text.splitlines():
        if re.search(r"ERROR|err|fail|Fail|refused|retry|status|notice|\[", line) and "relSha1" not in line:
            keep.append(line.strip())
    return keep[-4:]


def fault_matrix(args, bin_dir, work, display, versions):
    env = AppEnv(bin_dir, os.path.join(work, "fault"), display)
    publish = Devserver(bin_dir, work, ["--publish", versions["1.0.0"], "--version", "1.0.0"], "fault-publish")
    archive = os.path.join(work, "cdn", EDITION, "1.0.0", "1.0.0.7z")
    publish.stop()
    state = state_for(work, (os.path.getsize(archive), sha1_file(archive), archive))
    state_file = os.path.join(work, "fault-state.json")
    with open(state_file, "w") as f:
        json.dump(state, f)
    published_sha = state["versions"][EDITION]["1.0.0"]["resources"][0]["sha1"]
    rows = []
    faults = args.faults.split(";") if args.faults else FAULTS
    for fault in faults:
        for kind, path in REQUEST_KINDS:
            env.reset()
            try:
                server = Devserver(bin_dir, work, ["--state", state_file, "--fault", f"{path}:{fault}"], "fault")
            except RuntimeError as e:
                rows.append({"fault": fault, "kind": kind, "error": str(e)})
                log(f"fault {fault} {kind}: {e}")
                continue
            env.point_at(server)
            run = LauncherRun(env)
            deadline = time.monotonic() + args.fault_seconds
            drive(env, run, deadline)
            status = run.wait(max(1, deadline - time.monotonic()))
            if status is None:
                run.kill()
                outcome = f"still running after {args.fault_seconds} s"
            else:
                outcome = f"ended {status}"
            run.reader.join(2)
            text = run.text()
            reached = os.path.exists(env.game_record)
            hits = sum(1 for r in server.read_records() if path in r.get("path", ""))
            server.stop()
            row = {"fault": fault, "kind": kind, "requests_to_path": hits, "game": reached, "outcome": outcome,
                   "notice": env.notices_text(), "log": key_lines(text)}
            # Nothing wrong stored: version files only with a verified game folder, an archive only intact.
            last, active = recorded_version(env)
            row["recorded"] = [last, active]
            bad = []
            if last or active:
                bad += check_install(env, "1.0.0", versions["1.0.0"])
            stored = os.path.join(env.root(), "1.0.0.7z")
            if os.path.exists(stored) and sha1_file(stored) != published_sha:
                bad.append("a wrong archive is stored")
            row["wrong_stored"] = bad
            with open(os.path.join(env.dir, f"{fault.split('=')[0]}-{kind.replace(' ', '_').replace('/', '')}.log"),
                      "w") as f:
                f.write(text)
            # The fault lifted: the next starts complete.
            if os.path.exists(env.notices):
                os.rename(env.notices, env.notices + ".faulted")
            server = Devserver(bin_dir, work, ["--state", state_file], "fault-lifted")
            env.point_at(server)
            starts, texts, lifted_ok, _ = start_until_game(env, 2, per_start=90)
            server.stop()
            row["after_lift"] = {"starts": starts, "game": lifted_ok,
                                 "problems": check_install(env, "1.0.0", versions["1.0.0"]) if lifted_ok else []}
            rows.append(row)
            log(f"fault {fault:22} {kind:22} -> {outcome}, game {reached}, notice {row['notice'][:60]!r}, "
                f"wrong stored {bad}, after lift: game {lifted_ok} in {starts} start(s) {row['after_lift']['problems']}")
    return {"rows": rows}


# ---------------------------------------------------------------- disk full


def disk_full(args, bin_dir, work, display, versions):
    env = AppEnv(bin_dir, os.path.join(work, "disk"), display)
    server = Devserver(bin_dir, work, ["--publish", versions["1.0.0"], "--version", "1.0.0"], "disk")
    env.point_at(server)
    archive = os.path.join(work, "cdn", EDITION, "1.0.0", "1.0.0.7z")
    size = os.path.getsize(archive)
    mount = env.install_folder()
    results = []
    for case, mib in (("during the download", size // 2 >> 20), ("during the unpack", (size >> 20) + 8)):
        env.reset()
        os.makedirs(mount, exist_ok=True)
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={mib}m", "soak-disk", mount], capture_output=True,
                           text=True)
        if r.returncode != 0:
            results.append({"case": case, "error": "cannot mount a tmpfs: " + r.stderr.strip()})
            continue
        try:
            run = LauncherRun(env)
            deadline = time.monotonic() + 90
            drive(env, run, deadline)
            status = run.wait(max(1, deadline - time.monotonic()))
            if status is None:
                run.kill()
            run.reader.join(2)
            text = run.text()
            with open(os.path.join(env.dir, f"{case.replace(' ', '-')}.log"), "w") as f:
                f.write(text)
            row = {"case": case, "fs_mib": mib, "status": status, "game": os.path.exists(env.game_record),
                   "notice": env.notices_text(), "log": key_lines(text), "recorded": recorded_version(env),
                   "files": leftovers(env)}
            # Space freed: the same file system grown, the next start must complete.
            subprocess.run(["mount", "-o", "remount,size=256m", mount], check=True)
            if os.path.exists(env.notices):
                os.rename(env.notices, env.notices + ".full")
            starts, texts, ok, _ = start_until_game(env, 2, per_start=90)
            row["after_freeing"] = {"starts": starts, "game": ok,
                                    "problems": check_install(env, "1.0.0", versions["1.0.0"]) if ok else ["no game"]}
            with open(os.path.join(env.dir, f"{case.replace(' ', '-')}-after.log"), "w") as f:
                f.write("\n\n".join(texts))
            results.append(row)
            log(f"disk {case}: status {status}, game {row['game']}, recorded {row['recorded']}, notice "
                f"{row['notice']!r}, log {row['log']}, after freeing: {row['after_freeing']}")
        finally:
            # The sample game keeps its folder busy for a few seconds after the launcher ends.
            for _ in range(60):
                if subprocess.run(["umount", mount], capture_output=True).returncode == 0:
                    break
                time.sleep(0.5)
    server.stop()
    return {"cases": results}


# ---------------------------------------------------------------- report


def short_notice(text):
    """The notices a run raised, as their caption and text (the recording zenity's arguments)."""
    out = []
    for line in text.splitlines():
        m = re.search(r"--title (.*?) --text (.*)", line)
        out.append(f"{m.group(1)}: {m.group(2)}" if m else line)
    return " / ".join(out)


def summarise_faults(result):
    rows = result["rows"]
    kinds = [k for k, _ in REQUEST_KINDS]
    lines = ["| fault | " + " | ".join(kinds) + " |", "|---|" + "---|" * len(kinds)]
    cells = {}
    for r in rows:
        if "error" in r:
            cells[(r["fault"], r["kind"])] = "stand-in refused the fault"
            continue
        got = "game" if r["game"] else r["outcome"]
        if r["notice"]:
            got += "; notice " + short_notice(r["notice"])
        if r["wrong_stored"]:
            got += "; **WRONG STORED: " + ", ".join(r["wrong_stored"]) + "**"
        lift = r["after_lift"]
        got += "; lifted: " + ("game" if lift["game"] else "**no game**")
        if lift["problems"]:
            got += " **" + ", ".join(lift["problems"]) + "**"
        cells[(r["fault"], r["kind"])] = got
    for fault in dict.fromkeys(r["fault"] for r in rows):
        lines.append(f"| `{fault}` | " + " | ".join(cells.get((fault, k), "") for k in kinds) + " |")
    return "\n".join(lines)


# ---------------------------------------------------------------- main


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"))
    p.add_argument("--out", default=os.path.join(ROOT, "soak-out"))
    p.add_argument("--parts", default="kill,fault,disk")
    p.add_argument("--trials", type=int, default=100)
    p.add_argument("--minutes", type=float, default=40, help="the kill part stops starting trials after this")
    p.add_argument("--max-starts", type=int, default=4, help="starts after a kill before a trial counts as lost")
    p.add_argument("--syscall-every", type=int, default=5, help="every Nth trial kills at a system call (0: never)")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--content-mib", type=int, default=12)
    p.add_argument("--small-files", type=int, default=1200)
    p.add_argument("--faults", default="", help="';'-separated faults instead of all")
    p.add_argument("--fault-seconds", type=int, default=25)
    p.add_argument("--report", default="", help="print the tables of an earlier run's JSON file and end")
    args = p.parse_args()
    if args.report:
        with open(args.report) as f:
            done = json.load(f)
        if "kill" in done:
            print(summarise_kills(done["kill"]))
        if "fault" in done:
            print(summarise_faults(done["fault"]))
        if "disk" in done:
            print(json.dumps(done["disk"], indent=1, ensure_ascii=False))
        return

    work = os.path.abspath(args.out)
    os.makedirs(work, exist_ok=True)
    bin_dir = os.path.abspath(args.bin)
    versions = {v: make_version(os.path.join(work, "versions", v), v, bin_dir, args.content_mib, args.small_files)
                for v in ("1.0.0", "2.0.0")}
    x = Xvfb(work)
    log(f"Xvfb on {x.display}; work folder {work}")
    started = time.time()
    report = {"date": time.strftime("%Y-%m-%d %H:%M"), "args": vars(args)}
    try:
        parts = args.parts.split(",")
        if "kill" in parts:
            report["kill"] = kill_soak(args, bin_dir, work, x.display, versions)
            report["kill_summary"] = summarise_kills(report["kill"])
            print(report["kill_summary"], flush=True)
        if "fault" in parts:
            report["fault"] = fault_matrix(args, bin_dir, work, x.display, versions)
        if "disk" in parts:
            report["disk"] = disk_full(args, bin_dir, work, x.display, versions)
    finally:
        report["minutes"] = round((time.time() - started) / 60, 1)
        with open(os.path.join(work, f"soak-{time.strftime('%H%M%S')}.json"), "w") as f:
            json.dump(report, f, indent=1)
        x.stop()
    log(f"done in {report['minutes']} min")


if __name__ == "__main__":
    main()
