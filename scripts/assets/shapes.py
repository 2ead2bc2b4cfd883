"""Small geometry helpers shared by the drawings."""

import math


def fmt(v):
    text = f"{v:.1f}"
    return text[:-2] if text.endswith(".0") else text


def smooth_path(points, closed=True):
    """A path through the points, smoothed with Catmull-Rom curves turned into cubic Béziers."""
    n = len(points)
    if n < 3:
        raise ValueError("need at least three points")
    out = [f"M{fmt(points[0][0])} {fmt(points[0][1])}"]
    last = n if closed else n - 1
    for i in range(last):
        p0 = points[(i - 1) % n] if closed or i > 0 else points[0]
        p1 = points[i % n]
        p2 = points[(i + 1) % n]
        p3 = points[(i + 2) % n] if closed or i + 2 < n else points[-1]
        c1 = (p1[0] + (p2[0] - p0[0]) / 6, p1[1] + (p2[1] - p0[1]) / 6)
        c2 = (p2[0] - (p3[0] - p1[0]) / 6, p2[1] - (p3[1] - p1[1]) / 6)
        out.append(
            f"C{fmt(c1[0])} {fmt(c1[1])} {fmt(c2[0])} {fmt(c2[1])} {fmt(p2[0])} {fmt(p2[1])}"
        )
    if closed:
        out.append("Z")
    return " ".join(out)


def egg_points(cx, cy, width, height, swell=0.16, count=48):
    """Outline of an egg, narrow end up, widest a little below its middle."""
    points = []
    for i in range(count):
        t = 2 * math.pi * i / count
        u = -math.cos(t)  # -1 at the top, 1 at the bottom
        x = cx + width / 2 * math.sin(t) * (1 + swell * u) / (1 + swell * 0.3)
        y = cy + height / 2 * u
        points.append((x, y))
    return points


def polyline(points):
    return " ".join(f"{fmt(x)},{fmt(y)}" for x, y in points)
