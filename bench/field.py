#!/usr/bin/env python3
"""The downloader on networks that misbehave, against tools/devserver's faults on loopback.

    field.py --fetch BIN --devserver BIN --out FOLDER [--rounds N] [--seed S] [--parts a,b,c,d]

Parts (each round runs every scenario of a part once, in an order shuffled per round with the seed
printed, so no scenario always follows the same neighbour):

  a  stragglers: a 40 MiB file fetched clean, with the first request trickling at 4 KiB/s
     (trickle=4096,1) and with the first two trickling (trickle=4096,2). Per round: the slow run's
     wall time over the clean run's of the same round, and whether it ends within
     max(3 x clean, clean + 30 s); requests and bytes asked for beyond the file.
  b  a line slow for every connection alike (100 KiB/s per request, 8 MiB): retries and ranges
     asked for twice (both must be 0).
  c  the time left: a 160 MiB file at a steady rate (the slow fault, 200 ms before each 64 KiB of
     a reply: about 1.6 MiB/s over five connections). fetch_file prints the download window's
     line once a second; after the first 15 s each shown time is compared with the real time left
     (when the run ended), and each change between two refreshes is counted in display steps.
  d  a lost server: the same steady rate; the server is killed 8 s in and started again on the
     same port 25 s later. When the line first says "Waiting for the server", when it shows the
     size again, and the bytes asked for over both lives of the server against the file's size.

Every run is a fresh devserver (its trickle fault counts requests from its start). Raw lines and
figures go to FOLDER; summary.txt holds what is printed. Nothing here asserts: it is run by hand.

  e  the speed cap: a 100 MiB file from an unhindered stand-in with a cap of 2 MiB/s; the rate over
     the 30 s from 5 s to 35 s (from the stored bytes of the once-a-second line) and over the whole run.
"""
import argparse
import datetime
import hashlib
import json
import os
import random
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

MiB = 1048576


class Devserver:
    def __init__(self, binary, folder, served, faults, port=0, records=None):
        self.records = records or os.path.join(folder, f"records-{time.monotonic_ns()}.jsonl")
        state = os.path.join(folder, "state.json")
        with open(state, "w") as f:
            json.dump({"files": {"pkg.bin": served}}, f)
        argv = [binary, "--port", str(port), "--records", self.records, "--data", os.path.join(folder, "data"),
                "--state", state]
        for fault in faults:
            argv += ["--fault", "/cdn/pkg.bin:" + fault]
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        match = re.match(r"port: (\d+)", line)
        if not match:
            sys.exit(f"field.py: devserver did not start: {line!r}")
        self.port = int(match.group(1))

    def url(self):
        return f"http://127.0.0.1:{self.port}/cdn/pkg.bin"

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def requests(self):
        out = []
        if os.path.exists(self.records):
            with open(self.records) as f:
                for line in f:
                    entry = json.loads(line)
                    if entry.get("kind") == "cdn":
                        out.append(entry)
        return out


def asked_bytes(requests):
    total = 0
    for r in requests:
        m = re.match(r"bytes=(\d+)-(\d+)", r.get("range", ""))
        if m:
            total += int(m.group(2)) - int(m.group(1)) + 1
    return total


def make_file(folder, name, size, seed):
    path = os.path.join(folder, name)
    rng = random.Random(seed)
    with open(path, "wb") as f:
        f.write(rng.randbytes(size))
    with open(path, "rb") as f:
        digest = hashlib.sha1(f.read()).hexdigest()
    return path, digest


def fetch(args, url, folder, size, sha1, progress=False, during=None, cap=0):
    """Runs fetch_file; `during(start)` runs beside it. Returns wall, stdout, stderr lines."""
    target = os.path.join(folder, "out", "pkg.bin")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    for leftover in (target, target + ".tmp"):
        if os.path.exists(leftover):
            os.remove(leftover)
    env = dict(os.environ, FETCH_FILE_PROGRESS="1" if progress else "0", FETCH_FILE_CAP=str(cap))
    out_path, err_path = os.path.join(folder, "fetch.out"), os.path.join(folder, "fetch.err")
    with open(out_path, "w") as out, open(err_path, "w") as err:
        start = time.monotonic()
        proc = subprocess.Popen([args.fetch, url, target, str(size), sha1], stdout=out, stderr=err, env=env)
        if during:
            during(start)
        code = proc.wait()
        wall = time.monotonic() - start
    with open(out_path) as f:
        stdout = f.read()
    with open(err_path) as f:
        stderr = f.read()
    if code != 0:
        sys.exit(f"field.py: fetch_file exited with {code}: {stderr[-2000:]}")
    return wall, stdout, stderr


def fetched_twice(stdout):
    m = re.search(r"(\d+) bytes fetched twice; (\d+) slow requests asked again, (\d+) of them ended first", stdout)
    return (int(m.group(1)), int(m.group(2)), int(m.group(3))) if m else (0, 0, 0)


def retries(stderr):
    return stderr.count("http req range err : ")


def describe(values):
    return f"{statistics.median(values):.2f} ({min(values):.2f}-{max(values):.2f})"


def part_a(args, work, rng, lines):
    size = 40 * MiB
    served, sha1 = make_file(work, "a.bin", size, 1)
    scenarios = [("clean", []), ("1 slow", ["trickle=4096,1"]), ("2 slow", ["trickle=4096,2"])]
    results = {name: [] for name, _ in scenarios}
    for round_index in range(args.rounds):
        order = scenarios[:]
        rng.shuffle(order)
        print(f"field.py: a, round {round_index + 1}: {', '.join(n for n, _ in order)}", file=sys.stderr)
        for name, faults in order:
            server = Devserver(args.devserver, work, served, faults)
            wall, stdout, stderr = fetch(args, server.url(), work, size, sha1)
            requests = server.requests()
            server.stop()
            twice, asked, won = fetched_twice(stdout)
            results[name].append(dict(wall=wall, requests=len(requests), extra=asked_bytes(requests) - size,
                                      twice=twice, copies=asked, won=won, retries=retries(stderr)))
    lines.append("a. stragglers: 40 MiB, one or two of the first requests trickling at 4 KiB/s")
    lines.append(f"   clean wall s: {describe([r['wall'] for r in results['clean']])}")
    for name in ("1 slow", "2 slow"):
        ratios, within = [], 0
        for i, run in enumerate(results[name]):
            clean = results["clean"][i]["wall"]
            ratios.append(run["wall"] / clean)
            within += run["wall"] <= max(3 * clean, clean + 30)
        runs = results[name]
        lines.append(f"   {name}: wall s {describe([r['wall'] for r in runs])}; per-round ratio to clean "
                     f"{describe(ratios)}; within max(3 x clean, clean + 30 s): {within} of {len(runs)}")
        lines.append(f"      requests {describe([r['requests'] for r in runs])}, bytes asked beyond the file "
                     f"{describe([r['extra'] for r in runs])}, fetched twice {describe([r['twice'] for r in runs])}, "
                     f"copies asked/won {sum(r['copies'] for r in runs)}/{sum(r['won'] for r in runs)}, "
                     f"retries {sum(r['retries'] for r in runs)}")


def part_b(args, work, rng, lines):
    size = 8 * MiB
    served, sha1 = make_file(work, "b.bin", size, 2)
    walls, retried, twice, extra = [], [], [], []
    for _ in range(args.rounds):
        server = Devserver(args.devserver, work, served, ["trickle=102400"])
        wall, stdout, stderr = fetch(args, server.url(), work, size, sha1)
        requests = server.requests()
        server.stop()
        walls.append(wall)
        retried.append(retries(stderr))
        twice.append(fetched_twice(stdout)[1])
        extra.append(asked_bytes(requests) - size)
    lines.append("b. a line slow for every connection (100 KiB/s per request), 8 MiB")
    lines.append(f"   wall s {describe(walls)}; retries {sum(retried)}; copies asked {sum(twice)}; "
                 f"bytes asked beyond the file {sum(extra)}")


SHOWN = [
    (re.compile(r"less than a minute"), lambda m: None),
    (re.compile(r"about (\d+) h (\d+) min"), lambda m: int(m.group(1)) * 3600 + int(m.group(2)) * 60),
    (re.compile(r"about (\d+) min 30 s"), lambda m: int(m.group(1)) * 60 + 30),
    (re.compile(r"about (\d+) min"), lambda m: int(m.group(1)) * 60),
]


def shown_seconds(line):
    """(kind, seconds): ('none', None), ('under', None) for less than a minute, or ('about', s)."""
    for pattern, value in SHOWN:
        m = pattern.search(line)
        if m:
            v = value(m)
            return ("under", None) if v is None else ("about", v)
    return ("none", None)


def step_of(seconds):
    return 30 if seconds < 180 else 60


def progress_lines(stderr):
    out = []
    for line in stderr.splitlines():
        m = re.match(r"(\d+\.\d+) (.*)", line)
        if m:
            out.append((float(m.group(1)), m.group(2)))
    return out


def part_c(args, work, rng, lines):
    size = 160 * MiB
    served, sha1 = make_file(work, "c.bin", size, 3)
    lines.append("c. the time left at a steady rate (slow=200: about 1.6 MiB/s), 160 MiB")
    for round_index in range(args.rounds):
        server = Devserver(args.devserver, work, served, ["slow=200"])
        wall, _, stderr = fetch(args, server.url(), work, size, sha1, progress=True)
        server.stop()
        with open(os.path.join(args.out, f"c-progress-{round_index + 1}.txt"), "w") as f:
            f.write(stderr)
        errors, within, judged, jumps, previous = [], 0, 0, 0, None
        for at, line in progress_lines(stderr):
            kind, seconds = shown_seconds(line)
            real = wall - at
            if at >= 15 and kind != "none":
                judged += 1
                if kind == "under":
                    ok = real < 75  # "less than a minute": wrong only if a minute and a quarter remained
                    errors.append(0.0 if ok else (real - 60) / real)
                else:
                    errors.append((seconds - real) / real)
                    ok = abs(seconds - real) <= 0.25 * real
                within += ok
            if previous is not None and kind == "about" and previous[0] == "about":
                if abs(seconds - previous[1]) > step_of(max(seconds, previous[1])):
                    jumps += 1
            previous = (kind, seconds)
        lines.append(f"   round {round_index + 1}: {wall:.1f} s; after 15 s, {within} of {judged} shown times within "
                     f"±25 % of the real time left (error {min(errors) * 100:+.0f} % to {max(errors) * 100:+.0f} %); "
                     f"changes of more than one step between two refreshes: {jumps}")


def part_d(args, work, rng, lines):
    size = 120 * MiB
    served, sha1 = make_file(work, "d.bin", size, 4)
    lines.append("d. a lost server: killed 8 s in, back 25 s later (steady rate as in c), 120 MiB")
    for round_index in range(args.rounds):
        records = os.path.join(work, f"d-records-{round_index}.jsonl")
        server = Devserver(args.devserver, work, served, ["slow=200"], records=records)
        marks = {}

        def during(start, server=server):
            time.sleep(max(0, start + 8 - time.monotonic()))
            server.proc.kill()
            server.proc.wait()
            marks["killed"] = time.monotonic() - start
            time.sleep(25)
            marks["again"] = time.monotonic() - start
            marks["server"] = Devserver(args.devserver, work, served, ["slow=200"], port=server.port, records=records)

        wall, _, stderr = fetch(args, server.url(), work, size, sha1, progress=True, during=during)
        requests = marks["server"].requests()
        marks["server"].stop()
        with open(os.path.join(args.out, f"d-progress-{round_index + 1}.txt"), "w") as f:
            f.write(stderr)
        waiting = [at for at, line in progress_lines(stderr) if "Waiting for the server" in line]
        back = [at for at, line in progress_lines(stderr)
                if at > marks["again"] and "Waiting for the server" not in line]
        said = f"{waiting[0] - marks['killed']:.1f} s after the kill" if waiting else "never"
        returned = f"{back[0] - marks['again']:.1f} s after the restart" if back else "never"
        lines.append(f"   round {round_index + 1}: {wall:.1f} s in all; 'Waiting for the server' first shown {said}; "
                     f"the size line back {returned}; bytes asked beyond the file over both lives: "
                     f"{asked_bytes(requests) - size} ({len(requests)} requests)")


def stored_mib(line):
    m = re.match(r"([\d.]+) (B|KiB|MiB|GiB) of", line)
    if not m:
        return None
    return float(m.group(1)) * {"B": 1 / MiB, "KiB": 1 / 1024, "MiB": 1, "GiB": 1024}[m.group(2)]


def part_e(args, work, rng, lines):
    size = 100 * MiB
    cap = 2 * MiB
    served, sha1 = make_file(work, "e.bin", size, 5)
    lines.append("e. the speed cap: 2 MiB/s, 100 MiB from an unhindered stand-in")
    for round_index in range(args.rounds):
        server = Devserver(args.devserver, work, served, [])
        wall, _, stderr = fetch(args, server.url(), work, size, sha1, progress=True, cap=cap)
        server.stop()
        with open(os.path.join(args.out, f"e-progress-{round_index + 1}.txt"), "w") as f:
            f.write(stderr)
        samples = [(at, stored_mib(line)) for at, line in progress_lines(stderr) if stored_mib(line) is not None]
        at5 = min(samples, key=lambda s: abs(s[0] - 5))
        at35 = min(samples, key=lambda s: abs(s[0] - 35))
        window = (at35[1] - at5[1]) / (at35[0] - at5[0])
        lines.append(f"   round {round_index + 1}: {window:.3f} MiB/s from {at5[0]:.0f} s to {at35[0]:.0f} s "
                     f"({(window / 2 - 1) * 100:+.1f} % of the cap); whole run {size / MiB / wall:.3f} MiB/s "
                     f"({wall:.1f} s)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fetch", required=True)
    parser.add_argument("--devserver", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seed", type=int, default=23)
    parser.add_argument("--parts", default="a,b,c,d,e")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    rng = random.Random(args.seed)
    started = datetime.datetime.now(datetime.timezone.utc)
    lines = [f"field.py: {started:%Y-%m-%d %H:%M} UTC; {args.rounds} rounds; shuffle seed {args.seed}; "
             f"load before: {os.getloadavg()[0]:.2f}; {os.cpu_count()} cores"]
    with tempfile.TemporaryDirectory(prefix="field.") as work:
        for part in args.parts.split(","):
            {"a": part_a, "b": part_b, "c": part_c, "d": part_d, "e": part_e}[part](args, work, rng, lines)
    lines.append(f"load after: {os.getloadavg()[0]:.2f}")
    text = "\n".join(lines) + "\n"
    with open(os.path.join(args.out, "summary.txt"), "w") as f:
        f.write(text)
    print(text)


if __name__ == "__main__":
    main()
