#!/usr/bin/env python3
"""The rounds of bench/install.sh: a first install by the launcher against the best-tools pipeline.

    install.py --rounds N --out FOLDER --work FOLDER --port PORT --launcher FILE --resources FOLDER
               --version FOLDER [--idle SECONDS]

Round i runs both sides, the launcher first in even rounds and the pipeline first in odd ones.
Before each side the other side's files are removed, written back (sync) and the machine left idle
for --idle seconds, so that neither side pays for the other's page-cache write-back; then the price of
fresh page cache is taken (`page_probe`) and recorded beside the side's figures.

launcher: the real launcher in a fresh folder, with nothing installed, started under $DISPLAY; once
its main window is up it is tapped in the middle of the start button like a person would. The time
runs from the tap to the moment the sample game's start record appears (the game then holds its
lock for 10 s: the launcher ends once it sees the game running). The phases come from the
times of the launcher's own log lines; its CPU time and peak RSS are the kernel's account of the
whole process (its whole life, with the 7-Zip children it waited for), from wait4.

pipeline: aria2c -x5 -s5 -k1M (five connections, as the launcher), sha1sum compared with the
archive's SHA-1, 7zz x, 7zz h -scrcCRC32 over the unpacked tree; each step timed by wait4 here.

Both sides' results are checked after each run: the unpacked tree must be the published version.
Written to FOLDER: runs.csv (one line a phase of a run), summary.txt (what is printed).
"""
import argparse
import csv
import datetime
import filecmp
import hashlib
import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import threading
import time

from rounds import describe  # the same "median (min-max)" as the other benches

# The launcher's log lines that open and close each phase (first occurrence of each).
PHASES = [
    ("services", None, "Start Download Window!"),
    ("download", "start download ", "quit download tick!"),
    ("sha1", "quit download tick!", "relSha1"),
    ("before the listing", "relSha1", "7z cmd:"),
    ("listing", "7z cmd:", "Compression type"),
    ("before the extraction", "Compression type", "unZip file:"),
    ("extraction", "unZip file:", "Unzip file successfully"),
    ("before the check", "Unzip file successfully", "VerifyUnzipedFiles() zipFilePath"),
    ("verification", "VerifyUnzipedFiles() zipFilePath", "mapLen:"),
    ("records and removal", "mapLen:", "Decompress finished"),
    ("check and start", "Decompress finished", None),
]
# With --damage N: the launcher's archiver is this stand-in for a disk or a scanner that spoils files.
# After the first whole extraction it changes the first byte of N non-empty unpacked files spread over
# the tree, so that the launcher's check repairs each of them; every other call is the archiver's own.
SPOILING_ARCHIVER = """#!/bin/sh
{real} "$@" || exit $?
case " $* " in *" -bb1 "*) whole=1 ;; *) whole=0 ;; esac
if [ "$whole" = 1 ] && [ ! -e {marker} ]; then
  touch {marker}
  out=$(printf '%s\\n' "$@" | sed -n 's/^-o//p')
  python3 - "$out/WindowsNoEditor" {count} <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
files = sorted(os.path.join(d, n) for d, _, names in os.walk(root) for n in names)
files = [f for f in files if os.path.getsize(f) > 0]
for name in files[:: max(1, len(files) // count)][:count]:
    with open(name, "r+b") as f:
        first = f.read(1)
        f.seek(0)
        f.write(bytes([first[0] ^ 0xFF]))
PY
fi
"""

# The game start waits this long before it looks for a running game (gameWaitSettings().startDelay).
FIXED_WAIT = 2.0


def run(argv, stdout=None):
    """Runs argv to its end: (wall s, cpu s, peak RSS KiB, exit code); its output to the file `stdout`."""
    start = time.monotonic()
    with open(stdout or os.devnull, "w") as sink:
        proc = subprocess.Popen(argv, stdout=sink, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return time.monotonic() - start, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, proc.returncode


def ending(proc, log):
    """How a launcher that did not start the game ended: a signal names what the log cannot, and the
    log's last error line names a refusal (at 8 GiB on a disk, the unpack's space rule)."""
    if proc.returncode is None:
        how = "still running at the deadline"
    elif proc.returncode < 0:
        how = f"ended by signal {signal.Signals(-proc.returncode).name}"
    else:
        how = f"ended with status {proc.returncode}"
    try:
        with open(log, encoding="utf-8", errors="replace") as f:
            errors = [line for line in f if "] [error" in line]
    except OSError:
        errors = []
    if errors:
        how += "; the log's last error: " + errors[-1].split("] ", 3)[-1].strip()
    return how


def wait_with_usage(proc, seconds):
    """wait4 for a child that should end within `seconds`; kills it when it does not."""
    deadline = time.monotonic() + seconds
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid == proc.pid:
            proc.returncode = os.waitstatus_to_exitcode(status)
            return usage
        if time.monotonic() > deadline:
            proc.kill()
            raise RuntimeError(f"the launcher still ran {seconds} s after the game start")
        time.sleep(0.05)


def page_probe(folder, mib=256):
    """Milliseconds per GiB to write a new file of `mib` MiB into the page cache (then removed).

    On a virtual machine the cost of fresh page-cache pages depends on the state of the guest's free
    memory (a bare 7-Zip extraction of the same 1 GiB took 0.3 s of system time one minute and 2.5 s
    the next, bench/README.md), and both sides pay it per page: written down before each side so a
    run taken in the slow state can be told apart. The probe's own pages are freed again before the
    side starts."""
    path = os.path.join(folder, "page-probe.tmp")
    block = b"\x5a" * (1 << 20)
    began = time.perf_counter()
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    try:
        for _ in range(mib):
            os.write(fd, block)
    finally:
        os.close(fd)
    took = time.perf_counter() - began
    os.unlink(path)
    return took * 1000 * 1024 / mib


def log_time(line):
    # "[2026-12-15 14:23:18.902] [info ..." in local time
    return datetime.datetime.strptime(line[1:24], "%Y-%m-%d %H:%M:%S.%f").timestamp()


def first_time(lines, needle):
    for line in lines:
        if needle in line and line.startswith("["):
            return log_time(line)
    raise RuntimeError(f"the launcher's log has no line with {needle!r}")


def tree_matches(got, want):
    """True when folder `got` holds exactly the files of `want` with the same bytes."""
    for root, _, files in os.walk(want):
        for name in files:
            rel = os.path.relpath(os.path.join(root, name), want)
            if not filecmp.cmp(os.path.join(want, rel), os.path.join(got, rel), shallow=False):
                return False
    return True


class DiskPeak:
    """The most bytes the work folder's file system held above its level at the start, sampled
    every 20 ms while the side runs (the archive and the unpacked tree at their peak)."""

    def __init__(self, folder):
        self.folder = folder
        self.base = self.used()
        self.peak = 0
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.sample, daemon=True)
        self.thread.start()

    def used(self):
        st = os.statvfs(self.folder)
        return (st.f_blocks - st.f_bfree) * st.f_frsize

    def sample(self):
        while not self.done.wait(0.02):
            self.peak = max(self.peak, self.used() - self.base)

    def stop(self):
        self.done.set()
        self.thread.join()
        return self.peak


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.split()


class Bench:
    def __init__(self, args):
        self.args = args
        self.url = f"http://127.0.0.1:{args.port}/cdn/Editor_Win64/1.0.0/1.0.0.7z"
        archive = os.path.join(args.work, "cdn", "Editor_Win64", "1.0.0", "1.0.0.7z")
        with open(archive, "rb") as f:
            self.sha1 = hashlib.file_digest(f, "sha1").hexdigest()
        self.size = os.path.getsize(archive)
        self.launcher_root = os.path.join(args.sides, "side-launcher")
        self.repairs = []  # per launcher run: files repaired, seconds of repair per file
        self.pipeline_root = os.path.join(args.sides, "side-pipeline")
        with open(os.path.join(args.resources, "launcherConfig.json"), encoding="utf-8") as f:
            config = json.load(f)
        place = {k.lower(): v for k, v in config["imgsPosition"].items()}["mw_startbutton"]
        title = 38 if config.get("UI") == "R58" else 36
        self.tap_at = (int(place["left"] + place["width"] / 2), int(title + place["top"] + place["high"] / 2))

    def clear(self):
        for folder in (self.launcher_root, self.pipeline_root):
            shutil.rmtree(folder, ignore_errors=True)
        subprocess.run(["sync"], check=True)
        time.sleep(self.args.idle)

    def launcher(self):
        app = os.path.join(self.launcher_root, "launcher", "app")
        os.makedirs(os.path.join(app, "log"))
        shutil.copy2(self.args.launcher, os.path.join(app, "launcher"))
        shutil.copytree(self.args.resources, os.path.join(app, "resources"), symlinks=True)
        if self.args.damage:
            archiver = os.path.join(app, "resources", "bin", "7z")
            real = os.path.realpath(archiver)
            os.remove(archiver)
            with open(archiver, "w") as f:
                f.write(SPOILING_ARCHIVER.format(real=shlex.quote(real), count=self.args.damage,
                                                 marker=shlex.quote(os.path.join(self.launcher_root, "spoiled"))))
            os.chmod(archiver, 0o755)
        with open(os.path.join(app, "services.override.json"), "w") as f:
            json.dump({"base": f"http://127.0.0.1:{self.args.port}"}, f)
        record = os.path.join(self.launcher_root, "game-started.json")
        env = dict(os.environ, SAMPLE_GAME_RECORD=record, SAMPLE_GAME_HOLD_MS="10000")
        # Its standard error is kept: what ends a process outside its own log (the X library's exit
        # on a lost display, the C runtime's last words) is written there, if anywhere.
        stderr_path = os.path.join(app, "log", "stderr.txt")
        with open(stderr_path, "wb") as stderr:
            proc = subprocess.Popen([os.path.join(app, "launcher")], cwd=app, env=env,
                                    stdout=subprocess.DEVNULL, stderr=stderr)
        log = os.path.join(app, "log", "test.log")
        try:
            window = self.wait_for_window(proc.pid, log)
            xdotool("mousemove", "--window", window, str(self.tap_at[0]), str(self.tap_at[1]))
            time.sleep(0.3)
            xdotool("mousedown", "1")
            time.sleep(0.1)
            tapped = time.time()  # a tap is its release
            xdotool("mouseup", "1")
            deadline = time.monotonic() + 1800
            while not os.path.exists(record):
                if time.monotonic() > deadline or proc.poll() is not None and not os.path.exists(record):
                    raise RuntimeError(f"the game was not started ({ending(proc, log)}); the launcher's log is in "
                                       f"{log}, its standard error in {stderr_path}")
                time.sleep(0.01)
            started = time.time()
        except BaseException:
            proc.kill()
            raise
        usage = wait_with_usage(proc, 60)
        with open(log, encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        phases = {}
        for name, opening, closing in PHASES:
            begin = tapped if opening is None else first_time(lines, opening)
            end = started if closing is None else first_time(lines, closing)
            phases[name] = end - begin
        total = started - tapped
        phases["other"] = total - sum(phases.values())
        # The repairs: from the first file named for extraction again to the last read after one,
        # per file repaired.
        named = [line for line in lines if "needReUnzipPath: " in line]
        read = [line for line in lines if "AfterUnzipSingleFile" in line]
        files = len({line.split("needReUnzipPath: ", 1)[1] for line in named})
        self.repairs.append((files, (log_time(read[-1]) - log_time(named[0])) / files if named and read else None))
        installed = os.path.join(self.launcher_root, "R58", "Editor_Win64", "WindowsNoEditor")
        if not os.path.isdir(installed):
            cache = os.path.join(self.launcher_root, "launcher", "Editor_Win64.config")
            installed = os.path.join(open(cache).read().strip(), "Editor_Win64", "WindowsNoEditor")
        if not tree_matches(installed, os.path.join(self.args.version, "WindowsNoEditor")):
            raise RuntimeError("the launcher's install differs from the published version: " + installed)
        return total, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, phases

    def wait_for_window(self, pid, log):
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            windows = xdotool("search", "--onlyvisible", "--pid", str(pid))
            if windows and os.path.exists(log) and "SelectDefaultDisk" in open(log, errors="replace").read():
                time.sleep(1)  # the first frames
                return windows[0]
            time.sleep(0.1)
        raise RuntimeError("the launcher's window did not appear")

    def pipeline(self):
        os.makedirs(self.pipeline_root)
        archive = os.path.join(self.pipeline_root, "1.0.0.7z")
        out = os.path.join(self.pipeline_root, "out")
        steps = [
            ("download", ["aria2c", "-x5", "-s5", "-k1M", "-q", "--allow-overwrite=true", "--auto-file-renaming=false",
                          "-d", self.pipeline_root, "-o", "1.0.0.7z", self.url]),
            ("sha1", ["sha1sum", archive]),
            ("extraction", ["7zz", "x", "-y", "-bd", "-o" + out, archive]),
            ("verification", ["7zz", "h", "-scrcCRC32", "-bd", out]),
        ]
        phases, cpu, rss = {}, 0.0, 0
        said = os.path.join(self.pipeline_root, "step.out")
        for name, argv in steps:
            wall, used, peak, code = run(argv, said)
            if code != 0:
                raise RuntimeError(f"{name}: {argv[0]} ended with {code}")
            # The script compares the hash with the published one, as the launcher does.
            if name == "sha1" and open(said).read().split()[0] != self.sha1:
                raise RuntimeError("sha1sum disagrees with the published SHA-1")
            phases[name], cpu, rss = wall, cpu + used, max(rss, peak)
        if not tree_matches(os.path.join(out, "WindowsNoEditor"), os.path.join(self.args.version, "WindowsNoEditor")):
            raise RuntimeError("the pipeline's tree differs from the published version")
        return sum(phases.values()), cpu, rss, phases


def main():
    parser = argparse.ArgumentParser()
    for name in ("out", "work", "port", "launcher", "resources", "version"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--idle", type=float, default=20)
    parser.add_argument("--damage", type=int, default=0)
    # Where the two sides install (default: the work folder, beside the version and the stand-in's copy).
    parser.add_argument("--sides")
    args = parser.parse_args()
    args.sides = args.sides or args.work
    os.makedirs(args.sides, exist_ok=True)
    bench = Bench(args)
    began = datetime.datetime.now(datetime.timezone.utc)
    loads = []
    results = {"launcher": [], "pipeline": []}
    probes = {"launcher": [], "pipeline": []}
    with open(os.path.join(args.out, "runs.csv"), "w", newline="") as f:
        out = csv.writer(f)
        out.writerow(["round", "side", "load1", "phase", "seconds"])
        for i in range(args.rounds):
            order = ["launcher", "pipeline"] if i % 2 == 0 else ["pipeline", "launcher"]
            for side in order:
                bench.clear()
                load = os.getloadavg()[0]
                loads.append(load)
                probe = page_probe(args.sides)
                probes[side].append(probe)
                disk = DiskPeak(args.sides)
                try:
                    total, cpu, rss, phases = getattr(bench, side)()
                finally:
                    peak = disk.stop()
                results[side].append((total, cpu, rss, phases, peak))
                for phase, seconds in [("total", total), ("cpu", cpu), ("rss_kib", rss), ("disk_peak_mib", peak / 1048576),
                                       ("page_probe_ms_per_gib", probe), *phases.items()]:
                    out.writerow([i, side, f"{load:.2f}", phase, f"{seconds:.3f}"])
                f.flush()
                print(f"round {i + 1}/{args.rounds} {side}: {total:.2f} s, CPU {cpu:.2f} s, peak RSS {rss // 1024} MiB, "
                      f"disk peak {peak / 1048576:.0f} MiB; fresh pages before it {probe:.0f} ms per GiB", flush=True)
    bench.clear()

    size_mib = bench.size / 1048576
    gib = bench.size / 1073741824
    files = sum(len(names) for _, _, names in os.walk(os.path.join(args.version, "WindowsNoEditor")))
    lines = [f"A first install of a {size_mib:.0f} MiB archive ({files} files), {args.rounds} interleaved rounds, "
             f"{args.idle:.0f} s idle before each side; {began:%Y-%m-%d %H:%M} UTC, "
             f"load average {min(loads):.2f}-{max(loads):.2f} before the runs",
             "", "Per-round ratio launcher / pipeline, median (min-max):"]
    pairs = list(zip(results["launcher"], results["pipeline"]))
    lines.append(f"  total time:                  {describe([l[0] / p[0] for l, p in pairs])}")
    lines.append(f"  total time without the {FIXED_WAIT:.0f} s wait: "
                 f"{describe([(l[0] - FIXED_WAIT) / p[0] for l, p in pairs])}")
    lines.append(f"  CPU time:                    {describe([l[1] / p[1] for l, p in pairs])}")
    lines.append(f"  peak RSS:                    {describe([l[2] / p[2] for l, p in pairs])}")
    lines += ["", "Each side's phases, seconds, median (min-max) over the rounds:"]
    for side in ("launcher", "pipeline"):
        runs = results[side]
        lines.append(f"  {side}: total {describe([r[0] for r in runs])}, CPU {describe([r[1] for r in runs])} s, "
                     f"peak RSS {describe([r[2] / 1024 for r in runs])} MiB, "
                     f"disk at the peak {describe([r[4] / 1048576 for r in runs])} MiB")
        lines.append(f"    {'per GiB:':<22} total {describe([r[0] / gib for r in runs])} s, "
                     f"CPU {describe([r[1] / gib for r in runs])} s")
        for phase in runs[0][3]:
            lines.append(f"    {phase:<22} {describe([r[3][phase] for r in runs])}   per GiB "
                         f"{describe([r[3][phase] / gib for r in runs])}")
        for phase in ("listing", "verification"):
            if phase in runs[0][3]:
                lines.append(f"    {phase} per file: {describe([r[3][phase] / files * 1e6 for r in runs])} µs")
    if args.damage:
        made = [n for n, _ in bench.repairs]
        each = [t * 1000 for _, t in bench.repairs if t is not None]
        lines.append(f"  repairs: {args.damage} files spoiled after the extraction, {describe(made)} repaired; "
                     f"repair time per file {describe(each) if each else 'not measured'} ms")
    lines.append(f"  fresh page cache before each side (256 MiB written and removed), ms per GiB: "
                 f"launcher {describe(probes['launcher'])}, pipeline {describe(probes['pipeline'])}")
    lines.append("")
    lines.append(f"launcher 'check and start' holds the fixed {FIXED_WAIT:.0f} s before the game start; "
                 "'other' is the rest of the launcher's time (window changes); the disk peak is what the "
                 "file system held above its level before the side began.")
    text = "\n".join(lines)
    print(text)
    with open(os.path.join(args.out, "summary.txt"), "w") as f:
        f.write(text + "\n")


if __name__ == "__main__":
    sys.exit(main())
