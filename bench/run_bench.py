#!/usr/bin/env python3
"""Side-by-side benchmark of plorix, the two libjpeg-turbo floors and the
installed peers (ImageMagick, GraphicsMagick, libvips, Pillow).

Every tool runs once per operation per round, in turn, so that the drift of a
shared machine hits all of them alike; ratios are medians of per-round
ratios. Wall time, CPU time (user + system) and peak resident memory come
from the child's rusage (os.wait4). Standard library only; the chart uses
matplotlib when the interpreter has it, else gnuplot, else it is skipped.

Usually started through scripts/bench.sh, which builds and makes the inputs.
"""

import argparse
import datetime
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

OPS = ["to_BMP", "flip_horz", "flip_vert", "rot_90", "rot_180", "rot_270",
       "div_2", "div_4", "div_8", "div_16"]
FACTORS = {"div_2": 2, "div_4": 4, "div_8": 8, "div_16": 16}
QUALITY = 70
SYSTEM_PYTHON = "/usr/bin/python3"

PILLOW_SCRIPT = r"""
import sys
from PIL import Image
op, src, dst, prog = sys.argv[1:5]
im = Image.open(src)
T = Image.Transpose
if op == "flip_horz": im = im.transpose(T.FLIP_LEFT_RIGHT)
elif op == "flip_vert": im = im.transpose(T.FLIP_TOP_BOTTOM)
elif op == "rot_90": im = im.transpose(T.ROTATE_90)
elif op == "rot_180": im = im.transpose(T.ROTATE_180)
elif op == "rot_270": im = im.transpose(T.ROTATE_270)
elif op.startswith("div_"):
    f = int(op[4:])
    im = im.resize((round(im.width / f), round(im.height / f)), Image.Resampling.NEAREST)
if op == "to_BMP":
    im.save(dst, "BMP")
else:
    im.save(dst, "JPEG", quality=70, subsampling=2, progressive=(prog == "1"))
"""


def log(*a):
    print(*a, file=sys.stderr, flush=True)


def jpeg_info(path):
    """(width, height, progressive) from the JPEG's SOF marker."""
    with open(path, "rb") as f:
        data = f.read(1 << 20)
    i = 2
    while i + 9 < len(data):
        if data[i] != 0xFF:
            i += 1
            continue
        m = data[i + 1]
        if m in (0xD8, 0x01) or 0xD0 <= m <= 0xD7:
            i += 2
            continue
        length = int.from_bytes(data[i + 2:i + 4], "big")
        if m in (0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF):
            h = int.from_bytes(data[i + 5:i + 7], "big")
            w = int.from_bytes(data[i + 7:i + 9], "big")
            return w, h, m in (0xC2, 0xC6, 0xCA, 0xCE)
        i += 2 + length
    raise ValueError("no frame header in " + path)


MEASURE = None  # the bench_measure launcher, set in main()


def measure(cmd, cwd=None, env=None):
    """Runs cmd through bench_measure; returns dict(wall, cpu, rss_mb, rc, err, faults)."""
    err = tempfile.TemporaryFile()
    fd, result = tempfile.mkstemp(prefix="measure-")
    os.close(fd)
    t0 = time.perf_counter()
    p = subprocess.run([MEASURE, result] + cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=err, env=env)
    outer = time.perf_counter() - t0
    err.seek(0)
    text = err.read().decode("utf-8", "replace").strip()
    err.close()
    with open(result) as f:
        fields = f.read().split()
    os.remove(result)
    if len(fields) < 7:
        return {"wall": outer, "cpu": float("nan"), "rss_mb": float("nan"), "rc": p.returncode or 99,
                "err": text[-300:] or "no measurement", "faults": 0}
    wall, user, sys_, rss, code, minflt = float(fields[0]), float(fields[1]), float(fields[2]), int(fields[3]), \
        int(fields[4]), int(fields[5])
    return {"wall": wall, "cpu": user + sys_, "user": user, "sys": sys_, "rss_mb": rss / 1024.0, "rc": code,
            "err": text[-300:], "faults": minflt}


def output_ext(op):
    return "bmp" if op == "to_BMP" else "jpg"


class PlorixRunner:
    """plorix in a folder of its own (its own plorix.ini), the source copied
    beside it; outputs are found as the new files after the run."""

    def __init__(self, exe, root):
        self.dir = os.path.join(root, "plorix")
        self.src = os.path.join(self.dir, "src")
        os.makedirs(self.src, exist_ok=True)
        self.exe = os.path.join(self.dir, "plorix")
        shutil.copy2(exe, self.exe)
        self.current = None

    def stage(self, src_path, name="in.jpg"):
        shutil.rmtree(self.src)
        os.makedirs(self.src)
        if os.path.isdir(src_path):
            for n in sorted(os.listdir(src_path)):
                shutil.copy2(os.path.join(src_path, n), os.path.join(self.src, n))
        else:
            shutil.copy2(src_path, os.path.join(self.src, name))
        self.staged = set(os.listdir(self.src))

    def run(self, op, mask, keep=None):
        before = set(os.listdir(self.src))
        r = measure([self.exe, op, mask, str(QUALITY)], cwd=self.dir)
        new = sorted(set(os.listdir(self.src)) - before)
        if keep and len(new) == 1:
            shutil.move(os.path.join(self.src, new[0]), keep)
        else:
            for n in new:
                os.remove(os.path.join(self.src, n))
        r["outputs"] = len(new)
        return r


def peer_commands(available):
    """name -> function(op, src, dst, w, h, progressive) -> argv"""
    cmds = {}
    if "imagemagick" in available:
        def im(op, src, dst, w, h, prog):
            geo = {"flip_horz": ["-flop"], "flip_vert": ["-flip"], "rot_90": ["-rotate", "-90"],
                   "rot_180": ["-rotate", "180"], "rot_270": ["-rotate", "90"]}
            if op == "to_BMP":
                return ["/usr/bin/convert", src, "BMP3:" + dst]
            if op in FACTORS:
                f = FACTORS[op]
                g = ["-sample", "%dx%d!" % (round(w / f), round(h / f))]
            else:
                g = geo[op]
            return (["/usr/bin/convert", src] + g + ["-quality", str(QUALITY), "-sampling-factor", "2x2,1x1,1x1"]
                    + (["-interlace", "JPEG"] if prog else []) + [dst])
        cmds["ImageMagick"] = im
    if "graphicsmagick" in available:
        def gm(op, src, dst, w, h, prog):
            geo = {"flip_horz": ["-flop"], "flip_vert": ["-flip"], "rot_90": ["-rotate", "-90"],
                   "rot_180": ["-rotate", "180"], "rot_270": ["-rotate", "90"]}
            if op == "to_BMP":
                return ["gm", "convert", src, "BMP3:" + dst]
            if op in FACTORS:
                f = FACTORS[op]
                g = ["-sample", "%dx%d!" % (round(w / f), round(h / f))]
            else:
                g = geo[op]
            return (["gm", "convert", src] + g + ["-quality", str(QUALITY), "-sampling-factor", "2x2,1x1,1x1"]
                    + (["-interlace", "Line"] if prog else []) + [dst])
        cmds["GraphicsMagick"] = gm
    if "vips" in available:
        def vips(op, src, dst, w, h, prog):
            q = dst + "[Q=%d,subsample-mode=on%s]" % (QUALITY, ",interlace" if prog else "")
            if op == "to_BMP":
                return ["vips", "magicksave", src, dst, "--format", "BMP3"]
            if op == "flip_horz":
                return ["vips", "flip", src, q, "horizontal"]
            if op == "flip_vert":
                return ["vips", "flip", src, q, "vertical"]
            if op in ("rot_90", "rot_180", "rot_270"):
                # libvips turns clockwise
                return ["vips", "rot", src, q, {"rot_90": "d270", "rot_180": "d180", "rot_270": "d90"}[op]]
            f = str(FACTORS[op])
            return ["vips", "subsample", src, q, f, f]
        cmds["libvips"] = vips
    if "pillow" in available:
        def pil(op, src, dst, w, h, prog):
            return [SYSTEM_PYTHON, "-c", PILLOW_SCRIPT, op, src, dst, "1" if prog else "0"]
        cmds["Pillow"] = pil
    return cmds


def detect_peers():
    found = {}
    if os.path.exists("/usr/bin/convert"):
        v = subprocess.run(["/usr/bin/convert", "-version"], capture_output=True, text=True).stdout
        if "ImageMagick" in v:
            found["imagemagick"] = v.splitlines()[0].replace("Version: ", "")
    if shutil.which("gm"):
        v = subprocess.run(["gm", "version"], capture_output=True, text=True).stdout
        found["graphicsmagick"] = v.splitlines()[0] if v else "gm"
    if shutil.which("vips"):
        v = subprocess.run(["vips", "--version"], capture_output=True, text=True).stdout.strip()
        found["vips"] = v
    if os.path.exists(SYSTEM_PYTHON):
        r = subprocess.run([SYSTEM_PYTHON, "-c", "import PIL; print(PIL.__version__)"], capture_output=True, text=True)
        if r.returncode == 0:
            found["pillow"] = "Pillow " + r.stdout.strip()
    return found


def machine_info():
    info = {"platform": platform.platform(), "cpus": os.cpu_count()}
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    info["cpu"] = line.split(":", 1)[1].strip()
                    break
        with open("/proc/meminfo") as f:
            info["memory"] = f.readline().split(":", 1)[1].strip()
    except OSError:
        pass
    try:
        v = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libjpeg62-turbo"], capture_output=True, text=True)
        info["libjpeg-turbo"] = v.stdout.strip()
    except OSError:
        pass
    try:
        with open("/sys/kernel/mm/transparent_hugepage/enabled") as f:
            info["thp"] = f.read().strip()
    except OSError:
        pass
    return info


def median(xs):
    return statistics.median(xs) if xs else float("nan")


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.inputs = os.path.abspath(args.inputs)
        self.work = tempfile.mkdtemp(prefix="plorix-bench-")
        self.floor_full = os.path.join(self.build, "bench", "floor_full")
        self.floor_streamed = os.path.join(self.build, "bench", "floor_streamed")
        self.jpeg_diff = os.path.join(self.build, "bench", "jpeg_diff")
        self.plorix = PlorixRunner(os.path.join(self.build, "plorix"), self.work)
        # An earlier plorix (--plorix-before), timed in the same rounds so that
        # a change is measured side by side with what it changed.
        self.before = PlorixRunner(os.path.abspath(args.plorix_before), os.path.join(self.work, "before")) \
            if args.plorix_before else None
        self.peers_found = {} if args.no_peers else detect_peers()
        self.peers = peer_commands(self.peers_found)
        self.loads = []
        self.notes = []

    def out(self, name):
        return os.path.join(self.work, name)

    def sample_load(self):
        self.loads.append(os.getloadavg()[0])

    # ---- byte identity -------------------------------------------------
    def identity(self):
        images = ["odd_1001x667.jpg", "gray_2mp.jpg", "photo_2mp.jpg", "photo_12mp_prog.jpg"]
        rows = []
        for img in images:
            src = os.path.join(self.inputs, img)
            self.plorix.stage(src)
            mask = os.path.join(self.plorix.src, "in.jpg")
            for op in OPS:
                ext = output_ext(op)
                p, f, s = self.out("id_p." + ext), self.out("id_f." + ext), self.out("id_s." + ext)
                for x in (p, f, s):
                    if os.path.exists(x):
                        os.remove(x)
                rp = self.plorix.run(op, mask, keep=p)
                rf = measure([self.floor_full, op, src, f, str(QUALITY)])
                rs = measure([self.floor_streamed, op, src, s, str(QUALITY)])
                if rf["rc"] != 0:
                    verdict = "refused by the floor (%s); plorix exit %d, %d output(s)" % (
                        rf["err"].splitlines()[-1] if rf["err"] else "error", rp["rc"], rp["outputs"])
                    ok = rp["outputs"] == 0
                else:
                    same_p = os.path.exists(p) and filecmp(p, f)
                    same_s = filecmp(s, f)
                    verdict = ("identical" if same_p else "DIFFERENT") + (
                        "" if same_s else " (streamed floor DIFFERS from full floor)")
                    if not same_p and os.path.exists(p):
                        verdict += ": " + self.diff(p, f)
                    if not os.path.exists(p):
                        verdict += " (plorix wrote no output, exit %d)" % rp["rc"]
                    ok = same_p and same_s
                rows.append({"image": img, "op": op, "verdict": verdict, "ok": ok})
                log("identity %-20s %-9s %s" % (img, op, verdict))
        return rows

    def diff(self, a, b):
        r = subprocess.run([self.jpeg_diff, a, b], capture_output=True, text=True)
        return r.stdout.strip() or r.stderr.strip()

    # ---- timed runs ------------------------------------------------------
    def tools_for(self, with_peers):
        tools = ["plorix"] + (["plorix_before"] if self.before else []) + ["floor_full", "floor_streamed"]
        if self.args.thp_floors:
            tools += ["floor_full_thp", "floor_streamed_thp", "floor_tiled"]
        if with_peers:
            tools += list(self.peers)
        return tools

    def run_tool(self, tool, op, src, dst, w, h, prog, mask):
        if os.path.exists(dst):
            os.remove(dst)
        if tool == "plorix":
            return self.plorix.run(op, mask, keep=dst)
        if tool == "plorix_before":
            return self.before.run(op, os.path.join(self.before.src, "in.jpg"), keep=dst)
        if tool.startswith("floor_"):
            exe = self.floor_full if tool.startswith("floor_full") else self.floor_streamed
            env = dict(os.environ, FLOOR_THP="1") if tool.endswith("_thp") else None
            if tool == "floor_tiled":
                exe, env = self.floor_streamed, dict(os.environ, FLOOR_TILED="1")
            return measure([exe, op, src, dst, str(QUALITY)], env=env)
        return measure(self.peers[tool](op, src, dst, w, h, prog))

    def timed(self, image, ops, rounds, with_peers):
        src = os.path.join(self.inputs, image)
        w, h, prog = jpeg_info(src)
        self.plorix.stage(src)
        if self.before:
            self.before.stage(src)
        mask = os.path.join(self.plorix.src, "in.jpg")
        tools = self.tools_for(with_peers)
        samples = {(op, t): [] for op in ops for t in tools}
        compare = {}
        for r in range(rounds):
            for op in ops:
                self.sample_load()
                # plorix and the floors run back to back (their ratios are the
                # targets); the order rotates from round to round.
                core = [t for t in tools if t.startswith("plorix") or t.startswith("floor_")]
                rest = [t for t in tools if t not in core]
                order = core[r % len(core):] + core[:r % len(core)]
                if rest:
                    order += rest[r % len(rest):] + rest[:r % len(rest)]
                for t in order:
                    dst = self.out("t_%s.%s" % (t, output_ext(op)))
                    res = self.run_tool(t, op, src, dst, w, h, prog, mask)
                    res["round"] = r
                    samples[(op, t)].append(res)
                    if res["rc"] != 0:
                        log("  %s %s exit %d: %s" % (t, op, res["rc"], res["err"]))
                if r == 0:
                    ref = self.out("t_plorix.%s" % output_ext(op))
                    for t in tools[1:]:
                        dst = self.out("t_%s.%s" % (t, output_ext(op)))
                        if not os.path.exists(dst):
                            compare[(op, t)] = "no output"
                        elif not os.path.exists(ref):
                            compare[(op, t)] = "plorix wrote no output"
                        else:
                            compare[(op, t)] = self.diff(dst, ref)
                line = "  ".join("%s %.2fs" % (t, samples[(op, t)][-1]["wall"]) for t in tools)
                log("round %d/%d %s %s: %s" % (r + 1, rounds, image, op, line))
        return self.summarise(samples, compare, ops, tools, rounds)

    def summarise(self, samples, compare, ops, tools, rounds):
        table = {}
        for op in ops:
            base = {s["round"]: s for s in samples[(op, "floor_full")]}
            stream = {s["round"]: s for s in samples[(op, "floor_streamed")]}
            tiled = {s["round"]: s for s in samples.get((op, "floor_tiled"), [])}
            for t in tools:
                ss = [s for s in samples[(op, t)] if s["rc"] == 0]
                ratio = [s["wall"] / base[s["round"]]["wall"] for s in ss if base[s["round"]]["rc"] == 0]
                cratio = [s["cpu"] / base[s["round"]]["cpu"] for s in ss if base[s["round"]]["rc"] == 0]
                sratio = [s["wall"] / stream[s["round"]]["wall"] for s in ss if stream[s["round"]]["rc"] == 0]
                tratio = [s["wall"] / tiled[s["round"]]["wall"] for s in ss
                          if s["round"] in tiled and tiled[s["round"]]["rc"] == 0]
                tcratio = [s["cpu"] / tiled[s["round"]]["cpu"] for s in ss
                           if s["round"] in tiled and tiled[s["round"]]["rc"] == 0]
                table[(op, t)] = {
                    "runs": len(ss), "failed": len(samples[(op, t)]) - len(ss),
                    "wall": median([s["wall"] for s in ss]), "cpu": median([s["cpu"] for s in ss]),
                    "rss": median([s["rss_mb"] for s in ss]),
                    "faults": median([s.get("faults", 0) for s in ss]),
                    "ratio": median(ratio), "cpu_ratio": median(cratio), "stream_ratio": median(sratio),
                    "tiled_ratio": median(tratio), "tiled_ratios": tratio, "tiled_cpu_ratio": median(tcratio),
                    "min_wall": min([s["wall"] for s in ss], default=float("nan")),
                    "samples": [{k: s.get(k) for k in ("round", "wall", "cpu", "rss_mb", "faults", "rc")}
                                for s in samples[(op, t)]],
                    "compare": compare.get((op, t), ""),
                    "error": next((s["err"] for s in samples[(op, t)] if s["rc"] != 0), ""),
                }
        return {"ops": ops, "tools": tools, "rounds": rounds, "table": table}

    # ---- batch ---------------------------------------------------------
    def batch(self, rounds, op):
        folder = os.path.join(self.inputs, "batch_2mp")
        files = sorted(n for n in os.listdir(folder) if n.endswith(".jpg"))
        single = os.path.join(self.inputs, "photo_2mp.jpg")
        res = {"batch": [], "single": [], "floor": [], "files": len(files), "op": op}
        for r in range(rounds):
            self.sample_load()
            self.plorix.stage(folder)
            b = self.plorix.run(op, os.path.join(self.plorix.src, "*.jpg"))
            if b["outputs"] != len(files):
                log("  batch: %d outputs for %d files (exit %d) %s" % (b["outputs"], len(files), b["rc"], b["err"]))
            res["batch"].append(b)
            self.plorix.stage(single)
            res["single"].append(self.plorix.run(op, os.path.join(self.plorix.src, "in.jpg")))
            t0 = time.perf_counter()
            cpu = 0.0
            for n in files:
                m = measure([self.floor_full, op, os.path.join(folder, n), self.out("b.jpg"), str(QUALITY)])
                cpu += m["cpu"]
            res["floor"].append({"wall": time.perf_counter() - t0, "cpu": cpu})
            log("batch round %d/%d: plorix %d files %.2fs, single %.3fs, floor_full x%d %.2fs" % (
                r + 1, rounds, len(files), b["wall"], res["single"][-1]["wall"], len(files), res["floor"][-1]["wall"]))
        n = len(files)
        per_file = [b["wall"] / n for b in res["batch"]]
        per_ratio = [b["wall"] / n / s["wall"] for b, s in zip(res["batch"], res["single"])]
        floor_ratio = [b["wall"] / f["wall"] for b, f in zip(res["batch"], res["floor"])]
        return {"files": n, "op": op, "per_file": median(per_file), "single": median([s["wall"] for s in res["single"]]),
                "per_file_ratio": median(per_ratio), "floor_per_file": median([f["wall"] / n for f in res["floor"]]),
                "batch_vs_floor": median(floor_ratio), "batch_cpu": median([b["cpu"] for b in res["batch"]]),
                "batch_rss": median([b["rss_mb"] for b in res["batch"]]),
                "floor_cpu": median([f["cpu"] for f in res["floor"]])}


def micro(build, image, min_time):
    """Runs plorix_bench on the main image; returns {name: real ms} or None."""
    exe = os.path.join(build, "bench", "plorix_bench")
    if not os.path.exists(exe):
        return None
    env = dict(os.environ, PLORIX_BENCH_IMAGE=image)
    r = subprocess.run([exe, "--benchmark_format=json", "--benchmark_min_time=%g" % min_time],
                       capture_output=True, text=True, env=env)
    if r.returncode != 0:
        log("plorix_bench failed: " + r.stderr[-300:])
        return None
    data = json.loads(r.stdout)
    out = {}
    for b in data.get("benchmarks", []):
        name = b["name"].replace("/real_time", "")
        unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
        out[name] = {"real_ms": b["real_time"] * unit, "cpu_ms": b["cpu_time"] * unit, "label": b.get("label", "")}
    return out


def filecmp(a, b):
    if not (os.path.exists(a) and os.path.exists(b)):
        return False
    if os.path.getsize(a) != os.path.getsize(b):
        return False
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


# ---- report ---------------------------------------------------------------

TARGET_FULL = {op: (1.15 if op.startswith("rot") else 1.10) for op in OPS}


def fmt(x, pattern="%.2f"):
    return "—" if x != x else pattern % x


def report(meta, ident, main, prog, batch, micro_res=None):
    L = []
    L.append("# plorix benchmark — %s" % meta["date"])
    L.append("")
    m = meta["machine"]
    L.append("Machine: %s, %s CPUs, %s memory, %s; libjpeg-turbo %s; transparent huge pages `%s`." % (
        m.get("cpu", "?"), m.get("cpus"), m.get("memory", "?"), m.get("platform"), m.get("libjpeg-turbo", "?"),
        m.get("thp", "?")))
    L.append("Peers: %s." % (", ".join(meta["peers"].values()) or ("not run" if meta.get("no_peers") else "none installed")))
    L.append("Load average (1 min) while measuring: min %.2f, median %.2f, max %.2f (the machine is shared: "
             "absolute times drift, same-round ratios hold)." % (min(meta["loads"]), median(meta["loads"]), max(meta["loads"])))
    L.append("Inputs (made by `make_inputs`, photo-like, quality 90, 4:2:0): %s." % "; ".join(
        meta[k] for k in ("main_image_desc", "prog_image_desc") if k in meta))
    L.append("Quality %d; %d rounds, tools run in turn within each round (plorix and the floors back to back, then the peers, order rotating from round to round); medians; "
             "ratio = median of per-round ratios of wall time to `floor_full`." % (QUALITY, main["rounds"] if main else 0))
    L.append("")
    if main:
        L.append("## %s: wall-time ratio to the full-frame floor" % meta["main_image"])
        L.append("")
        L.append("| tool | " + " | ".join(main["ops"]) + " | peak memory (MB) |")
        L.append("|---|" + "---|" * len(main["ops"]) + "---|")
        for t in main["tools"]:
            cells = []
            rss = []
            for op in main["ops"]:
                e = main["table"][(op, t)]
                c = fmt(e["ratio"])
                if e["failed"]:
                    c += " (fail)"
                cmp_ = e["compare"]
                if not t.startswith("floor_") and cmp_ and cmp_ != "identical":
                    c += "*"
                cells.append(c)
                if e["rss"] == e["rss"]:
                    rss.append(e["rss"])
            rng = "%.0f–%.0f" % (min(rss), max(rss)) if rss else "—"
            L.append("| %s | %s | %s |" % (t, " | ".join(cells), rng))
        L.append("")
        L.append("\\* output differs from plorix's (see the detail table). "
                 "Floors' outputs are checked against plorix's in the identity table. "
                 "`_thp`: the same floor with its pixel frames on transparent huge pages (madvise), "
                 "which removes most page faults of a fresh frame; a measure of what that costs, not a target.")
        L.append("")
        L.append("Wall-time ratio to the streamed floor (median of per-round ratios):")
        L.append("")
        L.append("| tool | " + " | ".join(main["ops"]) + " |")
        L.append("|---|" + "---|" * len(main["ops"]))
        for t in main["tools"]:
            L.append("| %s | %s |" % (t, " | ".join(fmt(main["table"][(op, t)]["stream_ratio"]) for op in main["ops"])))
        L.append("")
        if "floor_tiled" in main["tools"]:
            L.append("Wall-time ratio to the tiled floor (`floor_tiled`: the streamed floor with its frame on huge pages "
                     "and the quarter turns made through a 64-row band filled in 64 × 64 tiles of whole pixels moved "
                     "as 4-byte words, handed to the encoder as 16-row strips; target for rot_90 ≤ 1.10): median, "
                     "then every round's ratio:")
            L.append("")
            L.append("| tool | " + " | ".join(main["ops"]) + " |")
            L.append("|---|" + "---|" * len(main["ops"]))
            for t in main["tools"]:
                if t.startswith("floor_full"):
                    continue
                L.append("| %s | %s |" % (t, " | ".join(
                    "%s (%s)" % (fmt(main["table"][(op, t)]["tiled_ratio"]),
                                 " ".join(fmt(x) for x in main["table"][(op, t)].get("tiled_ratios", [])))
                    if t.startswith("plorix") else fmt(main["table"][(op, t)]["tiled_ratio"]) for op in main["ops"])))
            L.append("")
            L.append("CPU time (user + system) relative to the tiled floor, median of per-round ratios (steadier than "
                     "wall time on a loaded machine):")
            L.append("")
            L.append("| tool | " + " | ".join(main["ops"]) + " |")
            L.append("|---|" + "---|" * len(main["ops"]))
            for t in main["tools"]:
                if not t.startswith("floor_full"):
                    L.append("| %s | %s |" % (t, " | ".join(fmt(main["table"][(op, t)]["tiled_cpu_ratio"])
                                                            for op in main["ops"])))
            L.append("")
        L.append("### Targets for plorix")
        L.append("")
        L.append("| operation | vs full floor (target) | vs streamed floor (≤ 1.10) | same, best run / best run | CPU vs streamed floor | peak MB / streamed floor's (≤ 1.2) | fastest peer (wall ratio) | ahead of every peer (wall / CPU) |")
        L.append("|---|---|---|---|---|---|---|---|")
        for op in main["ops"]:
            p = main["table"][(op, "plorix")]
            s = main["table"][(op, "floor_streamed")]
            peers = [t for t in main["tools"] if not t.startswith("plorix") and not t.startswith("floor_")]
            best = min(peers, key=lambda t: main["table"][(op, t)]["wall"] if main["table"][(op, t)]["runs"] else 1e9) if peers else None
            ahead_w = all(p["wall"] < main["table"][(op, t)]["wall"] for t in peers if main["table"][(op, t)]["runs"])
            ahead_c = all(p["cpu"] < main["table"][(op, t)]["cpu"] for t in peers if main["table"][(op, t)]["runs"])
            tgt = TARGET_FULL[op]
            mark = lambda ok: "" if ok else " ✗"
            memr = p["rss"] / s["rss"] if s["rss"] else float("nan")
            best_runs = p["min_wall"] / s["min_wall"] if s["min_wall"] else float("nan")
            cpus = p["cpu"] / s["cpu"] if s["cpu"] else float("nan")
            L.append("| %s | %s (≤ %.2f)%s | %s%s | %s | %s | %s%s | %s | %s / %s |" % (
                op, fmt(p["ratio"]), tgt, mark(p["ratio"] <= tgt), fmt(p["stream_ratio"]), mark(p["stream_ratio"] <= 1.10),
                fmt(best_runs), fmt(cpus), fmt(memr), mark(memr <= 1.2),
                ("%s %s" % (best, fmt(main["table"][(op, best)]["ratio"]))) if best else "—",
                "yes" if ahead_w else "no", "yes" if ahead_c else "no"))
        L.append("")
        L.append("### Detail (medians)")
        L.append("")
        L.append("| operation | tool | wall s | CPU s | peak MB | page faults | wall / floor_full | CPU / floor_full | output vs plorix's |")
        L.append("|---|---|---|---|---|---|---|---|---|")
        for op in main["ops"]:
            for t in main["tools"]:
                e = main["table"][(op, t)]
                note = e["compare"] if t != "plorix" else ""
                if e["failed"]:
                    note = ("%d run(s) failed: %s; " % (e["failed"], e["error"][:80])) + note
                L.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
                    op, t, fmt(e["wall"], "%.3f"), fmt(e["cpu"], "%.3f"), fmt(e["rss"], "%.0f"),
                    fmt(e["faults"], "%.0f"), fmt(e["ratio"]), fmt(e["cpu_ratio"]), note))
        L.append("")
    if prog:
        L.append("## %s (progressive source, progressive output): plorix and the floors" % meta["prog_image"])
        L.append("")
        L.append("| operation | tool | wall s | CPU s | peak MB | wall / floor_full | wall / floor_streamed |")
        L.append("|---|---|---|---|---|---|---|")
        for op in prog["ops"]:
            for t in prog["tools"]:
                e = prog["table"][(op, t)]
                L.append("| %s | %s | %s | %s | %s | %s | %s |" % (
                    op, t, fmt(e["wall"], "%.3f"), fmt(e["cpu"], "%.3f"), fmt(e["rss"], "%.0f"),
                    fmt(e["ratio"]), fmt(e["stream_ratio"])))
        L.append("")
    if batch:
        L.append("## Batch: %d two-megapixel photos, `%s`" % (batch["files"], batch["op"]))
        L.append("")
        L.append("| measure | value |")
        L.append("|---|---|")
        L.append("| plorix, time per file in the batch | %.4f s |" % batch["per_file"])
        L.append("| plorix, one 2-MP file alone (same picture as the batch's first) | %.4f s |" % batch["single"])
        L.append("| per-file / single-file (target ≤ 1.10) | %.2f%s |" % (batch["per_file_ratio"], "" if batch["per_file_ratio"] <= 1.10 else " ✗"))
        L.append("| floor_full, one process per file, per file | %.4f s |" % batch["floor_per_file"])
        L.append("| plorix batch / floor_full over the same files | %.2f |" % batch["batch_vs_floor"])
        L.append("| plorix batch CPU / floor_full CPU | %.2f |" % (batch["batch_cpu"] / batch["floor_cpu"] if batch["floor_cpu"] else float("nan")))
        L.append("| plorix batch peak memory | %.0f MB |" % batch["batch_rss"])
        L.append("")
    if micro_res:
        L.append("## Micro benchmarks (plorix_bench, Google Benchmark, %s)" % meta["main_image"])
        L.append("")
        L.append("| benchmark | real ms | CPU ms | note |")
        L.append("|---|---|---|---|")
        for name, v in micro_res.items():
            L.append("| %s | %.1f | %.1f | %s |" % (name, v["real_ms"], v["cpu_ms"], v["label"]))
        pairs = [("BM_RoundTrip_TJPEGImage", "BM_RoundTrip_Libjpeg", "TJPEGImage decode + encode / bare libjpeg (target ≤ 1.05)"),
                 ("BM_Rotate90_plorix", "BM_Rotate90_naive", "Rotate90 / naive column walk")]
        for a, b_, what in pairs:
            if a in micro_res and b_ in micro_res:
                L.append("")
                L.append("%s: real %.2f, CPU %.2f." % (what, micro_res[a]["real_ms"] / micro_res[b_]["real_ms"],
                                                      micro_res[a]["cpu_ms"] / micro_res[b_]["cpu_ms"]))
        L.append("")
    if ident:
        bad = [r for r in ident if not r["ok"]]
        L.append("## Byte identity: plorix's outputs vs the floors' (`cmp`)")
        L.append("")
        L.append("%d cases, %d identical or refused by both, %d not." % (len(ident), len(ident) - len(bad), len(bad)))
        L.append("")
        L.append("| image | " + " | ".join(OPS) + " |")
        L.append("|---|" + "---|" * len(OPS))
        for img in sorted({r["image"] for r in ident}, key=lambda x: [r["image"] for r in ident].index(x)):
            cells = []
            for op in OPS:
                r = next((r for r in ident if r["image"] == img and r["op"] == op), None)
                if r is None:
                    cells.append("")
                elif r["verdict"].startswith("identical") and r["ok"]:
                    cells.append("same")
                elif r["verdict"].startswith("refused") and r["ok"]:
                    cells.append("refused (both)")
                else:
                    cells.append("**" + r["verdict"] + "**")
            L.append("| %s | %s |" % (img, " | ".join(cells)))
        L.append("")
    return "\n".join(L) + "\n"


def chart(main, path, title):
    ops = main["ops"]
    tools = main["tools"]
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return chart_gnuplot(main, path, title)
    fig, ax = plt.subplots(figsize=(13, 6))
    width = 0.8 / len(tools)
    for i, t in enumerate(tools):
        vals = [main["table"][(op, t)]["ratio"] for op in ops]
        xs = [j + (i - (len(tools) - 1) / 2) * width for j in range(len(ops))]
        ax.bar(xs, vals, width, label=t)
    ax.axhline(1.0, color="black", linewidth=0.8)
    ax.set_xticks(range(len(ops)))
    ax.set_xticklabels(ops)
    ax.set_ylabel("wall time / full-frame floor (median of per-round ratios)")
    ax.set_title(title)
    ax.legend(ncol=len(tools), fontsize=8, loc="upper center", bbox_to_anchor=(0.5, -0.07), frameon=False)
    ax.grid(axis="y", alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    return "matplotlib"


def chart_gnuplot(main, path, title):
    if not shutil.which("gnuplot"):
        return None
    ops, tools = main["ops"], main["tools"]
    data = path + ".dat"
    with open(data, "w") as f:
        f.write("op " + " ".join(tools) + "\n")
        for op in ops:
            f.write(op.replace("_", "-") + " " + " ".join("%.4f" % main["table"][(op, t)]["ratio"] for t in tools) + "\n")
    script = ("set terminal pngcairo size 1300,550\nset output '%s'\nset title '%s'\nset style data histograms\n"
              "set style fill solid\nset ylabel 'wall / full-frame floor'\nset key top left\n"
              "plot " % (path, title.replace("'", "")) +
              ", ".join("'%s' using %d:xtic(1) title columnheader" % (data, i + 2) for i in range(len(tools))))
    subprocess.run(["gnuplot"], input=script, text=True, check=False)
    os.remove(data)
    return "gnuplot"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", help="build folder with plorix and bench/ (required unless --chart-only)")
    ap.add_argument("--inputs", help="folder made by make_inputs (required unless --chart-only)")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--image", default="photo_24mp_base.jpg")
    ap.add_argument("--ops", default=",".join(OPS))
    ap.add_argument("--prog-image", default="photo_24mp_prog.jpg")
    ap.add_argument("--prog-ops", default="flip_horz,rot_90,div_8,to_BMP", help="empty to skip")
    ap.add_argument("--prog-rounds", type=int, default=3)
    ap.add_argument("--batch-op", default="flip_horz", help="empty to skip the batch")
    ap.add_argument("--no-peers", action="store_true")
    ap.add_argument("--thp-floors", action=argparse.BooleanOptionalAction, default=True,
                    help="also time both floors with their frames on transparent huge pages (FLOOR_THP=1)")
    ap.add_argument("--no-identity", action="store_true")
    ap.add_argument("--plorix-before", help="an earlier plorix executable to time beside this one (tool plorix_before)")
    ap.add_argument("--micro", action="store_true", help="also run plorix_bench (Google Benchmark)")
    ap.add_argument("--micro-min-time", type=float, default=1.0)
    ap.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "results"))
    ap.add_argument("--chart-only", action="store_true", help="redraw latest.png from latest.json and stop")
    args = ap.parse_args()

    if args.chart_only:
        with open(os.path.join(args.out, "latest.json")) as f:
            raw = json.load(f)
        m = raw["main"]
        m["table"] = {tuple(k.split("|", 1)): v for k, v in m["table"].items()}
        print(chart(m, os.path.join(args.out, "latest.png"), "%s, quality %d: wall time relative to the full-frame "
                    "libjpeg-turbo floor" % (raw["meta"]["main_image"], QUALITY)))
        return 0

    if not args.build or not args.inputs:
        ap.error("--build and --inputs are required")
    global MEASURE
    MEASURE = os.path.join(os.path.abspath(args.build), "bench", "bench_measure")
    b = Bench(args)
    os.makedirs(args.out, exist_ok=True)
    meta = {"date": datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), "machine": machine_info(),
            "peers": b.peers_found, "no_peers": args.no_peers, "main_image": args.image, "prog_image": args.prog_image}
    for key in ("main_image", "prog_image"):
        path = os.path.join(b.inputs, meta[key])
        if os.path.exists(path):
            w, h, prog = jpeg_info(path)
            meta[key + "_desc"] = "%s: %d × %d, %s, %.1f MB" % (meta[key], w, h, "progressive" if prog else "baseline",
                                                                os.path.getsize(path) / 1e6)
    started = time.time()
    try:
        ident = [] if args.no_identity else b.identity()
        ops = [o for o in args.ops.split(",") if o]
        main_res = b.timed(args.image, ops, args.rounds, True) if ops else None
        pops = [o for o in args.prog_ops.split(",") if o]
        prog = b.timed(args.prog_image, pops, args.prog_rounds, False) if pops else None
        batch = b.batch(args.rounds, args.batch_op) if args.batch_op else None
        micro_res = micro(b.build, os.path.join(b.inputs, args.image), args.micro_min_time) if args.micro else None
    finally:
        shutil.rmtree(b.work, ignore_errors=True)
    meta["loads"] = b.loads or [os.getloadavg()[0]]
    meta["seconds"] = time.time() - started
    text = report(meta, ident, main_res, prog, batch, micro_res)
    md = os.path.join(args.out, "latest.md")
    with open(md, "w") as f:
        f.write(text)
    if main_res:
        png = os.path.join(args.out, "latest.png")
        how = chart(main_res, png, "%s, quality %d: wall time relative to the full-frame libjpeg-turbo floor" % (args.image, QUALITY))
        if how:
            with open(md, "a") as f:
                f.write("\n![wall-time ratios](latest.png)\n\nChart drawn with %s. Whole run took %.0f s.\n" % (how, meta["seconds"]))
    raw = {"meta": meta, "identity": ident,
           "main": {**main_res, "table": {"%s|%s" % k: v for k, v in main_res["table"].items()}} if main_res else None,
           "progressive": {**prog, "table": {"%s|%s" % k: v for k, v in prog["table"].items()}} if prog else None,
           "batch": batch, "micro": micro_res}
    with open(os.path.join(args.out, "latest.json"), "w") as f:
        json.dump(raw, f, indent=1)
    print(text)
    bad = [r for r in ident if not r["ok"]]
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
