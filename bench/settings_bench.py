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

  python3 bench/settings_bench.py build/bench/plorix [--mb 100] [--rounds 3] [--before OLD/plorix]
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
    parser.add_argument("--before", help="another build of plorix, run in the same rounds for ratios")
    args = parser.parse_args()
    size = args.mb << 20
    measure = args.measure or os.path.join(os.path.dirname(os.path.abspath(args.plorix)), "bench", "bench_measure")
    texts = {
        "ordinary": None,
        "a lines": b"a\n" * (size // 2),
        "k=v lines": b"k=v\n" * (size // 4),
    }
    builds = {"plorix": args.plorix}
    if args.before:
        builds["before"] = args.before
    cases = [(build, text) for build in builds for text in texts]
    results = {case: [] for case in cases}
    with tempfile.TemporaryDirectory(prefix="settings-bench-") as top:
        folders = {}
        for n, (build, text) in enumerate(cases):
            folder = os.path.join(top, str(n))
            os.mkdir(folder)
            shutil.copy2(builds[build], os.path.join(folder, "plorix"))
            folders[(build, text)] = folder
        for r in range(args.rounds):
            order = cases[r % len(cases):] + cases[:r % len(cases)]
            for case in order:
                build, text = case
                folder = folders[case]
                for leftover in os.listdir(folder):
                    if leftover != "plorix":
                        os.unlink(os.path.join(folder, leftover))
                shutil.copy2(PHOTO, os.path.join(folder, "photo.jpg"))
                ini = os.path.join(folder, "plorix.ini")
                if texts[text] is not None:
                    with open(ini, "wb") as f:
                        f.write(texts[text])
                results[case].append(run(measure, os.path.join(folder, "plorix"), folder))
                if texts[text] is not None:
                    with open(ini, "rb") as f:
                        after = f.read()
                    if not after.startswith(texts[text]):
                        sys.exit("the settings file's own bytes changed: " + build + ", " + text)

    def median(case, i):
        return statistics.median(x[i] for x in results[case])

    print(f"{args.rounds} rounds, medians; settings file of {args.mb} MB for the large cases")
    print()
    print("| build | settings file | wall s | CPU s | peak MB | peak over ordinary / file size |")
    print("|---|---|---|---|---|---|")
    for build, text in cases:
        wall, cpu, peak = (median((build, text), i) for i in range(3))
        base = median((build, "ordinary"), 2)
        ratio = "" if texts[text] is None else f"{(peak - base) / args.mb:.2f}"
        print(f"| {build} | {text} | {wall:.2f} | {cpu:.2f} | {peak:.1f} | {ratio} |")
    if args.before:
        print()
        print("| settings file | wall / before | CPU / before | peak / before |")
        print("|---|---|---|---|")
        for text in texts:
            if texts[text] is None:
                continue
            ratios = []
            for i in range(3):
                per_round = [a[i] / b[i] for a, b in zip(results[("plorix", text)], results[("before", text)]) if b[i] > 0]
                ratios.append(statistics.median(per_round))
            print(f"| {text} | {ratios[0]:.3f} | {ratios[1]:.3f} | {ratios[2]:.3f} |")

if __name__ == "__main__":
    main()
