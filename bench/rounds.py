#!/usr/bin/env python3
"""Runs several programs in interleaved rounds and compares each with a reference, round by round.

    rounds.py --rounds N --out FOLDER --reference NAME [--seed S] [--before CMD] [--check CMD]
              [--label TEXT] NAME=COMMAND [NAME=COMMAND ...]

Each round runs every program once, in an order shuffled afresh for that round by a random generator
seeded with --seed (default 1), so the same command line gives the same orders. Which program goes
first and which follows which is left to chance, not fixed by the listing; with few rounds a program
may still get the same place or neighbour more than once, so look at the orders, which the summary
prints with the seed. Each run is timed
here: wall time from fork to exit (monotonic clock), CPU time (user + system) and peak RSS from the
kernel's accounting of the exited child (wait4), so no wrapper process is counted.

COMMAND is split like a shell word list (no shell runs it). --before runs through the shell before
each run, untimed; --check runs after it, untimed, and a non-zero exit stops the bench. In both,
{name} stands for the program's NAME.

For every program the summary gives the median and the range (min-max) of the per-round ratios
program / reference for wall time, CPU time and peak RSS: each ratio compares two runs of the same
round, taken seconds apart under the same load. It also gives each program's median absolute figures.

Written to FOLDER: runs.csv (one line a run, with its position in the round and the load average
before it), summary.txt (what is printed, ending with the seed and each round's order). Nothing here asserts anything: it is run by hand.
"""
import argparse
import datetime
import os
import random
import shlex
import statistics
import subprocess
import sys
import time


def run_once(argv):
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        try:
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, 1)
            os.dup2(devnull, 2)
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    code = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_utime, usage.ru_stime, usage.ru_maxrss, code


def shell(template, name):
    if template:
        subprocess.run(template.replace("{name}", name), shell=True, check=True)


def describe(values):
    return f"{statistics.median(values):.2f} ({min(values):.2f}-{max(values):.2f})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--before", default="")
    parser.add_argument("--check", default="")
    parser.add_argument("--label", default="")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()

    programs = []
    for item in args.programs:
        name, _, command = item.partition("=")
        programs.append((name, shlex.split(command)))
    names = [name for name, _ in programs]
    if args.reference not in names:
        sys.exit(f"rounds.py: the reference {args.reference} is not among {names}")
    os.makedirs(args.out, exist_ok=True)

    started = datetime.datetime.now(datetime.timezone.utc)
    load_before = os.getloadavg()
    rng = random.Random(args.seed)
    orders = []  # the names in the order each round ran them
    runs = []  # (round, position, name, wall, user, sys, rss KiB, load1)
    with open(os.path.join(args.out, "runs.csv"), "w") as csv:
        csv.write("round,position,program,wall_s,user_s,sys_s,peak_rss_kib,load1_before\n")
        for round_index in range(args.rounds):
            order = list(programs)
            rng.shuffle(order)
            orders.append([name for name, _ in order])
            for position, (name, argv) in enumerate(order):
                shell(args.before, name)
                load1 = os.getloadavg()[0]
                wall, user, system, rss, code = run_once(argv)
                if code != 0:
                    sys.exit(f"rounds.py: {name} exited with {code}: {shlex.join(argv)}")
                shell(args.check, name)
                runs.append((round_index, position, name, wall, user, system, rss, load1))
                csv.write(f"{round_index},{position},{name},{wall:.4f},{user:.4f},{system:.4f},{rss},{load1:.2f}\n")
                csv.flush()
            print(f"rounds.py: round {round_index + 1}/{args.rounds} done (order: "
                  f"{', '.join(name for name, _ in order)})", file=sys.stderr)
    load_after = os.getloadavg()

    def of(name, round_index):
        return next(r for r in runs if r[2] == name and r[0] == round_index)

    lines = []
    lines.append(f"{args.label}".strip())
    lines.append(f"date: {started:%Y-%m-%d %H:%M} UTC; {args.rounds} rounds; reference: {args.reference}; "
                 f"shuffle seed {args.seed}")
    lines.append(f"load average (1, 5, 15 min) before: {load_before[0]:.2f} {load_before[1]:.2f} {load_before[2]:.2f}; "
                 f"after: {load_after[0]:.2f} {load_after[1]:.2f} {load_after[2]:.2f}; "
                 f"1-min load seen by the runs: {min(r[7] for r in runs):.2f}-{max(r[7] for r in runs):.2f}")
    lines.append(f"machine: {os.cpu_count()} cores")
    for name, argv in programs:
        lines.append(f"  {name}: {shlex.join(argv)}")
    lines.append("")
    lines.append("per-round ratio to the reference: median (min-max); then medians of the runs")
    header = (f"{'program':14} {'wall ratio':>18} {'CPU ratio':>18} {'peak RSS ratio':>18}"
              f" {'wall s':>8} {'CPU s':>8} {'RSS MiB':>8}")
    lines.append(header)
    for name in names:
        walls, cpus, rsss = [], [], []
        for round_index in range(args.rounds):
            mine, ref = of(name, round_index), of(args.reference, round_index)
            walls.append(mine[3] / ref[3])
            cpus.append((mine[4] + mine[5]) / max(ref[4] + ref[5], 1e-9))
            rsss.append(mine[6] / ref[6])
        mine_all = [r for r in runs if r[2] == name]
        lines.append(f"{name:14} {describe(walls):>18} {describe(cpus):>18} {describe(rsss):>18}"
                     f" {statistics.median(r[3] for r in mine_all):8.3f}"
                     f" {statistics.median(r[4] + r[5] for r in mine_all):8.3f}"
                     f" {statistics.median(r[6] for r in mine_all) / 1024:8.1f}")
    lines.append("")
    lines.append(f"order of the runs in each round (shuffle seed {args.seed}):")
    for round_index, order in enumerate(orders):
        lines.append(f"  round {round_index + 1}: {', '.join(order)}")
    text = "\n".join(lines) + "\n"
    with open(os.path.join(args.out, "summary.txt"), "w") as summary:
        summary.write(text)
    print(text)


if __name__ == "__main__":
    main()
