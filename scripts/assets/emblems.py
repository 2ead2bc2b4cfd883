"""The two emblems, 200 x 256: the whole egg of the Play button and the hatching shell of the header."""

from shapes import egg_points, smooth_path

NACRE_DEFS = """
  <radialGradient id="nacre" cx="0.38" cy="0.3" r="0.8">
    <stop offset="0" stop-color="#ffffff"/>
    <stop offset="0.3" stop-color="#f6f1ea"/>
    <stop offset="0.58" stop-color="#e2e2f0"/>
    <stop offset="0.8" stop-color="#c4c6e0"/>
    <stop offset="1" stop-color="#9c9cc4"/>
  </radialGradient>
  <linearGradient id="sheen" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="#ffd9ec" stop-opacity="0.45"/>
    <stop offset="0.35" stop-color="#ffffff" stop-opacity="0"/>
    <stop offset="0.65" stop-color="#bfe6ff" stop-opacity="0.4"/>
    <stop offset="1" stop-color="#e8d6ff" stop-opacity="0.35"/>
  </linearGradient>
  <linearGradient id="gold" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#fff3cf"/>
    <stop offset="0.35" stop-color="#fbe8b4"/>
    <stop offset="0.65" stop-color="#e8c77a"/>
    <stop offset="1" stop-color="#a8792e"/>
  </linearGradient>
  <filter id="glow" x="-30%" y="-30%" width="160%" height="160%">
    <feGaussianBlur stdDeviation="4" result="blur"/>
    <feMerge><feMergeNode in="blur"/><feMergeNode in="SourceGraphic"/></feMerge>
  </filter>
  <filter id="soft" x="-20%" y="-20%" width="140%" height="140%">
    <feGaussianBlur stdDeviation="2.5"/>
  </filter>"""


def _svg(body, defs):
    return (
        '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 256" width="200" height="256">\n'
        f"<defs>{defs}\n</defs>\n{body}\n</svg>\n"
    )


def egg():
    """A whole pearly egg with glowing gold cracks and a curled gold dragon seen through the shell."""
    shell = smooth_path(egg_points(100, 134, 168, 236))
    cracks = """
    <polyline points="30,104 48,96 58,112 78,90 92,108 110,84 126,104 144,90 170,100" stroke-width="5"/>
    <polyline points="78,90 72,70 82,52" stroke-width="3.5"/>
    <polyline points="110,84 118,64 112,50" stroke-width="3"/>
    <polyline points="92,108 88,130 100,148" stroke-width="3.5"/>
    <polyline points="144,90 154,114 148,130" stroke-width="3"/>"""
    thin = cracks.replace('stroke-width="5"', 'stroke-width="1.8"').replace(
        'stroke-width="3.5"', 'stroke-width="1.3"').replace('stroke-width="3"', 'stroke-width="1.1"')
    body = f"""<path d="{shell}" fill="url(#nacre)"/>
<g clip-path="url(#inside)">
  <g opacity="0.5" filter="url(#soft)" fill="none" stroke="#d9a845" stroke-linecap="round">
    <path d="M128 196 C168 160 150 92 102 90 C60 88 44 146 78 172 C100 188 128 170 118 144" stroke-width="16"/>
    <path d="M128 196 C118 214 94 222 70 214" stroke-width="9"/>
  </g>
  <g opacity="0.55" fill="#e3b65c" filter="url(#soft)">
    <path d="M112 148 C122 132 142 130 150 140 C140 142 134 150 128 156 Z"/>
    <path d="M118 144 C112 126 122 116 138 118 L156 124 C146 128 138 132 134 140 Z"/>
  </g>
  <path d="{shell}" fill="url(#sheen)"/>
</g>
<g fill="none" stroke-linecap="round" stroke-linejoin="round">
  <g stroke="#ff9f1c" stroke-opacity="0.9" filter="url(#soft)" transform="translate(0 1)">{cracks}</g>
  <g stroke="#d9992e">{cracks}</g>
  <g stroke="#fff1c2" stroke-opacity="0.95">{thin}</g>
</g>
<ellipse cx="68" cy="70" rx="20" ry="32" fill="#ffffff" opacity="0.55" filter="url(#soft)" transform="rotate(-18 68 70)"/>
<path d="{shell}" fill="none" stroke="#fbf7f0" stroke-opacity="0.7" stroke-width="2"/>"""
    defs = NACRE_DEFS + f'\n  <clipPath id="inside"><path d="{shell}"/></clipPath>'
    return _svg(body, defs)


def hatching_shell():
    """A pearly shell broken open at its rim, a small gold dragon hatching from it."""
    shell = smooth_path(egg_points(100, 152, 180, 196, swell=0.12, count=64))
    edge = "6,150 22,134 36,148 54,126 70,146 88,124 104,144 122,120 138,144 156,126 172,146 194,134"
    rim = f"M{edge.replace(' ', ' L')} L206 264 L-6 264 Z".replace(",", " ")
    body = f"""<g filter="url(#glow)">
  <path d="M90 104 C70 80 46 54 18 30 Q32 52 28 66 Q44 64 46 82 Q60 80 64 98 Q78 98 84 120 Z" fill="url(#gold)" opacity="0.88"/>
  <path d="M110 104 C130 80 154 54 182 30 Q168 52 172 66 Q156 64 154 82 Q140 80 136 98 Q122 98 116 120 Z" fill="url(#gold)" opacity="0.88"/>
  <path d="M80 178 C72 134 80 102 94 82 C90 66 96 52 110 46 C122 41 136 46 150 54 L160 62 C152 64 146 66 142 70 L150 72 C140 76 130 74 124 72 C118 80 114 94 116 114 C118 138 124 156 122 178 Z" fill="url(#gold)"/>
  <path d="M104 50 C94 40 84 36 72 36 C82 42 90 50 96 58 Z M114 46 C108 34 100 26 90 22 C96 32 100 42 102 52 Z" fill="url(#gold)"/>
</g>
<path d="M122 53 L132 51 L127 56 Z" fill="#2a1c06"/>
<path d="M92 98 C99 94 108 94 113 98 M90 112 C98 108 108 108 114 112 M90 126 C98 122 108 122 115 126" fill="none" stroke="#a8792e" stroke-width="2.6" stroke-linecap="round"/>
<g clip-path="url(#lower)">
  <path d="{shell}" fill="url(#nacre)"/>
  <path d="{shell}" fill="url(#sheen)"/>
  <polyline points="{edge}" fill="none" stroke="#8f8cb8" stroke-opacity="0.55" stroke-width="9" stroke-linejoin="round"/>
  <polyline points="{edge}" fill="none" stroke="url(#gold)" stroke-width="3.5" stroke-linejoin="round" filter="url(#glow)"/>
  <ellipse cx="54" cy="200" rx="14" ry="28" fill="#ffffff" opacity="0.5" filter="url(#soft)" transform="rotate(-14 54 200)"/>
</g>
<path d="M152 14 L166 6 L172 22 L158 28 Z" fill="url(#nacre)"/>
<path d="M28 22 L40 14 L44 28 Z" fill="url(#nacre)" opacity="0.85"/>"""
    defs = NACRE_DEFS + f'\n  <clipPath id="lower"><path d="{rim}"/></clipPath>'
    return _svg(body, defs)
