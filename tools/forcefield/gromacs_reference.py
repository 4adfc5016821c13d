#!/usr/bin/env python3
"""The GROMACS energies the AMBER, CHARMM and OPLS sets are checked against.

For each system (capped alanine, ACE-ALA-NME, and chain A of the HIV protease
entry 1hpv of pymol-data) and each GROMACS port (amber94.ff, charmm27.ff,
oplsaa.ff of gromacs-data, LGPL-2.1), GROMACS builds its own topology
(`pdb2gmx -ignh`, hydrogens placed by the port, charged ends, histidines
protonated as pdb2gmx chooses), the structure is centred in a box three times
the cut-off that holds every pair, and `mdrun -rerun` computes each term of
that one frame in double precision (vacuum, no cut-off: the cut-off exceeds
the molecule, the potential is neither shifted nor switched).

Written for each (system, port):
- <system>_<port>.pdb: the coordinates GROMACS computed on (to 0.001 nm), with
  the residue and atom names of PDB files, for the workbench to read;
- one line per term in gromacs_terms.txt: system, port, term, kcal/mol, where
  the terms are the workbench's: stretch (Bond), bend (Angle, and the bends
  of CHARMM's U-B term), urey-bradley (the 1-3 stretches of U-B), proper (Proper Dih. + Ryckaert-Bell.), improper
  (Improper Dih. + Per. Imp. Dih.), cmap (CMAP Dih.), vdw (LJ (SR) + LJ-14),
  electrostatic (Coulomb (SR) + Coulomb-14).

GROMACS's packaged mdrun stops on processors without the rdtscp instruction;
there it runs under user-mode emulation (qemu-x86_64 -cpu max), which takes a
few minutes for the protein.

Usage: gromacs_reference.py OUTPUT_FOLDER [SYSTEM ...]
(systems: ace_ala_nme, 1hpv_a; all by default). tests/engine/mm_oracle_test.cpp
reads the files the repository holds (tests/data/mm/); its live comparison
runs the small system through this tool again.
"""

import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

KCAL = 4.184
ENTRY = "/usr/share/pymol/data/tut/1hpv.pdb"
PORTS = ("amber94", "charmm27", "oplsaa")

# The C-terminal cap as each port names its residue.
CAP_NAMES = {"amber94": "NME", "charmm27": "CT3", "oplsaa": "NAC"}

# Heavy atoms of ACE-ALA-NME in an extended chain (Å), built from standard
# bond lengths and angles (phi = -150, psi = 150, trans peptides).
def capped_alanine(cap):
    def place(a, b, c, bond, angle, torsion):
        # The point d with |cd| = bond, angle bcd and torsion abcd (degrees).
        ang, tor = math.radians(angle), math.radians(torsion)
        bc = [c[i] - b[i] for i in range(3)]
        n = math.sqrt(sum(x * x for x in bc))
        bc = [x / n for x in bc]
        ab = [b[i] - a[i] for i in range(3)]
        nrm = [ab[1] * bc[2] - ab[2] * bc[1], ab[2] * bc[0] - ab[0] * bc[2], ab[0] * bc[1] - ab[1] * bc[0]]
        n = math.sqrt(sum(x * x for x in nrm))
        nrm = [x / n for x in nrm]
        m = [nrm[1] * bc[2] - nrm[2] * bc[1], nrm[2] * bc[0] - nrm[0] * bc[2], nrm[0] * bc[1] - nrm[1] * bc[0]]
        d2 = [-bond * math.cos(ang), bond * math.sin(ang) * math.cos(tor), bond * math.sin(ang) * math.sin(tor)]
        return [c[i] + d2[0] * bc[i] + d2[1] * m[i] + d2[2] * nrm[i] for i in range(3)]

    ch3 = [0.0, 0.0, 0.0]
    c0 = [1.52, 0.0, 0.0]
    o0 = place([0, 1, 0], ch3, c0, 1.23, 121.0, 0.0)
    n1 = place(o0, ch3, c0, 1.33, 116.0, 180.0)
    ca = place(ch3, c0, n1, 1.46, 122.0, 180.0)
    c1 = place(c0, n1, ca, 1.52, 111.0, -150.0)
    cb = place(c0, n1, ca, 1.53, 110.0, 90.0)
    o1 = place(n1, ca, c1, 1.23, 121.0, -30.0)
    n2 = place(n1, ca, c1, 1.33, 116.0, 150.0)
    c2 = place(ca, c1, n2, 1.46, 122.0, 180.0)
    atoms = [("CH3", "ACE", 1, ch3), ("C", "ACE", 1, c0), ("O", "ACE", 1, o0), ("N", "ALA", 2, n1),
             ("CA", "ALA", 2, ca), ("CB", "ALA", 2, cb), ("C", "ALA", 2, c1), ("O", "ALA", 2, o1),
             ("N", cap, 3, n2), ("CH3", cap, 3, c2)]
    return pdb_lines(atoms)


def pdb_lines(atoms):
    lines = []
    for k, (name, res, seq, xyz) in enumerate(atoms, start=1):
        shown = name if len(name) == 4 else " " + name
        lines.append("ATOM  %5d %-4s %3s A%4d    %8.3f%8.3f%8.3f  1.00  0.00          %2s" %
                     (k, shown, res, seq, xyz[0], xyz[1], xyz[2], name[0]))
    return "\n".join(lines) + "\nEND\n"


def entry_chain_a():
    """The protein atoms of chain A of the entry (its first alternative place)."""
    out = []
    with open(ENTRY) as f:
        for line in f:
            if line.startswith("ATOM") and line[21] == "A" and line[16] in " A":
                out.append(line[:16] + " " + line[17:])
    return "".join(out) + "END\n"


SYSTEMS = {"ace_ala_nme": lambda port: capped_alanine(CAP_NAMES[port]), "1hpv_a": lambda port: entry_chain_a()}

# Residue names of the ports' forms as PDB files (and the workbench's
# templates) name them.
RESIDUES = {"HID": "HID", "HIE": "HIS", "HIP": "HIP", "HISD": "HID", "HISE": "HIS", "HISH": "HIP", "HSD": "HID",
            "HSE": "HIS", "HSP": "HIP", "LYP": "LYS", "LYN": "LYS", "LYSH": "LYS", "LSN": "LYS", "CYN": "CYS",
            "CYSH": "CYS", "CYS2": "CYX", "ASPH": "ASP", "ASPP": "ASP", "GLUH": "GLU", "GLUP": "GLU",
            "CT3": "NME", "NAC": "NME", "NME": "NME"}
# Atom names: the C-terminal oxygens and isoleucine's delta carbon.
ATOMS = {"OC1": "O", "OC2": "OXT", "OT1": "O", "OT2": "OXT", "O1": "O", "O2": "OXT"}


def which(program):
    return shutil.which(program)


def run(command, folder, stdin=None):
    result = subprocess.run(command, cwd=folder, input=stdin, capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def mdrun(gmx, folder):
    command = [gmx, "mdrun", "-nt", "1", "-s", "rerun.tpr", "-rerun", "box.gro", "-e", "rerun.edr", "-g",
               "mdrun.log"]
    code, text = run(command, folder)
    if code != 0 and "rdtscp" in text:
        qemu = which("qemu-x86_64")
        if qemu is None:
            raise SystemExit("GROMACS needs rdtscp here, and qemu-x86_64 is not installed")
        code, text = run([qemu, "-cpu", "max"] + command, folder)
    if code != 0:
        raise SystemExit("mdrun failed:\n" + text)


def read_gro(path):
    with open(path) as f:
        lines = f.read().splitlines()
    n = int(lines[1])
    atoms = []
    for line in lines[2:2 + n]:
        atoms.append((int(line[0:5]), line[5:10].strip(), line[10:15].strip(),
                      [float(line[20:28]) * 10, float(line[28:36]) * 10, float(line[36:44]) * 10]))
    return atoms


def pdb_of_gro(atoms):
    out = []
    for seq, res, name, xyz in atoms:
        res_pdb = RESIDUES.get(res, res)
        name_pdb = ATOMS.get(name, name) if name in ("OC1", "OC2", "OT1", "OT2") or (
            name in ("O1", "O2") and res_pdb != "HOH") else name
        if res_pdb == "ILE" and name == "CD":
            name_pdb = "CD1"
        out.append((name_pdb, res_pdb, seq, xyz))
    return pdb_lines(out)


TERMS = {
    "stretch": ["Bond"],
    "bend": ["Angle"],
    "urey-bradley": ["U-B"],
    "proper": ["Proper-Dih.", "Ryckaert-Bell."],
    "improper": ["Improper-Dih.", "Per.-Imp.-Dih."],
    "cmap": ["CMAP-Dih."],
    "vdw": ["LJ-(SR)", "LJ-14"],
    "electrostatic": ["Coulomb-(SR)", "Coulomb-14"],
}


def energies(gmx, folder):
    names = sorted({n for ns in TERMS.values() for n in ns})
    # gmx energy takes the names it knows and says which it does not.
    code, text = run([gmx, "energy", "-dp", "-f", "rerun.edr", "-o", "energy.xvg"], folder,
                     stdin="\n".join(names) + "\n\n")
    if code != 0:
        raise SystemExit("gmx energy failed:\n" + text)
    legends, values = [], []
    with open(os.path.join(folder, "energy.xvg")) as f:
        for line in f:
            if line.startswith("@ s") and " legend " in line:
                legends.append(line.split('"')[1].replace(" ", "-"))
            elif line.strip() and line[0] not in "#@" and not values:
                values = [float(x) for x in line.split()[1:]]
    found = dict(zip(legends, values))
    return {term: sum(found.get(n, 0.0) for n in ns) / KCAL for term, ns in TERMS.items()}


def urey_bradley_part(folder, port):
    """The Urey-Bradley share of GROMACS's U-B term (kcal/mol): GROMACS
    reports CHARMM's bends and their 1-3 stretches as one term, and a set
    without Urey-Bradley terms (bio85) compares its bends with the rest.
    Computed from the topology's angles, the port's angle types and the
    coordinates GROMACS computed on: the 1-3 term 1/2 kub (r13 - ub0)^2."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import make_forcefield_data as ffdata
    src = ffdata.Source(os.path.join("/usr/share/gromacs/top", port + ".ff"))
    ub = {}
    for i, j, k, func, v in src.angles:
        if func == 5:
            ub[(i, j, k)] = ub[(k, j, i)] = (v[2], v[3])
    atoms = read_gro(os.path.join(folder, "box.gro"))
    types, angles, part = {}, [], None
    with open(os.path.join(folder, "topol.top")) as f:
        for raw in f:
            line = raw.split(";", 1)[0].strip()
            m = re.match(r"\[\s*(\S+)\s*\]", line)
            if m:
                part = m.group(1)
                continue
            fields = line.split()
            if not fields or line.startswith("#"):
                continue
            if part == "atoms" and len(fields) >= 2:
                types[int(fields[0])] = fields[1]
            elif part == "angles" and len(fields) >= 4 and fields[3] == "5":
                angles.append((int(fields[0]), int(fields[1]), int(fields[2])))
    total = 0.0
    for i, j, k in angles:
        r0, kub = ub.get((types[i], types[j], types[k]), (0.0, 0.0))
        a, c = atoms[i - 1][3], atoms[k - 1][3]
        r = math.sqrt(sum((a[x] - c[x]) ** 2 for x in range(3))) / 10
        total += 0.5 * kub * (r - r0) ** 2
    return total / KCAL


def reference(system, port, out, gmx):
    folder = tempfile.mkdtemp(prefix="quelmar-gmx-")
    try:
        with open(os.path.join(folder, "in.pdb"), "w") as f:
            f.write(SYSTEMS[system](port))
        command = [gmx, "pdb2gmx", "-f", "in.pdb", "-o", "conf.gro", "-p", "topol.top", "-ff", port,
                   "-water", "none", "-ignh"]
        answers = None
        if system == "ace_ala_nme":
            # The caps end the chain: no terminal patch at either end. The
            # choices are numbered by port; a first run lists them.
            command.append("-ter")
            code, text = run(command, folder, stdin="0\n0\n")
            answers = ""
            for which_end in ("start", "end"):
                if "Select %s terminus" % which_end not in text:
                    continue  # a port that knows the caps asks nothing
                m = re.search(r"Select %s terminus type for \S+\n((?: *\d+: [^\n]*\n)+)" % which_end, text)
                if m is None:
                    raise SystemExit("pdb2gmx offered no %s terminus:\n%s" % (which_end, text))
                choice = [l.split(":")[0].strip() for l in m.group(1).splitlines() if l.split(":", 1)[1].strip() == "None"]
                answers += choice[0] + "\n"
        code, text = run(command, folder, stdin=answers)
        if code != 0:
            raise SystemExit("pdb2gmx failed for %s with %s:\n%s" % (system, port, text))
        atoms = read_gro(os.path.join(folder, "conf.gro"))
        lo = [min(a[3][k] for a in atoms) for k in range(3)]
        hi = [max(a[3][k] for a in atoms) for k in range(3)]
        size = math.sqrt(sum((hi[k] - lo[k]) ** 2 for k in range(3))) / 10
        cutoff = math.ceil(size) + 1
        box = 3 * cutoff
        code, text = run([gmx, "editconf", "-f", "conf.gro", "-o", "box.gro", "-box", str(box), str(box), str(box),
                          "-c"], folder)
        if code != 0:
            raise SystemExit("editconf failed:\n" + text)
        with open(os.path.join(folder, "rerun.mdp"), "w") as f:
            f.write("integrator = md\nnsteps = 0\ncutoff-scheme = Verlet\npbc = xyz\nnstlist = 1\n"
                    "verlet-buffer-tolerance = -1\nrlist = %d\nrcoulomb = %d\nrvdw = %d\n"
                    "coulombtype = Cut-off\ncoulomb-modifier = None\nepsilon-r = 1\nepsilon-rf = 1\n"
                    "vdwtype = Cut-off\nvdw-modifier = None\nDispCorr = no\nconstraints = none\n"
                    "nstcalcenergy = 1\nnstenergy = 1\n" % (cutoff, cutoff, cutoff))
        code, text = run([gmx, "grompp", "-f", "rerun.mdp", "-c", "box.gro", "-p", "topol.top", "-o", "rerun.tpr",
                          "-maxwarn", "5"], folder)
        if code != 0:
            raise SystemExit("grompp failed:\n" + text)
        mdrun(gmx, folder)
        terms = energies(gmx, folder)
        if terms["urey-bradley"] != 0:
            part = urey_bradley_part(folder, port)
            terms["bend"] += terms["urey-bradley"] - part
            terms["urey-bradley"] = part
        with open(os.path.join(out, "%s_%s.pdb" % (system, port)), "w") as f:
            f.write(pdb_of_gro(read_gro(os.path.join(folder, "box.gro"))))
        return terms
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    out = sys.argv[1]
    systems = sys.argv[2:] or list(SYSTEMS)
    gmx = which("gmx_d")
    if gmx is None:
        print("GROMACS in double precision (gmx_d) is not installed", file=sys.stderr)
        return 3
    os.makedirs(out, exist_ok=True)
    lines = []
    for system in systems:
        for port in PORTS:
            terms = reference(system, port, out, gmx)
            for term, value in terms.items():
                lines.append("%s %s %s %.6f" % (system, port, term, value))
    path = os.path.join(out, "gromacs_terms.txt")
    kept = []
    if os.path.exists(path):
        with open(path) as f:
            kept = [l.rstrip("\n") for l in f if l.split()[:1] and l.split()[0] not in systems and not l.startswith("#")]
    with open(path, "w") as f:
        f.write("# system port term kcal/mol, made by tools/forcefield/gromacs_reference.py (GROMACS %s)\n" %
                gromacs_version(gmx))
        f.write("\n".join(kept + lines) + "\n")
    return 0


def gromacs_version(gmx):
    code, text = run([gmx, "--version"], ".")
    m = re.search(r"GROMACS version:\s*(\S+)", text)
    return m.group(1) if m else "unknown"


if __name__ == "__main__":
    sys.exit(main())
