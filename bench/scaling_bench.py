#!/usr/bin/env python3
"""Batch scaling of plorix over its image threads: the batch of 50 two-
megapixel photos (make_inputs' batch_2mp), every operation, run with
PLORIX_JOBS=1, 2, ... and with the default (no PLORIX_JOBS), side by side.

Every round runs each operation once per job setting, in turn (the order
rotating from round to round), so that the drift of a shared machine hits
all of them alike; ratios are medians of per-round ratios. Wall time, CPU time (user + system) and peak resident
memory come from bench_measure. The outputs of every setting are compared
byte for byte with those of PLORIX_JOBS=1.

Targets (ratios against PLORIX_JOBS=1, summed over the ten operations):
  wall time PLORIX_JOBS=2           <= 0.60
  CPU time, default                  <= 1.05
  peak memory, default (worst op)    <= N x 1.1, N the default thread count

One large photo (--large, on by default): each 24-megapixel input, every
operation, the default thread count against PLORIX_JOBS=1 (target for
flip_horz: wall <= 0.80; the decoder runs a band ahead of the encoder on the
free processor), with CPU time and peak memory.

The floors and the peers (--compare): the same batch through floor_streamed,
floor_full and every installed peer (ImageMagick, GraphicsMagick, libvips,
Pillow), one process per file with 1, 2, ... processes at a time, so that the
chart shows plorix's threads beside the floors' and peers' best use of the
same processors.

  python3 bench/scaling_bench.py --build build/bench --inputs build/bench-inputs
Writes bench/results/scaling.md, scaling.json and, with matplotlib,
scaling.png.
"""

import argparse
import filecmp
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_bench  # noqa: E402  (the peers' command lines and detection)

OPS = ["to_BMP", "flip_horz", "flip_vert", "rot_90", "rot_180", "rot_270",
       "div_2", "div_4", "div_8", "div_16"]
QUALITY = "70"


def log(*a):
    print(*a, file=sys.stderr, flush=True)


def measure(tool, cmd, cwd, env):
    fd, result = tempfile.mkstemp(prefix="measure-")
    os.close(fd)
    subprocess.run([tool, result] + cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(result) as f:
        fields = f.read().split()
    os.remove(result)
    wall, user, sys_, rss, code = float(fields[0]), float(fields[1]), float(fields[2]), int(fields[3]), int(fields[4])
    return {"wall": wall, "cpu": user + sys_, "rss_mb": rss / 1024.0, "rc": code}


def default_jobs(exe):
    """The thread count plorix takes without PLORIX_JOBS: the usable processors."""
    return len(os.sched_getaffinity(0))


def pool_run(commands, width):
    """Runs every command, at most `width` at a time; wall seconds of the whole
    and CPU seconds of all the children (from wait4)."""
    pending = list(commands)
    running = {}
    cpu = 0.0
    failures = 0
    start = time.perf_counter()
    while pending or running:
        while pending and len(running) < width:
            cmd = pending.pop(0)
            p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
            running[p.pid] = p
        pid, status, usage = os.wait4(-1, 0)
        if pid in running:
            running.pop(pid)
            cpu += usage.ru_utime + usage.ru_stime
            failures += os.waitstatus_to_exitcode(status) != 0
    return {"wall": time.perf_counter() - start, "cpu": cpu, "failures": failures}


def compare_batch(build, folder, files, ops, widths, rounds, with_peers):
    """The batch through the floors and the peers, one process per file, with
    `width` processes at a time: total wall seconds over the operations,
    median of rounds, per tool and width."""
    floors = {"floor_streamed": os.path.join(build, "bench", "floor_streamed"),
              "floor_full": os.path.join(build, "bench", "floor_full")}
    peers = run_bench.peer_commands(run_bench.detect_peers()) if with_peers else {}
    sizes = {}
    for n in files:
        w, h, prog = run_bench.jpeg_info(os.path.join(folder, n))[:3]
        sizes[n] = (w, h, prog)
    out = tempfile.mkdtemp(prefix="plorix-compare-")
    results = {}
    try:
        for tool in list(floors) + list(peers):
            for width in widths:
                totals = []
                for r in range(rounds):
                    wall = cpu = 0.0
                    for op in ops:
                        cmds = []
                        for n in files:
                            src = os.path.join(folder, n)
                            dst = os.path.join(out, n[:-4] + "." + run_bench.output_ext(op))
                            if tool in floors:
                                cmds.append([floors[tool], op, src, dst, QUALITY])
                            else:
                                w, h, prog = sizes[n]
                                cmds.append(peers[tool](op, src, dst, w, h, prog))
                        m = pool_run(cmds, width)
                        if m["failures"]:
                            log("  %s %s width %d: %d failures" % (tool, op, width, m["failures"]))
                        wall += m["wall"]
                        cpu += m["cpu"]
                        for f in os.listdir(out):
                            os.remove(os.path.join(out, f))
                    totals.append({"wall": wall, "cpu": cpu})
                    log("compare %-14s %d at a time, round %d/%d: %.2fs" % (tool, width, r + 1, rounds, wall))
                results.setdefault(tool, {})[str(width)] = {
                    "wall": statistics.median(t["wall"] for t in totals),
                    "cpu": statistics.median(t["cpu"] for t in totals)}
    finally:
        shutil.rmtree(out, ignore_errors=True)
    return results


def large_photo(tool, exe, inputs, ops, rounds):
    """Each 24 MP input alone, default threads against PLORIX_JOBS=1."""
    work = tempfile.mkdtemp(prefix="plorix-large-")
    shutil.copy2(exe, os.path.join(work, "plorix"))
    names = [n for n in ("photo_24mp_base.jpg", "photo_24mp_prog.jpg") if os.path.exists(os.path.join(inputs, n))]
    samples = {}
    try:
        for name in names:
            src = os.path.join(work, "src")
            shutil.rmtree(src, ignore_errors=True)
            os.makedirs(src)
            shutil.copy2(os.path.join(inputs, name), os.path.join(src, "in.jpg"))
            for r in range(rounds):
                for op in ops:
                    # Each setting first in every other round: the first run
                    # after another operation's pays for pages the second reuses.
                    for s in (("1", "default") if r % 2 == 0 else ("default", "1")):
                        env = dict(os.environ)
                        env.pop("PLORIX_JOBS", None)
                        if s != "default":
                            env["PLORIX_JOBS"] = s
                        for f in os.listdir(src):
                            if f != "in.jpg":
                                os.remove(os.path.join(src, f))
                        m = measure(tool, [os.path.join(work, "plorix"), op, os.path.join(src, "in.jpg"), QUALITY],
                                    work, env)
                        samples.setdefault((name, op, s), []).append(m)
                log("large %s round %d/%d done" % (name, r + 1, rounds))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    table = {}
    for name in names:
        for op in ops:
            one, dflt = samples[(name, op, "1")], samples[(name, op, "default")]
            table.setdefault(name, {})[op] = {
                "wall_1": statistics.median(x["wall"] for x in one),
                "wall_default": statistics.median(x["wall"] for x in dflt),
                "wall_ratio": statistics.median(b["wall"] / a["wall"] for a, b in zip(one, dflt)),
                "cpu_ratio": statistics.median(b["cpu"] / a["cpu"] for a, b in zip(one, dflt)),
                "rss_ratio": statistics.median(b["rss_mb"] / a["rss_mb"] for a, b in zip(one, dflt)),
            }
    return table


def write_report(data, out):
    """scaling.md, scaling.json and scaling.png from the measured data."""
    ratios, settings, totals = data["ratios"], data["settings"], data["totals"]
    n_default, ops, per_op = data["default_jobs"], data["ops"], data["per_op"]
    mismatches, compare, large = data["mismatches"], data.get("compare") or {}, data.get("large") or {}
    widths = [int(s) for s in settings if s != "default"]
    with open(os.path.join(out, "scaling.json"), "w") as f:
        json.dump(data, f, indent=1)
    target_wall = ratios.get("2", {}).get("wall", float("nan"))
    lines = ["# Batch scaling over image threads", "",
             "%d photos of 1800x1200, each of the %d operations, %d rounds, medians of per-round ratios; "
             "default = %d threads (the usable processors)." % (data["files"], len(ops), data["rounds"], n_default), "",
             "| jobs | wall s (10 batches) | CPU s | peak MB (worst op) | wall / 1 job | CPU / 1 job | peak / 1 job |",
             "|---|---|---|---|---|---|---|"]
    for s in settings:
        t, q = totals[s], ratios[s]
        lines.append("| %s | %.2f | %.2f | %.1f | %.2f | %.2f | %.2f |" % (
            s, t["wall"], t["cpu"], t["rss_mb"], q["wall"], q["cpu"], q["rss"]))
    lines += ["", "| target | measured | holds |", "|---|---|---|",
              "| wall PLORIX_JOBS=2 / PLORIX_JOBS=1 <= 0.60 | %.2f | %s |" % (target_wall, target_wall <= 0.60),
              "| CPU default / PLORIX_JOBS=1 <= 1.05 | %.2f | %s |" % (ratios["default"]["cpu"],
                                                                     ratios["default"]["cpu"] <= 1.05),
              "| peak memory default / PLORIX_JOBS=1 <= %d x 1.1 | %.2f | %s |" % (
                  n_default, ratios["default"]["rss"], ratios["default"]["rss"] <= n_default * 1.1),
              "", "Per operation, median wall seconds of one batch of %d files:" % data["files"], "",
              "| operation | " + " | ".join("jobs " + s for s in settings) + " |",
              "|---|" + "---|" * len(settings)]
    for op in ops:
        lines.append("| %s | " % op + " | ".join("%.2f" % per_op[op][s] for s in settings) + " |")
    lines += ["", "Outputs identical to PLORIX_JOBS=1: %s" % ("yes" if not mismatches else "NO: " + ", ".join(mismatches))]
    if compare:
        lines += ["", "The same batch, one process per file, N processes at a time (total wall seconds "
                  "of the %d operations, measured in one run; plorix with N image threads):" % len(ops), "",
                  "| tool | " + " | ".join("N = %d" % w for w in widths) + " |", "|---|" + "---|" * len(widths)]
        for t in compare:
            lines.append("| %s | " % t + " | ".join("%.2f" % compare[t][str(w)]["wall"] for w in widths) + " |")
    for name, rows in large.items():
        lines += ["", "One photo alone, %s: default (%d threads) against PLORIX_JOBS=1, medians of %d rounds "
                  "(targets: flip_horz wall <= 0.80; CPU <= 1.05):" % (name, n_default, data.get("large_rounds", 5)), "",
                  "| operation | wall s, 1 job | wall s, default | wall ratio | CPU ratio | peak ratio |",
                  "|---|---|---|---|---|---|"]
        for op in ops:
            q = rows[op]
            lines.append("| %s | %.3f | %.3f | %.2f | %.2f | %.2f |" % (
                op, q["wall_1"], q["wall_default"], q["wall_ratio"], q["cpu_ratio"], q["rss_ratio"]))
    text = "\n".join(lines) + "\n"
    with open(os.path.join(out, "scaling.md"), "w") as f:
        f.write(text)
    print(text)

    chart(data, os.path.join(out, "scaling.png"))


def chart(data, path):
    """Wall time against PLORIX_JOBS, with the ideal: one job's time over the
    number of jobs, down to the number of processors."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        log("matplotlib missing: no chart")
        return
    totals = data["totals"]
    numeric = [s for s in data["settings"] if s != "default"]
    xs = [int(s) for s in numeric]
    base = totals[numeric[0]]["wall"] * int(numeric[0])
    cores = data["default_jobs"]
    fig, ax = plt.subplots(figsize=(7, 4.5))
    ax.plot(xs, [totals[s]["wall"] for s in numeric], "o-", label="plorix, wall time")
    ax.plot(xs, [base / min(x, cores) for x in xs], "--", color="gray",
            label="ideal (1 job / N, N up to %d processors)" % cores)
    compare = data.get("compare") or {}
    peers = [t for t in compare if not t.startswith("floor_") and not t.startswith("plorix")]
    for tool, style in (("floor_streamed", "s-"), ("floor_full", "^-")):
        if tool in compare:
            px = [x for x in xs if str(x) in compare[tool]]
            ax.plot(px, [compare[tool][str(x)]["wall"] for x in px], style,
                    label="%s, N processes" % tool)
    if peers:
        px = [x for x in xs if all(str(x) in compare[p] for p in peers)]
        best = [min(peers, key=lambda p: compare[p][str(x)]["wall"]) for x in px]
        ax.plot(px, [compare[b][str(x)]["wall"] for b, x in zip(best, px)], "d-",
                label="best peer, N processes (%s)" % ", ".join(sorted(set(best))))
    ax.set_xlabel("N: PLORIX_JOBS, or processes at a time")
    ax.set_ylabel("seconds, %d batches of %d photos" % (len(data["ops"]), data["files"]))
    ax.set_xticks(xs)
    ax.set_ylim(bottom=0)
    ax.legend(fontsize="small")
    ax.set_title("Batch scaling on %d processors (shared machine)" % cores)
    fig.tight_layout()
    fig.savefig(path, dpi=100)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", help="build folder with plorix and bench/ (required unless --chart-only)")
    ap.add_argument("--inputs", help="folder made by make_inputs (required unless --chart-only)")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--jobs", default="1,2", help="PLORIX_JOBS values; the default setting is always added")
    ap.add_argument("--ops", default=",".join(OPS))
    ap.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "results"))
    ap.add_argument("--chart-only", action="store_true", help="redraw scaling.png from scaling.json and stop")
    ap.add_argument("--no-large", dest="large", action="store_false",
                    help="skip the single 24 MP photo, default threads against one")
    ap.add_argument("--large-rounds", type=int, default=5)
    ap.add_argument("--large-only", action="store_true",
                    help="measure the single 24 MP photo again into the existing scaling.json and stop")
    ap.add_argument("--compare", action="store_true",
                    help="also run the floors and the installed peers over the batch, N processes at a time")
    ap.add_argument("--compare-rounds", type=int, default=1)
    args = ap.parse_args()
    if args.chart_only:
        with open(os.path.join(args.out, "scaling.json")) as f:
            chart(json.load(f), os.path.join(args.out, "scaling.png"))
        return 0
    if args.large_only:
        with open(os.path.join(args.out, "scaling.json")) as f:
            data = json.load(f)
        build = os.path.abspath(args.build)
        data["large"] = large_photo(os.path.join(build, "bench", "bench_measure"), os.path.join(build, "plorix"),
                                    os.path.abspath(args.inputs), data["ops"], args.large_rounds)
        data["large_rounds"] = args.large_rounds
        write_report(data, args.out)
        return 0

    build = os.path.abspath(args.build)
    exe = os.path.join(build, "plorix")
    tool = os.path.join(build, "bench", "bench_measure")
    folder = os.path.join(os.path.abspath(args.inputs), "batch_2mp")
    files = sorted(n for n in os.listdir(folder) if n.endswith(".jpg"))
    ops = [o for o in args.ops.split(",") if o]
    settings = [j for j in args.jobs.split(",") if j] + ["default"]
    work = tempfile.mkdtemp(prefix="plorix-scaling-")
    shutil.copy2(exe, os.path.join(work, "plorix"))
    exe = os.path.join(work, "plorix")

    samples = {(s, op): [] for s in settings for op in ops}
    mismatches = []
    try:
        for r in range(args.rounds):
            for op in ops:
                outputs = {}
                # The settings in a rotating order: whichever runs first after
                # another operation pays for pages the later ones reuse.
                for s in settings[r % len(settings):] + settings[:r % len(settings)]:
                    src = os.path.join(work, "src-" + s)
                    shutil.rmtree(src, ignore_errors=True)
                    shutil.copytree(folder, src)
                    env = dict(os.environ)
                    env.pop("PLORIX_JOBS", None)
                    if s != "default":
                        env["PLORIX_JOBS"] = s
                    m = measure(tool, [exe, op, os.path.join(src, "*.jpg"), QUALITY], work, env)
                    made = sorted(set(os.listdir(src)) - set(files))
                    if m["rc"] != 0 or len(made) != len(files):
                        log("  %s jobs=%s: exit %d, %d outputs" % (op, s, m["rc"], len(made)))
                    samples[(s, op)].append(m)
                    outputs[s] = (src, made)
                ref_src, ref_made = outputs[settings[0]]
                for s in settings[1:]:
                    src, made = outputs[s]
                    if made != ref_made or any(not filecmp.cmp(os.path.join(ref_src, n), os.path.join(src, n),
                                                               shallow=False) for n in made):
                        mismatches.append("%s jobs=%s" % (op, s))
                log("round %d/%d %-9s " % (r + 1, args.rounds, op) +
                    "  ".join("%s: %.2fs" % (s, samples[(s, op)][-1]["wall"]) for s in settings))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    def per_round(s, key):
        return [sum(samples[(s, op)][r][key] for op in ops) for r in range(args.rounds)]

    base = settings[0]
    totals = {s: {"wall": statistics.median(per_round(s, "wall")), "cpu": statistics.median(per_round(s, "cpu")),
                  "rss_mb": max(statistics.median(x["rss_mb"] for x in samples[(s, op)]) for op in ops)}
              for s in settings}
    ratios = {}
    for s in settings:
        wall = [a / b for a, b in zip(per_round(s, "wall"), per_round(base, "wall"))]
        cpu = [a / b for a, b in zip(per_round(s, "cpu"), per_round(base, "cpu"))]
        rss = max(statistics.median(x["rss_mb"] / y["rss_mb"] for x, y in zip(samples[(s, op)], samples[(base, op)]))
                  for op in ops)
        ratios[s] = {"wall": statistics.median(wall), "cpu": statistics.median(cpu), "rss": rss}
    n_default = default_jobs(exe)
    per_op = {op: {s: statistics.median(x["wall"] for x in samples[(s, op)]) for s in settings} for op in ops}

    large = large_photo(tool, os.path.join(build, "plorix"), os.path.abspath(args.inputs), ops,
                        args.large_rounds) if args.large else {}
    widths = [int(s) for s in settings if s != "default"]
    compare = {}
    if args.compare:
        # plorix's own figures of this run beside them, so that the table
        # compares one run even when another run's batch figures replace
        # the ones above.
        compare["plorix (its threads)"] = {str(w): {"wall": totals[str(w)]["wall"], "cpu": totals[str(w)]["cpu"]}
                                           for w in widths}
        compare.update(compare_batch(build, folder, files, ops, widths, args.compare_rounds, True))

    os.makedirs(args.out, exist_ok=True)
    data = {"files": len(files), "ops": ops, "rounds": args.rounds, "settings": settings,
            "default_jobs": n_default, "totals": totals, "ratios": ratios, "per_op": per_op,
            "mismatches": mismatches, "large": large, "large_rounds": args.large_rounds, "compare": compare}
    write_report(data, args.out)
    return 0 if not mismatches else 1


if __name__ == "__main__":
    sys.exit(main())
