"""The backdrop: a snowy sanctuary at night, its glowing egg at 50 % across and 30 % down."""

import math
import random

from shapes import egg_points, fmt, polyline, smooth_path

WIDTH, HEIGHT = 1760, 1049
EGG_X, EGG_Y = WIDTH * 0.5, HEIGHT * 0.3


def _ridge(rng, y_base, peaks, height, step=8):
    """A mountain skyline from left to right: a few peaks with rough slopes."""
    tops = [(rng.uniform(-100, WIDTH + 100), rng.uniform(0.45, 1.0) * height, rng.uniform(0.55, 1.05))
            for _ in range(peaks)]
    points, wobble = [], 0.0
    for i in range(int((WIDTH + 80) / step) + 1):
        x = -40 + i * step
        wobble = max(-14.0, min(14.0, wobble + rng.uniform(-3, 3)))
        rise = max(max(h - slope * abs(x - px), 0) for px, h, slope in tops)
        points.append((x, y_base - rise - wobble * min(1.0, rise / 40)))
    return points


def _mountains(rng):
    parts = []
    layers = [(600, 9, 330, "#0f1a36", "#a9bde4", 0.55), (660, 12, 200, "#0b1429", "#7d92c2", 0.4)]
    for y_base, peaks, height, body, snow, snow_opacity in layers:
        ridge = _ridge(rng, y_base, peaks, height)
        outline = polyline(ridge)
        parts.append(f'<polygon points="{outline} {WIDTH + 40},{HEIGHT} -40,{HEIGHT}" fill="{body}"/>')
        # snow on the high slopes only: a band under the ridge, cut off below the snow line
        cap = [(x, y + 34) for x, y in reversed(ridge)]
        parts.append(
            f'<g clip-path="url(#snowline-{y_base})"><polygon points="{outline} {polyline(cap)}" '
            f'fill="{snow}" opacity="{snow_opacity}"/></g>'
        )
        parts.append(
            f'<clipPath id="snowline-{y_base}"><rect x="-40" y="0" width="{WIDTH + 80}" height="{y_base - height * 0.35}"/></clipPath>'
        )
    return "\n".join(parts)


def _stars(rng):
    parts = []
    for _ in range(420):
        x = rng.uniform(0, WIDTH)
        y = rng.uniform(0, 620)
        if rng.random() < 0.5:
            y *= rng.random()
        r = rng.choice([0.6, 0.8, 0.9, 1.1, 1.3, 1.6])
        opacity = rng.uniform(0.25, 0.95) * (1 - y / 900)
        parts.append(f'<circle cx="{fmt(x)}" cy="{fmt(y)}" r="{r}" fill="#eaf2ff" opacity="{opacity:.2f}"/>')
    for _ in range(14):
        x, y = rng.uniform(40, WIDTH - 40), rng.uniform(20, 420)
        parts.append(
            f'<g opacity="{rng.uniform(0.5, 0.9):.2f}"><circle cx="{fmt(x)}" cy="{fmt(y)}" r="2.2" fill="#ffffff"/>'
            f'<path d="M{fmt(x - 9)} {fmt(y)} H{fmt(x + 9)} M{fmt(x)} {fmt(y - 9)} V{fmt(y + 9)}" '
            'stroke="#cfe6ff" stroke-width="0.8" opacity="0.7"/></g>'
        )
    return "\n".join(parts)


def _pine(x, ground, height, rng):
    tiers = 4
    width = height * 0.46
    parts = [f'<rect x="{fmt(x - width * 0.05)}" y="{fmt(ground - height * 0.12)}" width="{fmt(width * 0.1)}" '
             f'height="{fmt(height * 0.14)}" fill="#070c18"/>']
    for i in range(tiers):
        top = ground - height + i * height * 0.2
        bottom = top + height * 0.42
        half = width / 2 * (0.45 + 0.55 * (i + 1) / tiers)
        parts.append(
            f'<polygon points="{fmt(x)},{fmt(top)} {fmt(x + half)},{fmt(bottom)} {fmt(x - half)},{fmt(bottom)}" fill="#0a1222"/>'
        )
        # snow lying on the tier's slopes, lit from the egg's side
        lean = 1 if x < EGG_X else -1
        sx = x + lean * half * 0.15
        parts.append(
            f'<polygon points="{fmt(x)},{fmt(top + 2)} {fmt(sx + lean * half * 0.85)},{fmt(bottom - 3)} '
            f'{fmt(sx + lean * half * 0.35)},{fmt(bottom - 8)} {fmt(x)},{fmt(top + (bottom - top) * 0.45)}" '
            f'fill="#b9c9e8" opacity="{rng.uniform(0.35, 0.55):.2f}"/>'
        )
    return "\n".join(parts)


def _forest(rng):
    parts = []
    for side in (-1, 1):
        for i in range(16):
            distance = rng.uniform(0.15, 1.0)
            x = EGG_X + side * rng.uniform(330, 900)
            ground = 700 + distance * 120
            height = 120 + distance * 260
            parts.append((ground, _pine(x, ground, height, rng)))
    parts.sort(key=lambda p: p[0])
    return "\n".join(p[1] for p in parts)


def _stairs():
    parts = []
    top, steps = 596, 9
    for i in range(steps):
        y = top + i * 22
        half = 120 + i * 26
        parts.append(
            f'<rect x="{fmt(EGG_X - half)}" y="{y}" width="{2 * half}" height="22" fill="url(#stone)"/>'
            f'<rect x="{fmt(EGG_X - half)}" y="{y}" width="{2 * half}" height="7" fill="#dde8fb" opacity="0.85"/>'
            f'<rect x="{fmt(EGG_X - half)}" y="{y + 7}" width="{2 * half}" height="3" fill="#0b1224" opacity="0.6"/>'
        )
    return "\n".join(parts)


def _lantern(x, y):
    return f"""<g>
  <circle cx="{x}" cy="{y - 46}" r="90" fill="url(#lantern-light)"/>
  <rect x="{x - 9}" y="{y - 30}" width="18" height="30" fill="#2a3554"/>
  <rect x="{x - 22}" y="{y - 38}" width="44" height="10" rx="2" fill="#39476b"/>
  <rect x="{x - 15}" y="{y - 66}" width="30" height="28" fill="#ffcf7a"/>
  <rect x="{x - 15}" y="{y - 66}" width="30" height="28" fill="url(#lantern-glass)"/>
  <path d="M{x - 30} {y - 66} L{x} {y - 88} L{x + 30} {y - 66} Z" fill="#39476b"/>
  <path d="M{x - 30} {y - 66} L{x} {y - 88} L{x + 30} {y - 66} L{x + 22} {y - 70} L{x} {y - 82} L{x - 22} {y - 70} Z" fill="#e6eefc" opacity="0.9"/>
</g>"""


def _sanctuary():
    x = EGG_X
    ring_r = 168
    egg = smooth_path(egg_points(x, EGG_Y + 6, 118, 164))
    rays = []
    for i, angle in enumerate(range(-80, 81, 20)):
        a = math.radians(angle - 90)
        length = 420 + (i % 3) * 90
        spread = math.radians(3.2)
        p1 = (x + length * math.cos(a - spread), EGG_Y + length * math.sin(a - spread))
        p2 = (x + length * math.cos(a + spread), EGG_Y + length * math.sin(a + spread))
        rays.append(f'<polygon points="{fmt(x)},{fmt(EGG_Y)} {fmt(p1[0])},{fmt(p1[1])} {fmt(p2[0])},{fmt(p2[1])}" fill="url(#ray)"/>')
    return f"""
<g opacity="0.55" filter="url(#haze)">{''.join(rays)}</g>
<!-- terrace -->
<polygon points="{x - 330},596 {x + 330},596 {x + 300},560 {x - 300},560" fill="url(#stone)"/>
<rect x="{x - 300}" y="552" width="600" height="12" rx="5" fill="#e3ecfb" opacity="0.9"/>
{_stairs()}
<!-- the moon gate: two pillars, a roof and a stone ring around the egg -->
<rect x="{x - 214}" y="150" width="46" height="410" fill="url(#pillar)"/>
<rect x="{x + 168}" y="150" width="46" height="410" fill="url(#pillar)"/>
<rect x="{x - 222}" y="540" width="62" height="16" fill="#2b375a"/>
<rect x="{x + 160}" y="540" width="62" height="16" fill="#2b375a"/>
<path d="M{x - 290} 132 Q{x} 96 {x + 290} 132 L{x + 270} 152 Q{x} 122 {x - 270} 152 Z" fill="#1d2745"/>
<path d="M{x - 296} 132 Q{x} 94 {x + 296} 132 Q{x} 106 {x - 296} 132 Z" fill="#e8f0ff" opacity="0.92"/>
<rect x="{x - 240}" y="176" width="480" height="16" fill="#1d2745"/>
<rect x="{x - 240}" y="174" width="480" height="5" fill="#dfe9fb" opacity="0.8"/>
<circle cx="{x}" cy="{EGG_Y}" r="{ring_r}" fill="none" stroke="url(#ring)" stroke-width="30"/>
<circle cx="{x}" cy="{EGG_Y}" r="{ring_r - 15}" fill="none" stroke="#9fd4ff" stroke-width="2" opacity="0.55" filter="url(#haze)"/>
<circle cx="{x}" cy="{EGG_Y}" r="{ring_r - 15}" fill="url(#inner-sky)"/>
<g fill="#9fd4ff" opacity="0.6">{''.join(f'<circle cx="{fmt(x + (ring_r) * math.cos(math.radians(a)))}" cy="{fmt(EGG_Y + (ring_r) * math.sin(math.radians(a)))}" r="3"/>' for a in range(0, 360, 30))}</g>
<path d="M{x - ring_r * 0.72} {EGG_Y - ring_r * 0.72} A{ring_r} {ring_r} 0 0 1 {x + ring_r * 0.72} {EGG_Y - ring_r * 0.72}" fill="none" stroke="#e6eefc" stroke-width="7" opacity="0.85" stroke-linecap="round"/>
<!-- pedestal -->
<rect x="{x - 30}" y="{EGG_Y + 96}" width="60" height="150" fill="url(#pillar)"/>
<path d="M{x - 74} {EGG_Y + 80} L{x + 74} {EGG_Y + 80} L{x + 50} {EGG_Y + 104} L{x - 50} {EGG_Y + 104} Z" fill="#33416a"/>
<rect x="{x - 78}" y="{EGG_Y + 76}" width="156" height="7" rx="3" fill="#e6eefc" opacity="0.9"/>
<rect x="{x - 58}" y="{EGG_Y + 238}" width="116" height="16" fill="#2b375a"/>
<!-- the egg and its light -->
<circle cx="{x}" cy="{EGG_Y}" r="260" fill="url(#egg-aura)"/>
<path d="{egg}" fill="url(#egg-nacre)"/>
<path d="{egg}" fill="url(#egg-sheen)"/>
<g fill="none" stroke-linecap="round" stroke-linejoin="round">
  <polyline points="{polyline([(x - 52, EGG_Y - 4), (x - 34, EGG_Y - 14), (x - 22, EGG_Y + 2), (x - 4, EGG_Y - 22), (x + 10, EGG_Y - 4), (x + 28, EGG_Y - 20), (x + 50, EGG_Y - 8)])}" stroke="#ff9f1c" stroke-width="9" opacity="0.8" filter="url(#haze)"/>
  <polyline points="{polyline([(x - 52, EGG_Y - 4), (x - 34, EGG_Y - 14), (x - 22, EGG_Y + 2), (x - 4, EGG_Y - 22), (x + 10, EGG_Y - 4), (x + 28, EGG_Y - 20), (x + 50, EGG_Y - 8)])}" stroke="#ffe6a6" stroke-width="3"/>
  <polyline points="{polyline([(x - 4, EGG_Y - 22), (x - 10, EGG_Y - 44), (x - 2, EGG_Y - 60)])}" stroke="#ffe6a6" stroke-width="2.2"/>
  <polyline points="{polyline([(x + 10, EGG_Y - 4), (x + 6, EGG_Y + 22), (x + 16, EGG_Y + 38)])}" stroke="#ffe6a6" stroke-width="2.2"/>
</g>
{_lantern(x - 250, 560)}
{_lantern(x + 250, 560)}
"""


def _snowfall(rng):
    parts = []
    for _ in range(520):
        x, y = rng.uniform(0, WIDTH), rng.uniform(0, HEIGHT)
        near = rng.random() ** 3
        r = 0.8 + near * 3.2
        opacity = 0.35 + near * 0.5
        blur = ' filter="url(#flake-blur)"' if near > 0.6 else ""
        parts.append(f'<circle cx="{fmt(x)}" cy="{fmt(y)}" r="{r:.1f}" fill="#f4f8ff" opacity="{opacity:.2f}"{blur}/>')
    return "\n".join(parts)


def _ground(rng):
    drifts = []
    for i in range(6):
        y = 730 + i * 52
        pts = [(-40, y)]
        for k in range(1, 12):
            pts.append((k * WIDTH / 11, y + rng.uniform(-14, 14)))
        pts.append((WIDTH + 40, y))
        drifts.append(
            f'<path d="{smooth_path(pts, closed=False)}" fill="none" stroke="#8fa6d4" stroke-width="2" opacity="{0.18 - i * 0.02:.2f}"/>'
        )
    return f"""<rect x="0" y="690" width="{WIDTH}" height="{HEIGHT - 690}" fill="url(#snowfield)"/>
<ellipse cx="{EGG_X}" cy="800" rx="620" ry="170" fill="url(#light-pool)"/>
{''.join(drifts)}"""


def scene(seed=7):
    rng = random.Random(seed)
    defs = f"""
  <linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#03060f"/>
    <stop offset="0.35" stop-color="#081230"/>
    <stop offset="0.58" stop-color="#16284f"/>
    <stop offset="0.7" stop-color="#26396a"/>
  </linearGradient>
  <radialGradient id="sky-glow" cx="{EGG_X / WIDTH}" cy="{EGG_Y / HEIGHT}" r="0.55">
    <stop offset="0" stop-color="#7fc4ff" stop-opacity="0.42"/>
    <stop offset="0.4" stop-color="#3b6fb8" stop-opacity="0.18"/>
    <stop offset="1" stop-color="#0b1430" stop-opacity="0"/>
  </radialGradient>
  <linearGradient id="aurora" x1="0" y1="0" x2="1" y2="0">
    <stop offset="0" stop-color="#3be0c2" stop-opacity="0"/>
    <stop offset="0.3" stop-color="#3be0c2" stop-opacity="0.5"/>
    <stop offset="0.6" stop-color="#7f8cff" stop-opacity="0.45"/>
    <stop offset="1" stop-color="#c78cff" stop-opacity="0"/>
  </linearGradient>
  <radialGradient id="moon-halo" cx="0.5" cy="0.5" r="0.5">
    <stop offset="0" stop-color="#dfeeff" stop-opacity="0.45"/>
    <stop offset="1" stop-color="#dfeeff" stop-opacity="0"/>
  </radialGradient>
  <linearGradient id="stone" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#3a4a76"/>
    <stop offset="1" stop-color="#1a2442"/>
  </linearGradient>
  <linearGradient id="pillar" x1="0" y1="0" x2="1" y2="0">
    <stop offset="0" stop-color="#1a2340"/>
    <stop offset="0.55" stop-color="#3b4b78"/>
    <stop offset="1" stop-color="#222d4e"/>
  </linearGradient>
  <linearGradient id="ring" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#4a5b8c"/>
    <stop offset="1" stop-color="#1c2644"/>
  </linearGradient>
  <radialGradient id="inner-sky" cx="0.5" cy="0.5" r="0.5">
    <stop offset="0" stop-color="#bfe6ff" stop-opacity="0.5"/>
    <stop offset="0.55" stop-color="#4d8fd6" stop-opacity="0.22"/>
    <stop offset="1" stop-color="#1b3566" stop-opacity="0.1"/>
  </radialGradient>
  <radialGradient id="egg-aura" cx="0.5" cy="0.5" r="0.5">
    <stop offset="0" stop-color="#e8f6ff" stop-opacity="0.75"/>
    <stop offset="0.25" stop-color="#9fd4ff" stop-opacity="0.35"/>
    <stop offset="0.6" stop-color="#5a9be6" stop-opacity="0.1"/>
    <stop offset="1" stop-color="#5a9be6" stop-opacity="0"/>
  </radialGradient>
  <radialGradient id="egg-nacre" cx="0.4" cy="0.32" r="0.75">
    <stop offset="0" stop-color="#ffffff"/>
    <stop offset="0.35" stop-color="#f6f1ea"/>
    <stop offset="0.7" stop-color="#d9def2"/>
    <stop offset="1" stop-color="#a7add8"/>
  </radialGradient>
  <linearGradient id="egg-sheen" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="#ffd9ec" stop-opacity="0.5"/>
    <stop offset="0.4" stop-color="#ffffff" stop-opacity="0"/>
    <stop offset="0.7" stop-color="#bfe6ff" stop-opacity="0.45"/>
    <stop offset="1" stop-color="#e8d6ff" stop-opacity="0.4"/>
  </linearGradient>
  <linearGradient id="ray" x1="0" y1="1" x2="0" y2="0">
    <stop offset="0" stop-color="#d8f0ff" stop-opacity="0.55"/>
    <stop offset="1" stop-color="#d8f0ff" stop-opacity="0"/>
  </linearGradient>
  <radialGradient id="lantern-light" cx="0.5" cy="0.5" r="0.5">
    <stop offset="0" stop-color="#ffc46b" stop-opacity="0.55"/>
    <stop offset="1" stop-color="#ffc46b" stop-opacity="0"/>
  </radialGradient>
  <linearGradient id="lantern-glass" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#fff3d6" stop-opacity="0.8"/>
    <stop offset="1" stop-color="#e89a3a" stop-opacity="0.6"/>
  </linearGradient>
  <linearGradient id="snowfield" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#3a4f80"/>
    <stop offset="0.4" stop-color="#1f2c50"/>
    <stop offset="1" stop-color="#0a1024"/>
  </linearGradient>
  <radialGradient id="light-pool" cx="0.5" cy="0.3" r="0.6">
    <stop offset="0" stop-color="#a9d6ff" stop-opacity="0.35"/>
    <stop offset="1" stop-color="#a9d6ff" stop-opacity="0"/>
  </radialGradient>
  <filter id="haze" x="-20%" y="-20%" width="140%" height="140%"><feGaussianBlur stdDeviation="6"/></filter>
  <filter id="aurora-blur" x="-20%" y="-50%" width="140%" height="200%"><feGaussianBlur stdDeviation="28"/></filter>
  <filter id="flake-blur" x="-100%" y="-100%" width="300%" height="300%"><feGaussianBlur stdDeviation="1.4"/></filter>"""
    moon_x, moon_y = 1230, 96
    body = f"""<rect width="{WIDTH}" height="{HEIGHT}" fill="url(#sky)"/>
<rect width="{WIDTH}" height="{HEIGHT}" fill="url(#sky-glow)"/>
<g filter="url(#aurora-blur)" opacity="0.5">
  <path d="M-60 210 C300 120 560 260 900 170 C1200 90 1500 200 1820 120 L1820 190 C1500 270 1200 160 900 240 C560 330 300 190 -60 280 Z" fill="url(#aurora)"/>
</g>
{_stars(rng)}
<circle cx="{moon_x}" cy="{moon_y}" r="110" fill="url(#moon-halo)"/>
<mask id="crescent"><rect width="{WIDTH}" height="{HEIGHT}" fill="#fff"/><circle cx="{moon_x + 14}" cy="{moon_y - 8}" r="31" fill="#000"/></mask>
<circle cx="{moon_x}" cy="{moon_y}" r="34" fill="#eef5ff" mask="url(#crescent)"/>
<circle cx="{moon_x}" cy="{moon_y}" r="34" fill="#eef5ff" opacity="0.06"/>
{_mountains(rng)}
{_ground(rng)}
{_forest(rng)}
{_sanctuary()}
{_snowfall(rng)}"""
    return (
        f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {WIDTH} {HEIGHT}" width="{WIDTH}" height="{HEIGHT}">\n'
        f"<defs>{defs}\n</defs>\n{body}\n</svg>\n"
    )
