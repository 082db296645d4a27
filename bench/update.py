#!/usr/bin/env python3
"""The rounds of bench/update.sh: an update by blocks against the whole-package update, both by the
real launcher, on the same capped line.

    update.py --rounds N --out FOLDER --work FOLDER --blocks-port P --whole-port P --launcher FILE
              --resources FOLDER --installed FOLDER --target FOLDER --records-blocks FILE
              --records-whole FILE --map FILE [--idle SECONDS] [--cap BYTES_PER_SECOND]

Both stand-ins serve the same 2.0.0 archive (packed in blocks, its map beside it); the "whole" one
does not list the map, so its launcher downloads the whole package, as a launcher or a version
without maps does. Each side gets a fresh copy of the installed 1.0.0 (--installed: the install root
as a finished install leaves it), the launcher's configuration with downloadSpeedLimit = --cap, and
is started under $DISPLAY; its update window is tapped on the update button like a person would.
The time runs from the tap to the sample game's start record. Round i runs both sides in an order
alternating with i, each after the same idle pause. After each run the installed tree must be 2.0.0.

Then the repair before a start: in the tree the last run by blocks left, the file of 2.0.0's map whose
size is nearest 1 MiB is removed (a scanner's quarantine) and the launcher started as a player would;
the bytes fetched and the time from the launcher's start to the game's are reported.

Written to FOLDER: runs.csv, summary.txt (what is printed).
"""
import argparse
import csv
import datetime
import gzip
import json
import os
import shutil
import subprocess
import sys
import time

from install import DiskPeak, ending, tree_matches, wait_with_usage, xdotool
from rounds import describe


def served(records, since, archive_suffix):
    """Bytes the stand-in promised for the archive in the records after line `since`."""
    total, lines = 0, 0
    with open(records, encoding="utf-8") as f:
        for lines, line in enumerate(f, 1):
            if lines <= since:
                continue
            r = json.loads(line)
            if r.get("kind") == "cdn" and r["path"].endswith(archive_suffix):
                total += r["bytes"]
    return total, lines


def wait_for_game(proc, record, log, since, limit, who):
    """Seconds from `since` until the sample game's start record appears; kills the launcher on failure."""
    try:
        while not os.path.exists(record):
            if time.monotonic() > since + limit or proc.poll() is not None and not os.path.exists(record):
                raise RuntimeError(f"{who}: the game was not started ({ending(proc, log)}); log {log}")
            time.sleep(0.01)
        return time.monotonic() - since
    except BaseException:
        proc.kill()
        raise


class Side:
    def __init__(self, name, port, records, args):
        self.name, self.port, self.records, self.args = name, port, records, args
        self.root = os.path.join(args.work, "side-" + name)
        self.seen = 0

    def run(self):
        args = self.args
        shutil.rmtree(self.root, ignore_errors=True)
        app = os.path.join(self.root, "launcher", "app")
        os.makedirs(os.path.join(app, "log"))
        shutil.copy2(args.launcher, os.path.join(app, "launcher"))
        shutil.copytree(args.resources, os.path.join(app, "resources"), symlinks=True)
        config_path = os.path.join(app, "resources", "launcherConfig.json")
        with open(config_path, encoding="utf-8") as f:
            config = json.load(f)
        config["downloadSpeedLimit"] = args.cap
        with open(config_path, "w", encoding="utf-8") as f:
            json.dump(config, f, ensure_ascii=False)
        place = {k.lower(): v for k, v in config["imgsPosition"].items()}["uw_force_updatebutton"]
        title = 38 if config.get("UI") == "R58" else 36
        tap_at = (int(place["left"] + place["width"] / 2), int(title + place["top"] + place["high"] / 2))
        with open(os.path.join(app, "services.override.json"), "w") as f:
            json.dump({"base": f"http://127.0.0.1:{self.port}"}, f)
        folder = os.path.join(self.root, "games")
        root = os.path.join(folder, "Editor_Win64")
        os.makedirs(folder)
        subprocess.run(["cp", "-a", args.installed, root], check=True)
        with open(os.path.join(self.root, "launcher", "Editor_Win64.config"), "w") as f:
            f.write(folder)
        subprocess.run(["sync"], check=True)
        time.sleep(args.idle)

        record = os.path.join(self.root, "game-started.json")
        env = dict(os.environ, SAMPLE_GAME_RECORD=record, SAMPLE_GAME_HOLD_MS="10000")
        log = os.path.join(app, "log", "test.log")
        stderr_path = os.path.join(app, "log", "stderr.txt")
        with open(stderr_path, "wb") as stderr:
            proc = subprocess.Popen([os.path.join(app, "launcher")], cwd=app, env=env,
                                    stdout=subprocess.DEVNULL, stderr=stderr)
        peak = DiskPeak(self.root)
        try:
            window = self.wait_for_update_window(proc.pid, log)
            xdotool("mousemove", "--window", window, str(tap_at[0]), str(tap_at[1]))
            time.sleep(0.3)
            xdotool("mousedown", "1")
            time.sleep(0.1)
            tapped = time.monotonic()
            xdotool("mouseup", "1")
            took = wait_for_game(proc, record, log, tapped, 3600, self.name)
        except BaseException:
            proc.kill()
            raise
        finally:
            disk = peak.stop()
        usage = wait_with_usage(proc, 60)
        if not tree_matches(os.path.join(root, "WindowsNoEditor"), os.path.join(args.target, "WindowsNoEditor")):
            raise RuntimeError(f"{self.name}: the updated tree differs from 2.0.0 ({root})")
        text = open(log, encoding="utf-8", errors="replace").read()
        by_blocks = "by blocks to 2.0.0 finished" in text
        if by_blocks != (self.name == "blocks"):
            raise RuntimeError(f"{self.name}: the launcher {'did' if by_blocks else 'did not'} update by blocks; log {log}")
        fetched, self.seen = served(self.records, self.seen, "/2.0.0/2.0.0.7z")
        return took, usage.ru_utime + usage.ru_stime, fetched, disk

    def quarantine(self):
        """Removes the file nearest 1 MiB from the installed 2.0.0 and starts the launcher: the start
        check must fetch it back. Returns (the file, its size, seconds from launch to game, bytes)."""
        root = os.path.join(self.root, "games", "Editor_Win64")
        with open(self.args.map, "rb") as f:
            listed = json.loads(gzip.decompress(f.read()))["files"]
        path, size = min(((p, s) for p, s, _, _ in listed), key=lambda e: abs(e[1] - (1 << 20)))
        os.remove(os.path.join(root, path))
        record = os.path.join(self.root, "game-started.json")
        if os.path.exists(record):
            os.remove(record)
        app = os.path.join(self.root, "launcher", "app")
        log = os.path.join(app, "log", "test.log")
        env = dict(os.environ, SAMPLE_GAME_RECORD=record, SAMPLE_GAME_HOLD_MS="1000")
        subprocess.run(["sync"], check=True)
        time.sleep(self.args.idle)
        started = time.monotonic()
        proc = subprocess.Popen([os.path.join(app, "launcher")], cwd=app, env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        took = wait_for_game(proc, record, log, started, 600, "repair")
        wait_with_usage(proc, 60)
        if not tree_matches(os.path.join(root, "WindowsNoEditor"), os.path.join(self.args.target, "WindowsNoEditor")):
            raise RuntimeError(f"repair: the tree differs from 2.0.0 ({root})")
        fetched, self.seen = served(self.records, self.seen, "/2.0.0/2.0.0.7z")
        return path, size, took, fetched

    def wait_for_update_window(self, pid, log):
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            windows = xdotool("search", "--onlyvisible", "--pid", str(pid))
            if windows and os.path.exists(log) and "Start UpdateGameShell" in open(log, errors="replace").read():
                time.sleep(1)  # the first frames
                return windows[0]
            time.sleep(0.1)
        raise RuntimeError(f"{self.name}: the update window did not appear")


def main():
    parser = argparse.ArgumentParser()
    for name in ("out", "work", "blocks-port", "whole-port", "launcher", "resources", "installed", "target",
                 "records-blocks", "records-whole"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--idle", type=float, default=10)
    parser.add_argument("--cap", type=int, default=12 << 20)
    parser.add_argument("--map", required=True, help="2.0.0's block map")
    args = parser.parse_args()
    sides = [Side("blocks", args.blocks_port, args.records_blocks, args),
             Side("whole", args.whole_port, args.records_whole, args)]
    rows, ratios = [], []
    for i in range(args.rounds):
        order = sides if i % 2 == 0 else sides[::-1]
        got = {}
        for side in order:
            took, cpu, fetched, disk = side.run()
            got[side.name] = took
            rows.append({"round": i + 1, "side": side.name, "seconds": f"{took:.2f}", "cpu": f"{cpu:.2f}",
                         "fetched": fetched, "disk_peak": disk})
            print(f"round {i + 1} {side.name}: {took:.1f} s tap to game, {fetched} bytes of the archive fetched, "
                  f"disk peak {disk / (1 << 20):.0f} MiB, CPU {cpu:.1f} s", flush=True)
        ratios.append(got["blocks"] / got["whole"])
    path, size, took, fetched = sides[0].quarantine()
    quarantined = (f"repair before a start: {path} ({size} bytes) removed; fetched {fetched} bytes of the "
                   f"archive, {took:.1f} s from the launcher's start to the game's")
    print(quarantined, flush=True)
    with open(os.path.join(args.out, "runs.csv"), "w", newline="") as f:
        writer = csv.DictWriter(f, fieldnames=list(rows[0]))
        writer.writeheader()
        writer.writerows(rows)
    lines = [f"blocks / whole, tap to game: {describe(ratios)} over {args.rounds} rounds, "
             f"line capped at {args.cap} bytes/s",
             quarantined, f"{datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC"]
    for side in ("blocks", "whole"):
        taken = sorted(float(r["seconds"]) for r in rows if r["side"] == side)
        fetched = sorted(r["fetched"] for r in rows if r["side"] == side)
        lines.append(f"{side}: median {taken[len(taken) // 2]:.1f} s, fetched {fetched[len(fetched) // 2]} bytes")
    with open(os.path.join(args.out, "summary.txt"), "a") as f:
        for line in lines:
            print(line)
            f.write(line + "\n")


if __name__ == "__main__":
    sys.exit(main())
