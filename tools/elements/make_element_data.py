#!/usr/bin/env python3
"""Builds the element rows of the string library and the compiled element
properties table from the Blue Obelisk element data.

Source: Debian package `bodr` (Blue Obelisk Data Repository, MIT licence),
file /usr/share/bodr/elements.xml; the rows committed were made from bodr 10-2.

Writes:
  lexory/strings/02-elements.txt      element rows 16-119 (one per element 0-103)
  core/element_properties_data.cpp    the physical data of the properties dialog

Run from the repository root:  python3 tools/elements/make_element_data.py [ROOT]
(ROOT, by default the repository, is the folder the three files are written
under; the tests write them elsewhere and compare.) Only the Python standard
library is used; exits with 77 when bodr's data file is missing.

What the package gives and what is our own choice:
  * names, symbols, standard atomic weights, van der Waals radii (the display
    radius), covalent radii (the bond radius), colours, Pauling
    electronegativity, first ionization energy (eV, equal to the potential in
    V), melting and boiling points (K, shown in degrees C) and the electron
    configuration come from bodr.
  * bodr has no covalent radius for Ce-Yb, Po, At and Fr-Lr: those rows take
    the radius of the nearest lighter element of the same kind that has one
    (lanthanum for the lanthanides, bismuth for Po and At, radon's for the
    seventh period). Missing van der Waals radii take 2.0.
  * The valences are ours, by periodic group: maximum valence is the valence
    the builder fills with hydrogens (H 1, B 3, C 4, N 3, O 2, halogens 1,
    alkali 1, alkaline earths 2, noble gases 0), 6 for the transition metals
    and the f-block; the normal valence equals it for the main groups, 2 for
    the transition metals and 3 for the f-block; valence electrons are the
    s and p electrons of the main groups, s and d of the transition metals,
    and 3 for the f-block.
  * Colours: the colour index keeps only whether each of red, green and blue
    reaches 128, so bodr's grey carbon would fall on white and read as
    hydrogen; carbon is written cyan. The lone pair (row 0) is violet.
  * No installed package gives the second and third ionization potentials,
    the atomic (Slater) radius, the density, the specific heat or the heats
    of vaporization and fusion: they are marked absent ("n/a" in the dialog),
    except in the hydrogen, nitrogen and cobalt rows, whose values (and whose
    weights and configurations) are the workbench's own reference rows.
"""

import os
import sys
import xml.etree.ElementTree as ET

BODR = "/usr/share/bodr/elements.xml"
NS = {"c": "http://www.xml-cml.org/schema"}
FIRST_STRING = 16
ROWS = 104

# The workbench's reference rows of the properties dialog, by atomic number:
# weight (decimals), configuration, melting, boiling, radius, electronegativity,
# ionization 1-3, density, specific heat, heat of vaporization, heat of fusion.
REFERENCE_ROWS = {
    1: ("1.00794", "1s1", -259.34, -252.87, 0.25, 2.2, 13.598, None, None, 0.0001, 14.304, 0.4494, 0.0587),
    7: ("14.00674", "1s2 2s2 2p3", -210.0, -195.79, 0.65, 3.04, 14.534, 29.601, 47.449, 0.0013, 1.04,
        2.785, 0.355),
    27: ("58.9332", "[Ar] 4s2 3d7", 1495.0, 2927.0, 1.35, 1.88, 7.881, 17.083, 33.5, 8.86, 0.42, None, 16.2),
}


def read_bodr():
    elements = {}
    root = ET.parse(BODR).getroot()
    for atom in root.findall("c:atom", NS):
        fields = {}
        for e in atom:
            ref = e.get("dictRef")
            if ref is None:
                continue
            fields[ref.split(":")[1]] = e.get("value") if e.get("value") is not None else (e.text or "").strip()
        z = int(fields["atomicNumber"])
        if z < ROWS:
            elements[z] = fields
    return elements


def group_of(z):
    """IUPAC group 1-18, or 'f' for the lanthanides and actinides."""
    if 57 <= z <= 71 or 89 <= z <= 103:
        return "f"
    starts = [(1, 1), (2, 2), (3, 3), (11, 11), (19, 19), (37, 37), (55, 55), (87, 87)]
    if z == 1:
        return 1
    if z == 2:
        return 18
    period_start = max(s for s, _ in starts if s <= z)
    offset = z - period_start
    if period_start in (3, 11):  # short periods: groups 1, 2, then 13-18
        return offset + 1 if offset < 2 else offset + 11
    if period_start in (55, 87):  # the f-block sits after group 2
        return offset + 1 if offset < 2 else offset - 14 + 1
    return offset + 1


MAIN_VALENCE = {1: 1, 2: 2, 13: 3, 14: 4, 15: 3, 16: 2, 17: 1, 18: 0}


def valences(z):
    """(maximum valence, normal valence, valence electrons)."""
    if z == 0:
        return 1, 1, 0
    g = group_of(z)
    if g == "f":
        return 6, 3, 3
    if 3 <= g <= 12:
        return 6, 2, g
    v = MAIN_VALENCE[g]
    electrons = g if g <= 2 else g - 10
    if z == 2:
        electrons = 2
    return v, v, electrons


def to_byte(x):
    return max(0, min(255, int(float(x) * 255 + 0.5)))


def covalent_radius(z, elements):
    value = elements[z].get("radiusCovalent")
    if value:
        return float(value)
    if 58 <= z <= 70:
        return covalent_radius(57, elements)
    if z in (84, 85):
        return covalent_radius(83, elements)
    if z >= 87:
        return covalent_radius(86, elements)
    raise SystemExit("no covalent radius rule for element %d" % z)


def element_row(z, elements):
    e = elements[z]
    maxv, normal, electrons = valences(z)
    if z == 0:
        symbol, name, mass, radius, bond = "Lp", "Lone Pair", 0.0, 1.0, 0.3
        rgb = (255, 0, 255)
    else:
        symbol, name = e["symbol"], e["name"]
        mass = float(e["mass"])
        radius = float(e.get("radiusVDW") or 0) or 2.0
        bond = covalent_radius(z, elements)
        rgb = tuple(to_byte(c) for c in e["elementColor"].split())
        if z == 6:
            rgb = (0, 255, 255)
    if len(symbol) > 2 or len(name) > 18 or ";" in name:
        raise SystemExit("element %d does not fit its row" % z)
    return "%d 0 %d %d %d %s %s %s %d %d %s %s;" % (
        maxv, rgb[0], rgb[1], rgb[2], repr(mass), repr(radius), repr(bond), normal, electrons, symbol, name)


def configuration(text):
    parts = text.split()
    if parts and parts[0] in ("He", "Ne", "Ar", "Kr", "Xe", "Rn"):
        parts[0] = "[%s]" % parts[0]
    return " ".join(parts)


def decimals(text):
    return len(text.split(".")[1]) if "." in text else 0


def kelvin_to_celsius(text):
    return round(float(text) - 273.15, 2) if text else None


def number(text):
    if text is None or text == "":
        return None
    value = float(text)
    return value


def data_row(z, elements):
    e = elements[z]
    weight = e["mass"]
    row = {
        "name": e["name"],
        "symbol": e["symbol"],
        "number": z,
        "weight": weight,
        "decimals": decimals(weight),
        "configuration": configuration(e.get("electronicConfiguration", "")),
        "values": [
            kelvin_to_celsius(e.get("meltingpoint")),
            kelvin_to_celsius(e.get("boilingpoint")),
            None,  # atomic radius
            number(e.get("electronegativityPauling")),
            number(e.get("ionization")) if number(e.get("ionization")) else None,
            None,
            None,
            None,  # density
            None,  # specific heat
            None,  # heat of vaporization
            None,  # heat of fusion
        ],
    }
    if z in REFERENCE_ROWS:
        ref = REFERENCE_ROWS[z]
        row["weight"] = ref[0]
        row["decimals"] = decimals(ref[0])
        row["configuration"] = ref[1]
        row["values"] = list(ref[2:])
    return row


def c_value(v):
    return "{0.0, false}" if v is None else "{%s, true}" % repr(float(v))


def write_strings(path, elements):
    lines = [
        "# Element rows, one per atomic number 0-103 (0 is the lone pair), scanned as",
        "# \"max-valence colour-bank red green blue mass radius bond-radius normal-valence",
        "# valence-electrons symbol name;\". Generated by tools/elements/make_element_data.py",
        "# from the Blue Obelisk element data (Debian bodr 10-2); edit the script, not this file.",
    ]
    for z in range(ROWS):
        lines.append("%d\t%s" % (FIRST_STRING + z, element_row(z, elements)))
    lines += [
        "# Messages of the element table.",
        "15520\tkErrDefaultElementRange\tThe default element in \"%s\" is %d; it must be an element number "
        "from %d to %d.",
        "",
        "# ---- The element table " + "-" * 65,
        "24700\tdefault-element",
        "26748\tThe element (0 to 103) that new atoms drawn by the user take.",
    ]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def write_signatures(path):
    with open(path, "w") as f:
        f.write("15520\ts d d d\n")


def write_data(path, elements):
    out = [
        "// Physical data of the elements for the properties dialog, row = element - 1.",
        "// Generated by tools/elements/make_element_data.py from the Blue Obelisk",
        "// element data (Debian bodr 10-2); edit the script, not this file.",
        '#include "core/element_table.h"',
        "",
        "namespace core {",
        "",
        "const ElementDataRecord ElementDataTable[kElementCount] = {",
    ]
    for z in range(1, ROWS):
        r = data_row(z, elements)
        out.append('    {"%s", "%s", %d, %s, %d, "%s",' % (
            r["name"], r["symbol"], r["number"], r["weight"], r["decimals"], r["configuration"]))
        out.append("     {%s}}," % ", ".join(c_value(v) for v in r["values"]))
    out.append('    {"", "", 0, 0.0, 0, "", {}},  // no element 104')
    out += ["};", "", "}  // namespace core"]
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    if len(sys.argv) > 1:
        root = sys.argv[1]
        for folder in ("lexory/strings", "lexory/signatures", "core"):
            os.makedirs(os.path.join(root, folder), exist_ok=True)
    if not os.path.exists(BODR):
        print("bodr's element data (%s, Debian package bodr) is missing" % BODR)
        sys.exit(77)
    elements = read_bodr()
    if sorted(elements) != list(range(ROWS)):
        sys.exit("the element data lacks rows")
    write_strings(os.path.join(root, "lexory/strings/02-elements.txt"), elements)
    write_signatures(os.path.join(root, "lexory/signatures/02-elements.txt"))
    write_data(os.path.join(root, "core/element_properties_data.cpp"), elements)


if __name__ == "__main__":
    main()
