#!/usr/bin/python3
# The ab initio and density-functional worker of the computation server.
#
# The server starts one worker per run (an argument vector, never a shell) and
# speaks to it over its standard input and output: every message is a 32-bit
# little-endian length followed by that many bytes. A request is a JSON
# object; a reply is a list of named fields, each
#
#   kind (1 byte: 'd' doubles, 'i' int32, 's' text), name length (uint16),
#   name, element count (uint32), the elements (little-endian)
#
# A reply with the field "error" reports why the request failed; the worker
# then waits for the next request. The worker keeps psi4 loaded between
# requests, so an optimisation pays the start-up once.
#
# Units on the wire: positions in angstrom, energies in hartree, gradients
# in hartree/bohr, dipoles in debye, orbital energies in hartree; the server
# converts.
import json
import os
import shutil
import struct
import sys


def _protocol_streams():
    # The replies get a descriptor of their own; whatever else writes to the
    # standard output (psi4's libraries) goes to the standard error instead.
    out = os.fdopen(os.dup(1), "wb", buffering=0)
    os.dup2(2, 1)
    return sys.stdin.buffer, out


IN, OUT = _protocol_streams()


def read_request():
    head = IN.read(4)
    if len(head) < 4:
        return None
    (length,) = struct.unpack("<I", head)
    if length > 256 * 1024 * 1024:
        return None
    body = b""
    while len(body) < length:
        piece = IN.read(length - len(body))
        if not piece:
            return None
        body += piece
    return json.loads(body.decode("utf-8"))


def send_reply(fields):
    parts = []
    for name, value in fields:
        key = name.encode("utf-8")
        if isinstance(value, str):
            data = value.encode("utf-8")
            parts.append(struct.pack("<cH", b"s", len(key)) + key + struct.pack("<I", len(data)) + data)
            continue
        kind, values = value
        values = [float(v) for v in values] if kind == "d" else [int(v) for v in values]
        fmt = "<%d%s" % (len(values), "d" if kind == "d" else "i")
        parts.append(struct.pack("<cH", kind.encode(), len(key)) + key + struct.pack("<I", len(values)) +
                     struct.pack(fmt, *values))
    payload = b"".join(parts)
    OUT.write(struct.pack("<I", len(payload)) + payload)


def import_psi4():
    try:
        import psi4  # noqa: F401
    except ImportError:
        # The Debian program keeps its module beside its libraries: find it
        # from the launcher's place.
        launcher = shutil.which("psi4")
        if launcher is None:
            raise
        prefix = os.path.normpath(os.path.join(os.path.dirname(os.path.realpath(launcher)), ".."))
        for sub in ("lib/x86_64-linux-gnu", "lib/aarch64-linux-gnu", "lib", "lib64"):
            candidate = os.path.join(prefix, sub)
            if os.path.isdir(os.path.join(candidate, "psi4")):
                sys.path.insert(1, candidate)
                break
        import psi4  # noqa: F401
    import psi4
    return psi4


psi4 = None
np = None

SYMBOLS = ("X H He Li Be B C N O F Ne Na Mg Al Si P S Cl Ar K Ca Sc Ti V Cr Mn Fe Co Ni Cu Zn Ga Ge As Se Br Kr "
           "Rb Sr Y Zr Nb Mo Tc Ru Rh Pd Ag Cd In Sn Sb Te I Xe Cs Ba La Ce Pr Nd Pm Sm Eu Gd Tb Dy Ho Er Tm Yb "
           "Lu Hf Ta W Re Os Ir Pt Au Hg Tl Pb Bi Po At Rn Fr Ra Ac Th Pa U Np Pu Am Cm Bk Cf Es Fm Md No Lr Rf "
           "Db Sg Bh Hs Mt Ds Rg").split()
DEBYE_PER_AU = 2.541746473
AM_LETTERS = "SPDFGH"


class Refusal(Exception):
    pass


def check_electrons(req):
    electrons = sum(a["Z"] for a in req["atoms"] if not a.get("ghost")) - req["charge"]
    m = req["multiplicity"]
    if electrons < 0 or m < 1 or m - 1 > electrons or (electrons + m - 1) % 2 != 0:
        raise Refusal("a charge of %d and multiplicity %d are impossible with %d electrons" %
                      (req["charge"], m, electrons + req["charge"]))


def build_molecule(req):
    check_electrons(req)
    lines = ["%d %d" % (req["charge"], req["multiplicity"])]
    for i, atom in enumerate(req["atoms"]):
        z = atom["Z"]
        if z < 1 or z >= len(SYMBOLS):
            raise Refusal("atom %d has no element psi4 knows (atomic number %d)" % (i + 1, z))
        label = "%s%d" % (SYMBOLS[z], i + 1)
        if atom.get("ghost"):
            label = "@" + label
        x, y, zc = atom["xyz"]
        lines.append("%s %.12f %.12f %.12f" % (label, x, y, zc))
    lines += ["units angstrom", "symmetry c1", "no_reorient", "no_com"]
    mol = psi4.core.Molecule.from_string("\n".join(lines))
    mol.update_geometry()
    return mol


def basis_block(req):
    # One set per atom: the shells as the server sent them, already split
    # into single angular momenta, their exponents scaled.
    out = []
    for i, atom in enumerate(req["atoms"]):
        out.append("assign %s%d qla%d" % (SYMBOLS[atom["Z"]], i + 1, i + 1))
    for i, atom in enumerate(req["atoms"]):
        out += ["[qla%d]" % (i + 1), "spherical" if req["puream"] else "cartesian", "****",
                "%s 0" % SYMBOLS[atom["Z"]]]
        for shell in atom["shells"]:
            out.append("%s %d 1.00" % (AM_LETTERS[shell["l"]], len(shell["exponents"])))
            for e, c in zip(shell["exponents"], shell["coefficients"]):
                out.append("%.16e %.16e" % (e, c))
        out.append("****")
    return "\n".join(out)


def functional(req):
    # The server names what to compute from its table of functionals
    # (protocol/catalogue.cpp): psi4's name of a whole functional, or the
    # LibXC names of the exchange part and of the correlation part (empty:
    # none). Exchange alone still names its (empty) correlation part: psi4
    # takes a functional only with both.
    x = req.get("exchange")
    if x is None:
        return None
    if req.get("functional"):
        return req["functional"]
    if not req.get("x_functional"):
        raise Refusal("the functional %s with %s is not offered" % (x, req.get("correlation")))
    c_part = req.get("c_functional")
    return {"name": "QL_%s_%s" % (x, req.get("correlation")), "x_functionals": {req["x_functional"]: {}},
            "c_functionals": {c_part: {}} if c_part else {}}


def set_options(req):
    psi4.core.clean_options()
    scf = req["scf"]
    dft = req.get("exchange") is not None
    unrestricted = req["unrestricted"]
    if dft:
        reference = "uks" if unrestricted else "rks"
    elif unrestricted:
        reference = "uhf"
    else:
        reference = "rhf" if req["multiplicity"] == 1 else "rohf"
    options = {
        "reference": reference,
        "puream": bool(req["puream"]),
        # Exact integrals either way: stored (the conventional form) or
        # computed afresh in each iteration (direct) give the same energy,
        # and psi4's direct form, which first converges with fitted
        # integrals and then finishes with the exact ones, is several times
        # faster than its stored form here, so both computations take it;
        # psi4's analytic second derivatives take stored integrals.
        "scf_type": "pk" if req.get("want") == "hessian" else "direct",
        "e_convergence": scf["energy_convergence"],
        "d_convergence": scf["density_convergence"],
        "maxiter": scf["iterations"],
        "fail_on_maxiter": True,
        "guess": scf["guess"],
        "diis": bool(scf["diis"]),
        "ints_tolerance": scf["integral_cutoff"],
        "s_tolerance": 1e-10,
        "mp2_type": "conv",
        "freeze_core": bool(req.get("frozen_core")),
        "print": 1,
    }
    if scf.get("level_shift", 0) > 0:
        options["level_shift"] = scf["level_shift"]
    if scf.get("damping", 0) > 0:
        options["damping_percentage"] = scf["damping"]
    field = req.get("field")
    if field and any(abs(v) > 0 for v in field):
        options["perturb_h"] = True
        options["perturb_with"] = "dipole"
        options["perturb_dipole"] = list(field)
    psi4.set_options(options)
    return reference


def mulliken(wfn, mol, basis, mints):
    s = np.asarray(mints.ao_overlap())
    da = np.asarray(wfn.Da_subset("AO"))
    db = np.asarray(wfn.Db_subset("AO"))
    total = np.einsum("ij,ji->i", da + db, s)
    spin = np.einsum("ij,ji->i", da - db, s)
    natom = mol.natom()
    charges = [mol.Z(a) for a in range(natom)]
    spins = [0.0] * natom
    for mu in range(basis.nbf()):
        a = basis.function_to_center(mu)
        charges[a] -= total[mu]
        spins[a] += spin[mu]
    return charges, spins


def dipole(wfn, mol, mints):
    d = np.asarray(wfn.Da_subset("AO")) + np.asarray(wfn.Db_subset("AO"))
    out = []
    for k, m in enumerate(mints.ao_dipole()):
        nuclear = sum(mol.Z(a) * mol.xyz(a)[k] for a in range(mol.natom()))
        out.append((nuclear + np.sum(d * np.asarray(m))) * DEBYE_PER_AU)
    return out


def shells_of(basis):
    centers, ams = [], []
    for s in range(basis.nshell()):
        sh = basis.shell(s)
        centers.append(sh.ncenter)
        ams.append(sh.am)
    return centers, ams


def cis(wfn, mints, req):
    # Singly excited states of a closed-shell reference in the window of
    # the highest occupied and lowest virtual orbitals asked for.
    ci = req["cis"]
    nocc = wfn.doccpi()[0]
    c = np.asarray(wfn.Ca())
    eps = np.asarray(wfn.epsilon_a())
    nmo = c.shape[1]
    o0 = max(0, nocc - ci["occupied"]) if ci["occupied"] > 0 else 0
    v1 = min(nmo, nocc + ci["unoccupied"]) if ci["unoccupied"] > 0 else nmo
    occ = list(range(o0, nocc))
    vir = list(range(nocc, v1))
    if not occ or not vir:
        return []
    co = psi4.core.Matrix.from_array(c[:, occ])
    cv = psi4.core.Matrix.from_array(c[:, vir])
    ovov = np.asarray(mints.mo_eri(co, cv, co, cv))
    oovv = np.asarray(mints.mo_eri(co, co, cv, cv))
    no, nv = len(occ), len(vir)
    delta = (eps[vir][None, :] - eps[occ][:, None]).reshape(no * nv)
    exchange = np.einsum("iajb->iajb", ovov).reshape(no * nv, no * nv)
    coulomb = np.einsum("ijab->iajb", oovv).reshape(no * nv, no * nv)
    mu_mo = [c[:, occ].T @ np.asarray(m) @ c[:, vir] for m in mints.ao_dipole()]
    limit = ci.get("max_energy", 0.0)
    states = []
    for spin, a in ((0, np.diag(delta) + 2 * exchange - coulomb), (1, np.diag(delta) - coulomb)):
        w, x = np.linalg.eigh(a)
        for k in range(len(w)):
            if w[k] <= 0:
                continue
            if limit > 0 and w[k] > limit:
                continue
            if spin == 0:
                t = [np.sqrt(2.0) * np.sum(x[:, k].reshape(no, nv) * m) for m in mu_mo]
            else:
                t = [0.0, 0.0, 0.0]
            f = 2.0 / 3.0 * w[k] * sum(v * v for v in t)
            states.append((w[k], spin, f, t))
    states.sort(key=lambda s: s[0])
    return states


# What the last successful computation was of; the next one of the same
# system (another geometry of an optimisation, say) starts from its orbitals.
LAST_SYSTEM = [None]


def system_key(req):
    atoms = [(a["Z"], bool(a.get("ghost")), json.dumps(a["shells"], sort_keys=True)) for a in req["atoms"]]
    return json.dumps([atoms, req["charge"], req["multiplicity"], req["unrestricted"], req["puream"],
                       req.get("exchange"), req.get("correlation")])


def compute(req):
    psi4.core.clean()
    mol = build_molecule(req)
    psi4.core.set_active_molecule(mol)
    reference = set_options(req)
    key = system_key(req)
    if LAST_SYSTEM[0] == key:
        psi4.set_options({"guess": "read"})
    LAST_SYSTEM[0] = None
    psi4.basis_helper(basis_block(req), name="quelmar", key="BASIS")
    fun = functional(req)
    mp2 = bool(req.get("mp2")) and fun is None
    method = "mp2" if mp2 else "scf"
    kwargs = {"return_wfn": True, "molecule": mol}
    if fun is not None:
        kwargs["dft_functional"] = fun
    want = req.get("want", "energy")
    try:
        if want == "hessian":
            grad_or_none, wfn = psi4.hessian(method if not mp2 else "scf", **kwargs)
            hess = np.asarray(grad_or_none)
            grad = np.asarray(wfn.gradient()) if wfn.gradient() is not None else None
        elif want == "gradient":
            g, wfn = psi4.gradient(method, **kwargs)
            grad, hess = np.asarray(g), None
        else:
            _, wfn = psi4.energy(method, **kwargs)
            grad, hess = None, None
    except psi4.ConvergenceError as e:
        raise Refusal("the SCF did not converge in %d iterations" % req["scf"]["iterations"]) from e
    except psi4.ValidationError as e:
        raise Refusal(str(e).strip().splitlines()[-1] if str(e).strip() else "psi4 refused the input") from e
    LAST_SYSTEM[0] = key
    scf_wfn = wfn.reference_wavefunction() if wfn.reference_wavefunction() is not None else wfn
    basis = scf_wfn.basisset()
    mints = psi4.core.MintsHelper(basis)
    charges, spins = mulliken(scf_wfn, mol, basis, mints)
    centers, ams = shells_of(basis)
    scf_energy = psi4.variable("SCF TOTAL ENERGY")
    fields = [
        ("total_energy", ("d", [psi4.variable("CURRENT ENERGY")])),
        ("scf_energy", ("d", [scf_energy])),
        ("nuclear_repulsion", ("d", [mol.nuclear_repulsion_energy()])),
        ("mp2_correlation", ("d", [psi4.variable("MP2 CORRELATION ENERGY") if mp2 else 0.0])),
        ("dipole", ("d", dipole(scf_wfn, mol, mints))),
        ("charges", ("d", charges)),
        ("spins", ("d", spins)),
        ("reference", reference),
        ("shell_centers", ("i", centers)),
        ("shell_am", ("i", ams)),
        ("puream", ("i", [1 if basis.has_puream() else 0])),
        ("ao_norms", ("d", np.diag(np.asarray(mints.ao_overlap())))),
        ("nbf", ("i", [basis.nbf()])),
        ("nmo", ("i", [scf_wfn.nmo()])),
        ("nalpha", ("i", [scf_wfn.nalpha()])),
        ("nbeta", ("i", [scf_wfn.nbeta()])),
        ("eps_a", ("d", np.asarray(scf_wfn.epsilon_a()).ravel())),
        ("eps_b", ("d", np.asarray(scf_wfn.epsilon_b()).ravel())),
        ("ca", ("d", np.asarray(scf_wfn.Ca_subset("AO", "ALL")).ravel())),
        ("cb", ("d", np.asarray(scf_wfn.Cb_subset("AO", "ALL")).ravel())),
    ]
    if grad is not None:
        fields.append(("gradient", ("d", grad.ravel())))
    if hess is not None:
        fields.append(("hessian", ("d", hess.ravel())))
    if req.get("cis") and reference == "rhf":
        states = cis(scf_wfn, mints, req)
        flat = []
        for w, spin, f, t in states:
            flat += [w, spin, f] + list(t)
        fields.append(("cis", ("d", flat)))
    return fields


def main():
    global psi4, np
    request = read_request()
    if request is None:
        return 0
    try:
        psi4 = import_psi4()
        import numpy
        np = numpy
    except Exception as e:  # the installation is missing or broken
        send_reply([("error", "psi4 cannot be loaded (%s)" % e)])
        return 1
    psi4.core.be_quiet()
    psi4.core.IOManager.shared_object().set_default_path(os.environ.get("PSI_SCRATCH") or os.getcwd())
    psi4.set_num_threads(max(1, int(request.get("threads", 1))))
    psi4.set_memory(int(request.get("memory_mb", 500)) * 1024 * 1024)
    send_reply([("version", psi4.__version__)])
    while True:
        request = read_request()
        if request is None or request.get("op") == "quit":
            return 0
        try:
            send_reply(compute(request))
        except Refusal as e:
            send_reply([("error", str(e))])
        except Exception as e:  # psi4's own errors carry their text
            text = " ".join(str(e).split()) or type(e).__name__
            send_reply([("error", "psi4 failed: " + text[:400])])


if __name__ == "__main__":
    code = main()
    # The server's scratch folder goes with the worker, also when the server
    # itself was ended without tidying.
    scratch = os.environ.get("PSI_SCRATCH", "")
    if os.path.basename(scratch).startswith("quelmar-abinitio-") and os.path.isdir(scratch):
        os.chdir("/")
        shutil.rmtree(scratch, ignore_errors=True)
    # Leave at once: psi4's libraries need no tidying when the process ends,
    # and some of them do not survive it.
    sys.stderr.flush()
    os._exit(code)
