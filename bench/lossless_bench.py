#!/usr/bin/env python3
"""plorix's lossless flips and turns (YesLossless=1, one image thread) against
`jpegtran -perfect` with the same transform, on the same files, side by side.

Each round runs every operation on every photo with both tools, alternating
which goes first. Wall time, CPU time (user + system) and peak resident
memory (ru_maxrss) come from the kernel's account of the child, through
bench_measure; medians of the per-round ratios plorix / jpegtran are
reported. Before timing, each pair of outputs is decoded with djpeg and must
give the same pixels.

Target: wall time at most 1.10 x jpegtran's on one core.

  python3 bench/lossless_bench.py build/bench/plorix [--inputs build/bench/bench-inputs] [--rounds 5]
"""

import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

# rot_90 turns counter-clockwise: jpegtran's 270 degrees.
OPERATIONS = {
    "flip_horz": ["-flip", "horizontal"],
    "flip_vert": ["-flip", "vertical"],
    "rot_90": ["-rotate", "270"],
    "rot_180": ["-rotate", "180"],
    "rot_270": ["-rotate", "90"],
}
PHOTOS = ["photo_24mp_base.jpg", "photo_12mp_prog.jpg"]


def measured(measure, argv, cwd, env=None):
    fd, result = tempfile.mkstemp(prefix="measure-")
    os.close(fd)
    code = subprocess.run([measure, result] + argv, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode
    with open(result) as f:
        wall, user, system, maxrss = f.read().split()[:4]
    os.unlink(result)
    if code != 0:
        sys.exit("failed: " + " ".join(argv))
    return float(wall), float(user) + float(system), int(maxrss) / 1024.0


def pixels(path):
    out = subprocess.run(["djpeg", "-pnm", path], stdout=subprocess.PIPE, check=True).stdout
    return hashlib.sha256(out).hexdigest()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("plorix")
    parser.add_argument("--measure", help="bench_measure (default: beside plorix, in bench/)")
    parser.add_argument("--inputs", help="make_inputs' folder (default: bench-inputs beside plorix)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--jpegtran", default=shutil.which("jpegtran") or "jpegtran")
    args = parser.parse_args()
    build = os.path.dirname(os.path.abspath(args.plorix))
    measure = args.measure or os.path.join(build, "bench", "bench_measure")
    inputs = args.inputs or os.path.join(build, "bench-inputs")
    env = dict(os.environ, PLORIX_JOBS="1", LC_ALL="C")
    rows = {}
    with tempfile.TemporaryDirectory(prefix="lossless-bench-") as top:
        shutil.copy2(args.plorix, os.path.join(top, "plorix"))
        with open(os.path.join(top, "plorix.ini"), "w") as ini:
            ini.write("[SAVE]\nYesLossless=1\n")
        work = os.path.join(top, "work")
        os.mkdir(work)
        cases = [(photo, op) for photo in PHOTOS for op in OPERATIONS]
        for photo in PHOTOS:
            shutil.copy2(os.path.join(inputs, photo), os.path.join(work, photo))

        def output_of(photo, op):
            stem = os.path.splitext(photo)[0]
            return os.path.join(work, stem + "~" + op.upper() + ".jpg")

        # A new file each time, as jpegtran writes one: a file replaced
        # would be flushed to the disk before its rename.
        def plorix_run(photo, op):
            if os.path.exists(output_of(photo, op)):
                os.unlink(output_of(photo, op))
            return measured(measure, [os.path.join(top, "plorix"), op, photo], work, env)

        # A progressive photo stays progressive in plorix's output.
        def jpegtran_run(photo, op):
            scans = ["-progressive"] if "_prog" in photo else []
            return measured(measure, [args.jpegtran, "-perfect"] + scans + OPERATIONS[op] +
                            ["-outfile", "jpegtran.jpg", photo], work, env)

        for photo, op in cases:
            plorix_run(photo, op)
            jpegtran_run(photo, op)
            if pixels(output_of(photo, op)) != pixels(os.path.join(work, "jpegtran.jpg")):
                sys.exit("different pixels: %s %s" % (op, photo))
            rows[(photo, op)] = []
        for r in range(args.rounds):
            for photo, op in cases:
                if r % 2 == 0:
                    p = plorix_run(photo, op)
                    j = jpegtran_run(photo, op)
                else:
                    j = jpegtran_run(photo, op)
                    p = plorix_run(photo, op)
                rows[(photo, op)].append((p, j))

    print("| photo | operation | wall, plorix / jpegtran | CPU | peak memory | jpegtran wall (s) |")
    print("|---|---|---|---|---|---|")
    walls, cpus = [], []
    for (photo, op), pairs in rows.items():
        wall = statistics.median(p[0] / j[0] for p, j in pairs)
        cpu = statistics.median(p[1] / j[1] for p, j in pairs)
        mem = statistics.median(p[2] / j[2] for p, j in pairs)
        walls.append(wall)
        cpus.append(cpu)
        print("| %s | %s | %.2f | %.2f | %.2f | %.3f |" %
              (photo, op, wall, cpu, mem, statistics.median(j[0] for _, j in pairs)))
    print()
    print("median over every case: wall %.2f (target <= 1.10), CPU %.2f" %
          (statistics.median(walls), statistics.median(cpus)))


if __name__ == "__main__":
    main()
