#!/usr/bin/env python3
"""The smooth downscale (YesSmoothDownscale=1) against the nearest-pixel one
and against libvips, side by side on the same photos, in one run.

For each photo and each of div_2, div_4, div_8 and div_16: plorix without
the key (nearest pixel), plorix with it (the library's scaled decode), and
`vips resize` (its default kernel) at the same quality, rounds alternating
the three. Quality: the PSNR in dB of each output against a neutral
reference, the full decode resampled by Lanczos3 in linear light at the
output's size (`convert SRC -colorspace RGB -filter Lanczos -resize WxH!
-colorspace sRGB`, ImageMagick's compare for the PSNR); an area average as
the reference would favour the smooth downscale, itself a box filter. Time: wall and CPU (user + system) from
the kernel's account of each child (wait4), medians over the rounds, given
as ratios to the nearest-pixel run. libvips is left out, and the report says
so, when `vips` is not installed.

  python3 bench/smooth_bench.py --build build/bench --inputs build/bench/bench-inputs [--rounds 5]

The inputs are make_inputs' photos (made first when missing).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PHOTOS = ["photo_12mp_base.jpg", "photo_12mp_prog.jpg", "photo_2mp.jpg", "odd_1001x667.jpg", "gray_2mp.jpg"]
DIVISORS = [2, 4, 8, 16]
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
COMPARE = "/usr/bin/compare" if os.path.exists("/usr/bin/compare") else "compare"
QUALITY = 70


def timed(cmd, cwd):
    start = time.monotonic()
    child = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    err = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: " + " ".join(cmd) + "\n" + err)
    return wall, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/bench", help="a build with PLORIX_BENCH=ON")
    parser.add_argument("--inputs", help="make_inputs' folder (default: BUILD/bench-inputs)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--photos", nargs="*", default=PHOTOS)
    parser.add_argument("--out", help="also write the table here (Markdown)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    inputs = os.path.abspath(args.inputs or os.path.join(build, "bench-inputs"))
    subprocess.run([os.path.join(build, "bench", "make_inputs"), inputs], check=True, stdout=subprocess.DEVNULL)
    refs = {}

    def lanczos_psnr(source, output):
        size = subprocess.run(["identify", "-format", "%w %h", output], check=True, capture_output=True,
                              text=True).stdout.split()
        key = (source, size[0], size[1])
        if key not in refs:
            refs[key] = os.path.join(work, "ref_%d.png" % len(refs))
            subprocess.run([CONVERT, source, "-colorspace", "RGB", "-filter", "Lanczos", "-resize",
                            "%sx%s!" % (size[0], size[1]), "-colorspace", "sRGB", refs[key]], check=True)
        p = subprocess.run([COMPARE, "-metric", "PSNR", refs[key], output, "null:"], capture_output=True, text=True)
        return float(p.stderr.split()[0])
    vips = shutil.which("vips")

    work = tempfile.mkdtemp(prefix="smooth-bench-")
    # Two copies of plorix, each with its own settings file.
    tools = {}
    for name, settings in (("nearest", ""), ("smooth", "[SAVE]\nYesSmoothDownscale=1\n")):
        folder = os.path.join(work, name)
        os.mkdir(folder)
        shutil.copy(os.path.join(build, "plorix"), folder)
        with open(os.path.join(folder, "plorix.ini"), "w") as f:
            f.write(settings)
        tools[name] = os.path.join(folder, "plorix")

    def commands(photo, n, out_dir):
        src = os.path.join(inputs, photo)
        stem = os.path.splitext(photo)[0]
        out = {}
        for name in ("nearest", "smooth"):
            # The output lands beside the copy of the source, named by the operation.
            folder = os.path.join(out_dir, name)
            os.makedirs(folder, exist_ok=True)
            shutil.copy(src, folder)
            target = os.path.join(folder, "%s~DIV_%d.jpg" % (stem, n))
            out[name] = ([tools[name], "div_%d" % n, os.path.join(folder, photo), str(QUALITY)], folder, target)
        if vips:
            target = os.path.join(out_dir, "vips_%s_%d.jpg" % (stem, n))
            out["vips"] = (["vips", "resize", src, "%s[Q=%d]" % (target, QUALITY), str(1.0 / n)], out_dir, target)
        return out

    rows = []
    for photo in args.photos:
        for n in DIVISORS:
            times = {}
            psnr = {}
            for r in range(args.rounds):
                out_dir = os.path.join(work, "out", "%s_%d_%d" % (photo, n, r))
                cmds = commands(photo, n, out_dir)
                order = list(cmds)
                order = order[r % len(order):] + order[:r % len(order)]
                for name in order:
                    cmd, cwd, target = cmds[name]
                    if os.path.exists(target):
                        os.unlink(target)
                    times.setdefault(name, []).append(timed(cmd, cwd))
                    if name not in psnr:
                        psnr[name] = lanczos_psnr(os.path.join(inputs, photo), target)
                shutil.rmtree(out_dir)
            med = {k: (statistics.median(w for w, _ in v), statistics.median(c for _, c in v)) for k, v in times.items()}
            rows.append((photo, n, psnr, med))
            line = "%-22s div_%-3d" % (photo, n)
            for name in med:
                line += "  %s %.2f dB %.3f s" % (name, psnr[name], med[name][0])
            print(line, flush=True)

    names = ["nearest", "smooth"] + (["vips"] if vips else [])
    head = "| photo | op | " + " | ".join("%s dB" % k for k in names) + " | " + \
        " | ".join("%s wall / nearest" % k for k in names[1:]) + " | " + \
        " | ".join("%s CPU / nearest" % k for k in names[1:]) + " | nearest wall s |"
    lines = [head, "|" + "---|" * (head.count("|") - 1)]
    for photo, n, psnr, med in rows:
        base_wall, base_cpu = med["nearest"]
        cells = ["%.2f" % psnr[k] for k in names]
        cells += ["%.2f" % (med[k][0] / base_wall) for k in names[1:]]
        cells += ["%.2f" % (med[k][1] / base_cpu if base_cpu else 0.0) for k in names[1:]]
        lines.append("| %s | div_%d | %s | %.3f |" % (photo, n, " | ".join(cells), base_wall))
    if not vips:
        lines.append("")
        lines.append("libvips: not installed (apt install libvips-tools); left out.")
    else:
        v = subprocess.run(["vips", "--version"], capture_output=True, text=True).stdout.strip()
        lines.append("")
        lines.append("%s, `vips resize` with its default kernel; %d rounds, medians. PSNR against the Lanczos3 "
                     "reference in linear light." % (v, args.rounds))
    text = "\n".join(lines) + "\n"
    print()
    print(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
