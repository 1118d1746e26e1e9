#!/usr/bin/env python3
"""A run of plorix over one small photo with a settings file of 100 MB beside
it, against the same run with an ordinary settings file, side by side.

Two large files, as a user's editor or a faulty script could leave them:
lines of "a" (no key, no section) and lines of "k=v" (keys before any
section). Each run reads, edits and rewrites the file four times (the
start-up settings, the request, the start and the finish). Wall time, CPU
time (user + system) and peak resident memory (ru_maxrss) come from the
kernel's account of the child (wait4); rounds alternate the cases, medians
are reported. The large file's own bytes must stay as they were: the run
only appends the sections it misses.

Targets: peak memory over the ordinary run's at most 3 x the file, and a run
over the 100 MB file in a few seconds.

  python3 bench/settings_bench.py build/bench/plorix [--mb 100] [--rounds 3]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PHOTO = os.path.join(HERE, "..", "samples", "landscape.jpg")


def run(measure, exe, folder):
    # Through bench_measure: forked from this interpreter, which holds the
    # large texts, the child's peak would count them too.
    fd, result = tempfile.mkstemp(prefix="measure-")
    os.close(fd)
    code = subprocess.run([measure, result, exe, "flip_horz", "photo.jpg"], cwd=folder,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    with open(result) as f:
        wall, user, system, maxrss = f.read().split()[:4]
    os.unlink(result)
    if code != 0:
        sys.exit("plorix failed in " + folder)
    return float(wall), float(user) + float(system), int(maxrss) / 1024.0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("plorix")
    parser.add_argument("--measure", help="bench_measure (default: beside plorix, in bench/)")
    parser.add_argument("--mb", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    size = args.mb << 20
    measure = args.measure or os.path.join(os.path.dirname(os.path.abspath(args.plorix)), "bench", "bench_measure")
    cases = {
        "ordinary": None,
        "a lines": b"a\n" * (size // 2),
        "k=v lines": b"k=v\n" * (size // 4),
    }
    results = {name: [] for name in cases}
    with tempfile.TemporaryDirectory(prefix="settings-bench-") as top:
        folders = {}
        for name in cases:
            folder = os.path.join(top, name.replace(" ", "_").replace("=", ""))
            os.mkdir(folder)
            exe = os.path.join(folder, "plorix")
            shutil.copy2(args.plorix, exe)
            folders[name] = folder
        for r in range(args.rounds):
            order = list(cases)[r % len(cases):] + list(cases)[:r % len(cases)]
            for name in order:
                folder = folders[name]
                for leftover in os.listdir(folder):
                    if leftover not in ("plorix",):
                        os.unlink(os.path.join(folder, leftover))
                shutil.copy2(PHOTO, os.path.join(folder, "photo.jpg"))
                ini = os.path.join(folder, "plorix.ini")
                if cases[name] is not None:
                    with open(ini, "wb") as f:
                        f.write(cases[name])
                results[name].append(run(measure, os.path.join(folder, "plorix"), folder))
                if cases[name] is not None:
                    with open(ini, "rb") as f:
                        after = f.read()
                    if not after.startswith(cases[name]):
                        sys.exit("the settings file's own bytes changed: " + name)
    base = [statistics.median(x[i] for x in results["ordinary"]) for i in range(3)]
    print(f"{args.rounds} rounds, medians; settings file of {args.mb} MB for the large cases")
    print()
    print("| settings file | wall s | CPU s | peak MB | peak over ordinary / file size |")
    print("|---|---|---|---|---|")
    for name in cases:
        wall, cpu, peak = (statistics.median(x[i] for x in results[name]) for i in range(3))
        ratio = "" if cases[name] is None else f"{(peak - base[2]) / args.mb:.2f}"
        print(f"| {name} | {wall:.2f} | {cpu:.2f} | {peak:.1f} | {ratio} |")


if __name__ == "__main__":
    main()
