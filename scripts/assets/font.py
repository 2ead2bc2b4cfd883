"""Inter for the page: the Latin characters only, the weight axis whole, as WOFF2; and its licence."""

from fontTools import subset
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

SOURCE = "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf"
COPYRIGHT_FILE = "/usr/share/doc/fonts-inter-variable/copyright"
FRENCH_LINE = "Police réduite aux caractères latins pour le site (fichier inter-latin.woff2)."

# Basic Latin, Latin-1, the French ligatures and the punctuation the page writes (’ … · — and the
# narrow no-break space of French numbers), as web fonts cut their "latin" range.
LATIN = (
    "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,"
    "U+2000-206F,U+2074,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD"
)


def make_woff2(target):
    # the source's own timestamp, so that the output is the same on every run
    font = TTFont(SOURCE, recalcTimestamp=False)
    axes = {axis.axisTag: axis for axis in font["fvar"].axes}
    if "wght" not in axes:
        raise SystemExit(f"{SOURCE} has no weight axis")
    pinned = {tag: axis.defaultValue for tag, axis in axes.items() if tag != "wght"}
    if pinned:
        font = instancer.instantiateVariableFont(font, pinned)
    options = subset.Options()
    options.flavor = "woff2"
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.unicodes = subset.parse_unicodes(LATIN)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=options.unicodes)
    subsetter.subset(font)
    subset.save_font(font, target, options)


def _ofl_text():
    """The OFL 1.1 text of the package's copyright file (a Debian copyright stanza, indented)."""
    lines = open(COPYRIGHT_FILE, encoding="utf-8").read().splitlines()
    start = lines.index("License: OFL-1.1") + 1
    body = []
    for line in lines[start:]:
        if not line.startswith(" "):
            break
        body.append("" if line.strip() == "." else line[1:])
    if not body or body[0] != "PREAMBLE":
        raise SystemExit(f"{COPYRIGHT_FILE}: no OFL-1.1 text found")
    return "\n".join(body)


def make_licence(target):
    names = TTFont(SOURCE)["name"]
    copyright_line = str(names.getDebugName(0))
    licence_line = str(names.getDebugName(13))
    text = (
        f"{copyright_line}\n\n{FRENCH_LINE}\n\n{licence_line}\n\n"
        "-----------------------------------------------------------\n"
        "SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007\n"
        "-----------------------------------------------------------\n\n"
        f"{_ofl_text()}\n"
    )
    with open(target, "w", encoding="utf-8") as out:
        out.write(text)
