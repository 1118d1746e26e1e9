#!/usr/bin/env python3
"""Makes the sample photos shipped in samples/.

The pictures are synthetic landscapes painted from seeded noise, so the
project owns them outright and anyone can regenerate them bit for bit:

    samples/make_samples.py            # rewrites the four JPEGs beside this script
    samples/make_samples.py OUT_DIR    # writes them elsewhere

Only the Python standard library is used to paint; cjpeg (libjpeg-turbo-progs)
encodes. The scenes have no mirror or rotational symmetry (the sun, the trees
and the light all sit off centre), so every flip and turn shows at a glance.
"""

import math
import os
import random
import subprocess
import sys
import tempfile

QUALITY = "85"


class Noise:
    """Smooth value noise on an integer lattice, seeded, with fractal sums."""

    def __init__(self, seed):
        rng = random.Random(seed)
        self.size = 256
        self.values = [rng.random() for _ in range(self.size)]
        perm = list(range(self.size))
        rng.shuffle(perm)
        self.perm = perm + perm

    def _lattice(self, ix, iy):
        p = self.perm
        return self.values[p[(p[ix & 255] + iy) & 255]]

    def at(self, x, y):
        ix, iy = math.floor(x), math.floor(y)
        fx, fy = x - ix, y - iy
        sx = fx * fx * (3 - 2 * fx)
        sy = fy * fy * (3 - 2 * fy)
        a = self._lattice(ix, iy)
        b = self._lattice(ix + 1, iy)
        c = self._lattice(ix, iy + 1)
        d = self._lattice(ix + 1, iy + 1)
        top = a + (b - a) * sx
        bottom = c + (d - c) * sx
        return top + (bottom - top) * sy

    def fbm(self, x, y, octaves=4):
        total, amp, norm = 0.0, 1.0, 0.0
        for _ in range(octaves):
            total += amp * self.at(x, y)
            norm += amp
            x, y, amp = x * 2.03, y * 2.03, amp * 0.5
        return total / norm


def mix(a, b, t):
    t = 0.0 if t < 0 else 1.0 if t > 1 else t
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def smoothstep(e0, e1, x):
    t = (x - e0) / (e1 - e0)
    t = 0.0 if t < 0 else 1.0 if t > 1 else t
    return t * t * (3 - 2 * t)


def paint(width, height, seed, sun, palette, lake):
    """Returns rows of (r, g, b) floats: sky, sun, clouds, two ridges of hills,
    an optional lake, a meadow and a few conifers."""
    noise = Noise(seed)
    rng = random.Random(seed * 7919 + 1)
    horizon = 0.56 * height
    scale = 1.0 / width  # noise coordinates in picture widths, so scenes scale

    far_ridge = [horizon - height * (0.10 + 0.16 * noise.fbm(x * scale * 3.0, 0.5, 5))
                 for x in range(width)]
    near_ridge = [horizon + height * (0.02 - 0.13 * noise.fbm(x * scale * 2.2, 7.5, 4)
                                      - 0.05 * math.sin(x * scale * 2.6 + seed))
                  for x in range(width)]
    lake_top = horizon + 0.10 * height if lake else None
    lake_bottom = horizon + 0.22 * height if lake else None

    trees = []
    wanted = rng.randint(5, 8)
    for _ in range(100):
        if len(trees) == wanted:
            break
        tx = rng.uniform(0.04, 0.62) * width  # trees crowd the side away from the sun
        ty = near_ridge[int(tx)] + rng.uniform(0.03, 0.25) * height
        th = rng.uniform(0.10, 0.22) * height
        if lake and lake_top - 0.01 * height < ty < lake_bottom + 0.05 * height:
            continue  # no tree stands in the water
        trees.append((tx, ty, th, th * rng.uniform(0.22, 0.30)))
    trees.sort(key=lambda t: t[1])

    sun_x, sun_y = sun[0] * width, sun[1] * height
    sun_r = 0.045 * width
    rows = []
    for y in range(height):
        row = []
        fy = y / height
        sky_base = mix(palette["zenith"], palette["horizon"], (y / horizon) ** 1.3)
        for x in range(width):
            # Sky with a warm glow around the sun and soft clouds.
            d = math.hypot(x - sun_x, y - sun_y)
            colour = mix(sky_base, palette["glow"], 0.55 * math.exp(-d / (0.22 * width)))
            if d < sun_r:
                colour = palette["sun"]
            elif d < sun_r * 1.6:
                colour = mix(palette["sun"], colour, (d - sun_r) / (0.6 * sun_r))
            cloud = noise.fbm(x * scale * 4.0, y * scale * 11.0 + 3.0, 4)
            cover = smoothstep(0.52, 0.72, cloud) * (1.0 - smoothstep(0.30, 0.55, fy))
            colour = mix(colour, palette["cloud"], 0.85 * cover)

            if y > far_ridge[x]:
                # Distant range: hazy, lighter towards its foot.
                t = (y - far_ridge[x]) / height
                grain = noise.fbm(x * scale * 18.0, y * scale * 18.0 + 40.0, 3)
                colour = mix(palette["far"], palette["haze"], 0.15 + 2.0 * t)
                colour = mix(colour, (colour[0] * 0.8, colour[1] * 0.8, colour[2] * 0.85),
                             grain)

            if lake and lake_top < y < lake_bottom and y > near_ridge[x] - 0.02 * height:
                # Water mirrors the sky, broken by horizontal ripples.
                mirror_y = max(0.0, 2 * lake_top - y)
                sky = mix(palette["zenith"], palette["horizon"], (mirror_y / horizon) ** 1.3)
                ripple = noise.fbm(x * scale * 3.0, y * scale * 60.0 + 90.0, 3)
                colour = mix(sky, palette["water"], 0.35 + 0.5 * ripple)
                if abs(x - sun_x) < sun_r * (1.0 + 2.0 * ripple):
                    colour = mix(colour, palette["sun"], 0.6 * ripple)
            elif y > near_ridge[x] and not (lake and lake_top < y < lake_bottom):
                # Meadow: darker and coarser towards the viewer, lit from the sun's side.
                t = (y - near_ridge[x]) / height
                grass = noise.fbm(x * scale * 90.0, y * scale * 25.0 + 200.0, 3)
                patches = noise.fbm(x * scale * 6.0, y * scale * 6.0 + 300.0, 3)
                base = mix(palette["meadow_lit"], palette["meadow_dark"], 0.25 + 1.6 * t)
                base = mix(base, palette["flowers"], smoothstep(0.62, 0.78, patches) * 0.6)
                light = 0.85 + 0.25 * (x / width if sun[0] > 0.5 else 1 - x / width)
                shade = 0.70 + 0.55 * grass
                colour = tuple(c * light * shade for c in base)

            for tx, ty, th, tw in trees:
                # A conifer is a stack of three triangles on a short trunk.
                if ty - th < y <= ty:
                    rel = (ty - y) / th
                    tier = (rel * 3.0) % 1.0
                    half = tw * (1.0 - rel) * (0.55 + 0.45 * (1.0 - tier))
                    if abs(x - tx) < half:
                        lit = 0.75 + 0.35 * ((x - tx) / tw if sun[0] > 0.5 else (tx - x) / tw)
                        needles = noise.at(x * 0.7, y * 0.7)
                        colour = tuple(c * lit * (0.8 + 0.4 * needles) for c in palette["tree"])
                elif ty < y < ty + 0.025 * height and abs(x - tx) < tw * 0.09:
                    colour = palette["trunk"]

            # Film grain keeps the encoder honest about texture.
            g = (noise.at(x * 1.7 + 500.0, y * 1.7) - 0.5) * 10.0
            row.append(tuple(min(255.0, max(0.0, c + g)) for c in colour))
        rows.append(row)
    return rows


DAY = {
    "zenith": (38, 92, 170), "horizon": (196, 218, 236), "glow": (255, 236, 190),
    "sun": (255, 248, 220), "cloud": (250, 250, 252), "far": (92, 112, 150),
    "haze": (170, 190, 215), "water": (40, 80, 120), "meadow_lit": (150, 185, 70),
    "meadow_dark": (40, 85, 30), "flowers": (230, 200, 60), "tree": (28, 70, 38),
    "trunk": (70, 45, 25),
}
DUSK = {
    "zenith": (40, 40, 110), "horizon": (250, 170, 110), "glow": (255, 140, 80),
    "sun": (255, 225, 170), "cloud": (240, 150, 140), "far": (90, 60, 110),
    "haze": (200, 120, 120), "water": (60, 40, 80), "meadow_lit": (120, 120, 60),
    "meadow_dark": (30, 40, 25), "flowers": (200, 110, 60), "tree": (20, 35, 25),
    "trunk": (50, 30, 20),
}


def write_pnm(path, rows, gray):
    height, width = len(rows), len(rows[0])
    with open(path, "wb") as f:
        f.write(b"P5\n" if gray else b"P6\n")
        f.write(f"{width} {height}\n255\n".encode("ascii"))
        data = bytearray()
        for row in rows:
            for r, g, b in row:
                if gray:
                    data.append(int(round(0.299 * r + 0.587 * g + 0.114 * b)))
                else:
                    data.extend((int(round(r)), int(round(g)), int(round(b))))
        f.write(data)


SAMPLES = [
    # name, width, height, seed, sun position, palette, lake, gray, progressive
    ("landscape.jpg", 640, 427, 11, (0.74, 0.22), DAY, True, False, False),
    ("portrait.jpg", 360, 540, 23, (0.30, 0.18), DAY, False, False, False),
    ("gray.jpg", 600, 401, 37, (0.80, 0.30), DAY, True, True, False),
    ("progressive.jpg", 625, 417, 51, (0.66, 0.42), DUSK, True, False, True),
]


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for name, w, h, seed, sun, palette, lake, gray, progressive in SAMPLES:
            pnm = os.path.join(tmp, name + (".pgm" if gray else ".ppm"))
            write_pnm(pnm, paint(w, h, seed, sun, palette, lake), gray)
            args = ["cjpeg", "-quality", QUALITY, "-optimize"]
            if progressive:
                args.append("-progressive")
            target = os.path.join(out_dir, name)
            partial = target + ".part"
            subprocess.run(args + ["-outfile", partial, pnm], check=True)
            os.replace(partial, target)
            print(f"{target}: {w}x{h}, {os.path.getsize(target)} bytes")


if __name__ == "__main__":
    main()
