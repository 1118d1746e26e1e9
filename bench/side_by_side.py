#!/usr/bin/env python3
"""Two plorix executables timed side by side in one run: this build against
another (usually the build of an earlier commit), so that a change's cost or
gain is a ratio measured under the same machine load.

Cases:
  startup    plorix with no argument (settings file written, help screen).
  overwrite  a batch of small JPEGs, flip_horz, overwriting on, every output
             already there: each output replaces a file.

Each executable is copied into a folder of its own (it writes its own
plorix.ini there); the runs alternate between the two, round after round, so
that drift hits both alike. Reported: the median wall time of each and the
median of the per-round ratios (this / other). Standard library only.

Build the other executable from a commit outside the worktree, e.g.
  git archive <commit> | tar -x -C /tmp/plorix-old
  cmake -S /tmp/plorix-old -B /tmp/plorix-old/build -DPLORIX_TESTS=OFF
  cmake --build /tmp/plorix-old/build --target plorix
then
  python3 bench/side_by_side.py --this build/dev/plorix --other /tmp/plorix-old/build/plorix
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples", "portrait.jpg")


def prepare(exe, root, name, case, files, sample):
    folder = os.path.join(root, name)
    os.makedirs(folder)
    copy = os.path.join(folder, "plorix")
    shutil.copy2(exe, copy)
    work = folder
    args = []
    if case == "overwrite":
        with open(os.path.join(folder, "plorix.ini"), "wb") as f:
            f.write(b"[SAVE]\r\nYesAddOperToFileName=1\r\nYesOverwrite=1\r\n")
        work = os.path.join(folder, "pics")
        os.makedirs(work)
        for i in range(files):
            shutil.copyfile(sample, os.path.join(work, "p%03d.jpg" % i))
        args = ["flip_horz", "p???.jpg"]
        # The first run makes the outputs; every timed run replaces them.
        run(copy, args, work)
    return copy, args, work


def run(exe, args, cwd):
    start = time.perf_counter()
    subprocess.run([exe] + args, cwd=cwd, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--this", required=True, help="the executable under test")
    p.add_argument("--other", required=True, help="the executable to compare with")
    p.add_argument("--case", choices=["startup", "overwrite"], default="startup")
    p.add_argument("--rounds", type=int, default=200, help="runs of each (default 200)")
    p.add_argument("--files", type=int, default=50, help="JPEGs in the overwrite batch (default 50)")
    p.add_argument("--sample", default=SAMPLE, help="the JPEG copied into the batch")
    p.add_argument("--dir", default=None, help="folder for the copies (default: a new one under /tmp)")
    a = p.parse_args()

    root = tempfile.mkdtemp(prefix="plorix-sbs-", dir=a.dir)
    try:
        this = prepare(a.this, root, "this", a.case, a.files, a.sample)
        other = prepare(a.other, root, "other", a.case, a.files, a.sample)
        for _ in range(3):  # warm the page cache and the dynamic loader
            run(*this)
            run(*other)
        times_this, times_other, ratios = [], [], []
        for i in range(a.rounds):
            # Alternate which goes first, so neither always runs on a warmer cache.
            if i % 2 == 0:
                t_this = run(*this)
                t_other = run(*other)
            else:
                t_other = run(*other)
                t_this = run(*this)
            times_this.append(t_this)
            times_other.append(t_other)
            ratios.append(t_this / t_other)
    finally:
        shutil.rmtree(root, ignore_errors=True)

    what = "no-argument start" if a.case == "startup" else \
        "%d JPEGs, flip_horz, every output replaced" % a.files
    print("case: %s, %d rounds" % (what, a.rounds))
    print("this : median %.2f ms (%s)" % (1000 * statistics.median(times_this), a.this))
    print("other: median %.2f ms (%s)" % (1000 * statistics.median(times_other), a.other))
    print("ratio this/other: median %.3f (quartiles %.3f .. %.3f)" % (
        statistics.median(ratios), *statistics.quantiles(ratios, n=4)[0::2]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
