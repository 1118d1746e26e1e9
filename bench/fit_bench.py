#!/usr/bin/env python3
"""fit_ against vipsthumbnail, side by side in one run: quality and batch speed.

Quality: for each photo, `plorix fit_N` and `vipsthumbnail --size NxN` (both
at quality 95), and the resamplers fit_ chose among (bench/fit_resamplers, on
the same scaled decode, no JPEG encoding), each scored against the Lanczos3
reference made from the full decode in linear light:

  convert SRC -colorspace RGB -filter Lanczos -resize WxH! -colorspace sRGB

by PSNR (ImageMagick's compare) and by the distance of Debian's butteraugli
(lower is better). A reference is made at each output's own size.

Speed: a batch of copies of a 24-megapixel photo, `plorix fit_1920 '*.jpg'`
against `vipsthumbnail --size 1920x1920` over the same files, both with
their defaults (both cores), rounds alternating the two; wall time and peak
resident memory from the kernel's account of each child (wait4's
ru_maxrss), medians over the rounds.

  python3 bench/fit_bench.py --build build/bench [--photos A.jpg B.jpg] [--batch 50] [--rounds 3]

The default photos are make_inputs' (made first when missing); real camera
photos may be given with --photos.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PHOTOS = ["photo_24mp_base.jpg", "photo_12mp_base.jpg", "photo_12mp_prog.jpg", "photo_2mp.jpg", "odd_1001x667.jpg"]
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
COMPARE = "/usr/bin/compare" if os.path.exists("/usr/bin/compare") else "compare"


def run(cmd, cwd=None):
    p = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit("failed: " + " ".join(cmd) + "\n" + p.stderr)
    return p


def timed(cmd, cwd):
    start = time.monotonic()
    child = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    err = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: " + " ".join(cmd) + "\n" + err)
    return wall, usage.ru_maxrss / 1024.0  # MB


def size_of(path):
    out = run(["identify", "-format", "%w %h", path]).stdout.split()
    return int(out[0]), int(out[1])


def psnr(a, b):
    p = subprocess.run([COMPARE, "-metric", "PSNR", a, b, "null:"], capture_output=True, text=True)
    text = p.stderr.strip().split()[0]
    return float("inf") if text == "inf" else float(text)


def butteraugli(ref_png, png):
    if not shutil.which("butteraugli"):
        return None
    out = run(["butteraugli", ref_png, png]).stdout.strip()
    return float(out.split()[0])


def score(path, source, work, refs):
    """PSNR and butteraugli of `path` against the reference at its size."""
    w, h = size_of(path)
    ref = refs.get((source, w, h))
    if ref is None:
        ref = os.path.join(work, "ref_%d_%d_%s.png" % (w, h, os.path.basename(source)))
        run([CONVERT, source, "-colorspace", "RGB", "-filter", "Lanczos", "-resize", "%dx%d!" % (w, h),
             "-colorspace", "sRGB", ref])
        refs[(source, w, h)] = ref
    png = path + ".png"
    run([CONVERT, path, png])
    return psnr(ref, png), butteraugli(ref, png), (w, h)


def box_for(source):
    w, h = size_of(source)
    return 1920 if max(w, h) >= 3840 else max(w, h) // 3


def eighths_for(stored, target):
    """plorix's choice of scaled decode (imaging/resample: FitDecodeEighths)."""
    for m in range(1, 8):
        if all((s * m + 7) // 8 >= 2 * t for s, t in zip(stored, target)):
            return m
    return 8


def quality_part(args, build, photos, work):
    tool = os.path.join(work, "plorix_q", "plorix")
    rows = []
    refs = {}
    for source in photos:
        n = box_for(source)
        folder = os.path.join(work, "q")
        os.makedirs(folder, exist_ok=True)
        local = os.path.join(folder, os.path.basename(source))
        shutil.copy(source, local)
        stem, ext = os.path.splitext(os.path.basename(source))
        ours = os.path.join(folder, "%s~FIT_%d%s" % (stem, n, ext))
        run([tool, "fit_%d" % n, local, "95"])
        vips = os.path.join(folder, "vips_%s.jpg" % stem)
        run(["vipsthumbnail", "--size", "%dx%d" % (n, n), "-o", vips + "[Q=95]", local])
        # vipsthumbnail writes 4:4:4 chroma at quality 90 and above; plorix,
        # like the program it follows, always 4:2:0: both are shown.
        vips420 = os.path.join(folder, "vips420_%s.jpg" % stem)
        run(["vipsthumbnail", "--size", "%dx%d" % (n, n), "-o", vips420 + "[Q=95,subsample-mode=on]", local])
        result = {"plorix fit_N": score(ours, source, work, refs),
                  "vipsthumbnail": score(vips, source, work, refs),
                  "vipsthumbnail 4:2:0": score(vips420, source, work, refs)}
        # The candidates on the same scaled decode as plorix's, and on the full decode.
        w, h = result["plorix fit_N"][2]
        m = eighths_for(size_of(source), (w, h))
        ppm = os.path.join(folder, "decoded.ppm")
        run(["djpeg", "-scale", "%d/8" % m, "-outfile", ppm, source])
        prefix = os.path.join(folder, "cand_")
        times = {}
        for line in run([os.path.join(build, "bench", "fit_resamplers"), ppm, str(w), str(h), prefix, "3"]).stdout.split("\n"):
            if line.strip():
                name, seconds = line.split()
                times[name] = float(seconds)
                result[name] = score(prefix + name + ".ppm", source, work, refs)
        if m != 8:
            run(["djpeg", "-outfile", ppm, source])
            run([os.path.join(build, "bench", "fit_resamplers"), ppm, str(w), str(h), prefix, "1"])
            result["plorix_lanczos3_linear, full decode"] = score(prefix + "plorix_lanczos3_linear.ppm", source,
                                                                  work, refs)
        else:
            result["plorix_lanczos3_linear, full decode"] = result["plorix_lanczos3_linear"]
        rows.append((source, n, m, result, times))
        print(os.path.basename(source), n, {k: (round(v[0], 2), v[1]) for k, v in result.items()}, times, flush=True)
    return rows


def speed_part(args, build, photo, work):
    a = os.path.join(work, "batch_plorix")
    b = os.path.join(work, "batch_vips")
    for folder in (a, b):
        os.makedirs(folder)
        for i in range(args.batch):
            shutil.copy(photo, os.path.join(folder, "p%03d.jpg" % i))
    tool = os.path.join(work, "plorix_s", "plorix")
    names = sorted(os.listdir(b))
    cmds = {
        "plorix": ([tool, "fit_1920", os.path.join(a, "p*.jpg")], a),
        "vipsthumbnail": (["vipsthumbnail", "--size", "1920x1920", "-o", "%s_vips.jpg"] + names, b),
    }
    results = {k: [] for k in cmds}
    for r in range(args.rounds):
        order = list(cmds) if r % 2 == 0 else list(reversed(list(cmds)))
        for name in order:
            for folder in (a, b):
                for f in os.listdir(folder):
                    if "~" in f or "_vips" in f:
                        os.unlink(os.path.join(folder, f))
            results[name].append(timed(*cmds[name]))
        print("round", r, {k: v[-1] for k, v in results.items()}, flush=True)
    return {k: (statistics.median(w for w, _ in v), statistics.median(m for _, m in v)) for k, v in results.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/bench", help="a build with PLORIX_BENCH=ON")
    parser.add_argument("--inputs", help="make_inputs' folder (default: BUILD/bench-inputs)")
    parser.add_argument("--photos", nargs="*", help="photos to score (default: make_inputs')")
    parser.add_argument("--batch", type=int, default=50)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--skip-speed", action="store_true")
    parser.add_argument("--skip-quality", action="store_true")
    parser.add_argument("--out", help="also write the tables here (Markdown)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    inputs = os.path.abspath(args.inputs or os.path.join(build, "bench-inputs"))
    subprocess.run([os.path.join(build, "bench", "make_inputs"), inputs], check=True, stdout=subprocess.DEVNULL)
    photos = [os.path.abspath(p) for p in args.photos] if args.photos else [os.path.join(inputs, p) for p in PHOTOS]
    work = tempfile.mkdtemp(prefix="fit-bench-")
    for name in ("plorix_q", "plorix_s"):
        os.mkdir(os.path.join(work, name))
        shutil.copy(os.path.join(build, "plorix"), os.path.join(work, name))
    lines = []
    rows = [] if args.skip_quality else quality_part(args, build, photos, work)
    names = list(rows[0][3]) if rows else []
    if rows:
        head = "| photo | N | decode | " + " | ".join("%s dB / butteraugli" % k for k in names) + " |"
        lines += [head, "|" + "---|" * (head.count("|") - 1)]
    for source, n, m, result, _ in rows:
        cells = []
        for k in names:
            p, b, _ = result[k]
            cells.append("%.2f / %s" % (p, "%.2f" % b if b is not None else "-"))
        w, h = size_of(source)
        lines.append("| %s (%d × %d) | %d | %d/8 | %s |" % (os.path.basename(source), w, h, n, m, " | ".join(cells)))
    if rows:
        lines.append("")
        lines.append("Resampling time alone (median of 3, seconds): " + "; ".join(
        "%s: %s" % (os.path.basename(s), ", ".join("%s %.3f" % kv for kv in t.items())) for s, _, _, _, t in rows))
    if not args.skip_speed:
        med = speed_part(args, build, os.path.join(inputs, "photo_24mp_base.jpg"), work)
        lines.append("")
        lines.append("| %d × 24 MP, fit_1920 | wall s | peak MB | wall / vipsthumbnail | peak / vipsthumbnail |" % args.batch)
        lines.append("|---|---|---|---|---|")
        for k, (w, m) in med.items():
            lines.append("| %s | %.2f | %.0f | %.2f | %.2f |" % (k, w, m, w / med["vipsthumbnail"][0],
                                                                 m / med["vipsthumbnail"][1]))
    v = run(["vips", "--version"]).stdout.strip() if shutil.which("vips") else "vips (version unknown)"
    lines.append("")
    lines.append("%s; %d rounds, medians." % (v, args.rounds))
    text = "\n".join(lines) + "\n"
    print()
    print(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
