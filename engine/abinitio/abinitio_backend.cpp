/*
 * Runs ab initio and density-functional jobs in a separate psi4 worker and turns its replies into
 * energies, gradients, orbitals, transitions and vibrations. One Session, shared by the roles that
 * MakeAbInitioBackEnd hands out, holds the worker, the checked job, the basis layout and the last
 * wavefunction. Prepare must succeed first: it decodes the basis sets, builds the system and
 * starts the worker. After that a geometry goes out as JSON text through Compute, KeepWavefunction
 * reorders the orbitals of the reply, and Evaluation converts its units. The orbital and
 * transition roles compute nothing; they read the wavefunction kept last.
 */
#include "engine/abinitio/abinitio_backend.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include "engine/drivers/dynamics.h"
#include "engine/drivers/optimizers.h"
#include "engine/drivers/transition_states.h"
#include "engine/drivers/vibrations.h"
#include "protocol/wire/little_endian.h"
#include "platform/files/program_folders.h"
#include "platform/process/process.h"

namespace engine::abinitio {
namespace {

constexpr double kKcalPerHartree = 627.5094740631;
constexpr double kAngstromPerBohr = 0.529177210903;
constexpr double kEvPerHartree = 27.211386245988;
constexpr double kNmHartree = 45.56335252907954;       // wavelength in nm times energy in hartree
constexpr double kWavenumberPerHartree = 219474.6313632;
constexpr double kDebyePerAu = 2.541746473;
// The fixed head of the upload: 128 bytes of folder name and four 32-bit counts, 128 + 4 * 4 =
// 144. The basis blocks start right behind it.
constexpr size_t kIntegralPathSize = 144;

// Writes a double as a JSON number. Seventeen significant digits bring the same double back on
// reading. JSON has no infinity or NaN, so those become 0. The longest result has 24 characters
// and fits the buffer.
std::string Number(double v) {
  if (!std::isfinite(v)) return "0";
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Writes a JSON string: quotes and backslashes get a backslash in front, control characters are
// dropped rather than escaped. The cast to unsigned matters where char is signed, since UTF-8
// bytes from 0x80 up would otherwise be negative and be dropped as well.
std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) continue;
    out += c;
  }
  return out + "\"";
}

// Guards DefaultThreads, which back ends in different threads may read and set. As a local static
// it is constructed at first use, so the order of static initialisation does not matter.
std::mutex& ThreadsLock() {
  static std::mutex lock;
  return lock;
}
// The thread count for workers started later, one until somebody sets it. It returns a reference,
// so the caller must hold ThreadsLock for as long as it reads or writes through it.
int32_t& DefaultThreads() {
  static int32_t threads = 1;
  return threads;
}

}  // namespace

// ---- The basis upload ---------------------------------------------------------------------------

std::optional<BasisUpload> DecodeBasisUpload(std::span<const uint8_t> bytes, std::string* why) {
  // The whole head must be there before anything is read at a fixed offset. An empty upload ends
  // here too.
  if (bytes.size() < kIntegralPathSize) {
    *why = "the job carries no basis sets";
    return std::nullopt;
  }
  BasisUpload out;
  const char* folder = reinterpret_cast<const char*>(bytes.data());
  // The length is bounded by the field, so a folder name that fills all 128 bytes without a
  // terminating zero is still read correctly.
  out.integralFolder.assign(folder, strnlen(folder, 128));
  protocol::wire::ByteReader in(bytes.subspan(128, 16));
  std::array<int32_t, 4> counts{};
  // The order is sets, elements, shells, primitives, the same as EncodeBasisUpload writes.
  // DecodeBasisSetBlocks needs the counts to split the flat data that follows.
  for (int32_t& c : counts) c = in.i32();
  auto blocks = protocol::wire::DecodeBasisSetBlocks(counts, bytes.subspan(kIntegralPathSize));
  if (!blocks) {
    *why = "the basis sets the workbench sent do not read";
    return std::nullopt;
  }
  out.blocks = std::move(*blocks);
  return out;
}

// The inverse of DecodeBasisUpload; the two must change together.
std::vector<uint8_t> EncodeBasisUpload(const BasisUpload& upload) {
  std::vector<uint8_t> out(128, 0);
  // At most 127 bytes are copied, so the last byte of the field stays zero and ends the name. A
  // longer folder name is cut.
  std::memcpy(out.data(), upload.integralFolder.data(), std::min<size_t>(127, upload.integralFolder.size()));
  // The writer appends to the vector, so the counts land at bytes 128 to 143, where the decoder
  // looks for them.
  protocol::wire::ByteWriter w(out);
  w.i32(static_cast<int32_t>(upload.blocks.elementsPerSet.size()));
  w.i32(static_cast<int32_t>(upload.blocks.elements.size()));
  w.i32(static_cast<int32_t>(upload.blocks.shells.size()));
  w.i32(static_cast<int32_t>(upload.blocks.primitives.size()));
  std::vector<uint8_t> rest = protocol::wire::EncodeBasisSetBlocks(upload.blocks);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// Makes the quantum atom records for a job that brings none. The result has one record per job
// atom; atoms that are not computed keep a default record, and each computed atom gets its 1-based
// number and the first set, in table order, that holds its element. If no set does, basisSet stays
// 0 and BuildAbInitioSystem refuses the job.
std::vector<protocol::wire::QuantumAtomRecord> DefaultQuantumAtoms(const Job& job,
                                                                   const protocol::wire::BasisSetBlocks& blocks) {
  // The sets that hold each element, in table order.
  std::vector<std::vector<int32_t>> elementsOfSet;
  // The elements of all sets lie in one flat list, so this index runs on from set to set. With
  // counts of 2 and 1, the first set takes entries 0 and 1 and the second takes entry 2.
  size_t e = 0;
  for (int32_t count : blocks.elementsPerSet) {
    std::vector<int32_t> z;
    for (int32_t k = 0; k < count && e < blocks.elements.size(); ++k, ++e) z.push_back(blocks.elements[e][0]);
    elementsOfSet.push_back(std::move(z));
  }
  // An empty list of computed atoms means that every atom is computed. The listed numbers are
  // 1-based, and numbers outside the job are passed over.
  std::vector<bool> computed(job.atoms.size(), job.computedAtoms.empty());
  for (int32_t n : job.computedAtoms)
    if (n >= 1 && size_t(n) <= computed.size()) computed[size_t(n) - 1] = true;
  std::vector<protocol::wire::QuantumAtomRecord> out(job.atoms.size());
  for (size_t i = 0; i < job.atoms.size(); ++i) {
    if (!computed[i]) continue;
    out[i].atomNumber = static_cast<int32_t>(i) + 1;
    for (size_t s = 0; s < elementsOfSet.size() && out[i].basisSet == 0; ++s) {
      for (int32_t z : elementsOfSet[s])
        if (z == job.atoms[i].atomicNumber) out[i].basisSet = static_cast<int32_t>(s) + 1;
    }
  }
  return out;
}

// Joins the job's atoms with the basis sets into a layout of functions and the list of computed
// atoms. Records and job atoms are matched by index, so both lists must have the same length. Any
// refusal returns nothing and puts the reason in why.
std::optional<AbInitioSystem> BuildAbInitioSystem(const Job& job, const protocol::wire::BasisSetBlocks& sent,
                                                  const std::vector<protocol::wire::QuantumAtomRecord>& quantumAtoms,
                                                  std::string* why) {
  if (quantumAtoms.size() != job.atoms.size()) {
    *why = "the quantum atom data do not match the atoms of the job";
    return std::nullopt;
  }
  AbInitioSystem system;
  // Five-function d shells are the default when the job has no ab initio options.
  system.pureD = !job.abInitio || job.abInitio->fiveDOrbitals != 0;
  bool ghosts = job.abInitio && job.abInitio->ghostAtoms != 0;
  // An atom with its own scale gets a copy of its element's shells as a set
  // of its own, so the one layout serves it unchanged.
  protocol::wire::BasisSetBlocks blocks = sent;
  std::vector<protocol::wire::BasisAtom> atoms(job.atoms.size());
  for (size_t i = 0; i < job.atoms.size(); ++i) {
    const protocol::wire::QuantumAtomRecord& r = quantumAtoms[i];
    atoms[i].atomicNumber = job.atoms[i].atomicNumber;
    atoms[i].runningNumber = r.atomNumber;
    atoms[i].basisSet = r.basisSet;
    // An atom numbered 0 takes no part, so its set, extra function and scale are not checked.
    if (r.atomNumber == 0) continue;
    if (r.extraKind != 0) {
      *why = "atom " + std::to_string(i + 1) + " carries an extra function, which the ab initio server does not offer";
      return std::nullopt;
    }
    if (r.basisSet == 0) {
      *why = "atom " + std::to_string(i + 1) + " has no basis set with functions for element " +
             std::to_string(atoms[i].atomicNumber);
      return std::nullopt;
    }
    double scale = r.extraExponent;
    // Both 0 (not set) and 1 leave the shells as they are, so the atom can go on sharing its
    // element's set.
    if (scale == 0 || scale == 1) continue;
    // Written as a negation so that NaN, which fails every comparison, is refused along with
    // negative values.
    if (!(scale > 0) || !std::isfinite(scale)) {
      *why = "atom " + std::to_string(i + 1) + " has a basis scale that is not positive";
      return std::nullopt;
    }
    // Find the element's shells in its set.
    size_t element = 0, shell = 0, primitive = 0;
    // Shells and primitives are flat lists without an index per element, so the search walks from
    // the start and keeps the shell and primitive offsets in step with the elements it passes. It
    // reads the sets as sent, not the growing copy, so that sets added for earlier atoms do not
    // disturb it.
    bool found = false;
    for (size_t s = 0; s < sent.elementsPerSet.size() && !found; ++s) {
      for (int32_t k = 0; k < sent.elementsPerSet[s] && element < sent.elements.size(); ++k, ++element) {
        int32_t shells = sent.elements[element][1];
        if (int32_t(s) + 1 == r.basisSet && sent.elements[element][0] == atoms[i].atomicNumber) {
          // The new set holds this one element and goes at the end, so the set numbers that other
          // atoms already use stay valid.
          blocks.elementsPerSet.push_back(1);
          blocks.elements.push_back(sent.elements[element]);
          for (int32_t j = 0; j < shells && shell + j < sent.shells.size(); ++j) {
            protocol::wire::BasisBlockShell copy = sent.shells[shell + j];
            // The atom's scale multiplies the shell's own: a shell scale of 1.5 and an atom scale
            // of 1.2 give 1.8. The exponents and coefficients are copied unchanged.
            copy.scale *= scale;
            blocks.shells.push_back(copy);
            for (int32_t p = 0; p < copy.primitives && primitive < sent.primitives.size(); ++p)
              blocks.primitives.push_back(sent.primitives[primitive++]);
          }
          // Set numbers are 1-based, so the count after the push is the number of the new set.
          // With two sets sent, the first scaled atom gets set 3 and the next one set 4.
          atoms[i].basisSet = static_cast<int32_t>(blocks.elementsPerSet.size());
          found = true;
          break;
        }
        // Not the wanted element: step over its shells and their primitives, or the offsets would
        // point into the wrong element. A negative primitive count moves nothing.
        for (int32_t j = 0; j < shells && shell < sent.shells.size(); ++j, ++shell)
          primitive += size_t(std::max(0, sent.shells[shell].primitives));
      }
    }
  }
  std::string layoutWhy;
  auto layout = protocol::wire::AbInitioBasisLayout(blocks, atoms, system.pureD, &layoutWhy);
  if (!layout) {
    *why = layoutWhy;
    return std::nullopt;
  }
  system.layout = std::move(*layout);
  // The computed atoms keep the job's order. This list also fixes the order of atoms in a request,
  // so entry k of a reply's gradient or charges belongs to entry k here, and jobIndex leads back
  // to the job.
  for (size_t i = 0; i < job.atoms.size(); ++i) {
    if (atoms[i].runningNumber == 0 || atoms[i].basisSet == 0) continue;
    ComputedAtom a;
    a.jobIndex = static_cast<int32_t>(i);
    a.atomicNumber = job.atoms[i].atomicNumber;
    a.ghost = ghosts && quantumAtoms[i].ghost != 0;
    system.atoms.push_back(a);
  }
  if (system.atoms.empty()) {
    *why = "no atom of the job takes part in the quantum computation";
    return std::nullopt;
  }
  return system;
}

// ---- The method ---------------------------------------------------------------------------------

MethodChoice ChooseMethod(const Job& job) {
  // The checks run in order and the first refusal is returned in the error field; the other fields
  // count only while that is empty. A success also guarantees that the job has quantum and ab
  // initio options, which RequestText relies on when it dereferences both.
  MethodChoice m;
  if (!protocol::catalogue::TakesBasisSets(job.calculationMethod)) {
    m.error = "the ab initio server computes ab initio and density-functional methods only";
    return m;
  }
  if (!job.quantum || !job.abInitio) {
    m.error = "the job carries no quantum or ab initio options";
    return m;
  }
  const protocol::wire::QuantumOptionRecord& q = *job.quantum;
  const protocol::wire::AbInitioOptionRecord& a = *job.abInitio;
  m.unrestricted = q.uhf != 0;
  m.charge = q.totalCharge;
  m.multiplicity = q.multiplicity;
  if (protocol::catalogue::TakesFunctionals(job.calculationMethod)) {
    // The functionals by the catalogue's table: a whole functional by psi4's
    // name, else its exchange and correlation parts by LibXC's.
    const protocol::catalogue::Functional *x = nullptr, *c = nullptr;
    m.error = protocol::catalogue::ChooseFunctionals(q.exchangeFunctional, q.correlationFunctional, &x, &c);
    if (!m.error.empty()) return m;
    m.exchange = x->word;
    if (c != nullptr) m.correlation = c->word;
    if (x->whole != nullptr) {
      m.wholeFunctional = x->whole;
    } else {
      m.exchangePart = x->libxc;
      if (c->libxc != nullptr) m.correlationPart = c->libxc;
    }
    // Only the unrestricted form is offered for open shells here, so a doublet without the UHF
    // option is refused before a worker starts.
    if (!m.unrestricted && m.multiplicity != 1) {
      m.error = "an open-shell density-functional computation needs the unrestricted (UHF) option";
      return m;
    }
  } else {
    // MP2 is read on this branch alone, so the option has no effect on a density-functional job.
    m.mp2 = a.mp2 != 0;
    m.frozenCore = a.mp2FrozenCore != 0;
  }
  // Kind 1 is singles and needs a closed-shell, restricted Hartree-Fock reference. Kind 0 asks for
  // no configuration interaction, and any other kind is refused.
  if (q.ciKind == 1) {
    if (protocol::catalogue::TakesFunctionals(job.calculationMethod)) {
      m.error = "configuration-interaction singles need a Hartree-Fock reference (ab initio method)";
      return m;
    }
    if (m.unrestricted || m.multiplicity != 1) {
      m.error = "configuration-interaction singles need a closed-shell restricted reference";
      return m;
    }
    m.cis = true;
  } else if (q.ciKind != 0) {
    m.error = "configuration interaction by microstates is not offered by the ab initio server";
    return m;
  }
  if (q.excitedState != 0) {
    m.error = "the next-lowest state is not offered by the ab initio server";
    return m;
  }
  return m;
}

// Gives the interpreter and the script as two arguments, or an empty list with the reason in why.
// The script is looked for first, then psi4 itself.
std::vector<std::string> WorkerCommand(std::string* why) {
  std::string script = platform::ProgramFolder() + "/data/engine/abinitio-worker.py";
  if (::access(script.c_str(), R_OK) != 0) {
    *why = "the ab initio worker " + script + " is missing from the program folder";
    return {};
  }
  // The interpreter is the installed psi4's own (its launcher's first line).
  const std::string launcher = platform::FindOnPath("psi4");
  // A result without a slash is not a path to a file and counts as not found.
  if (launcher.find('/') == std::string::npos) {
    *why = "psi4 is not installed (Debian package psi4): the ab initio and density-functional methods need it";
    return {};
  }
  std::ifstream in(launcher);
  std::string first;
  std::getline(in, first);
  // Used when the launcher has no interpreter line or names env. For "#!/usr/bin/env python3" the
  // first word is /usr/bin/env, which would not run the script by itself, so this default stays.
  std::string interpreter = "/usr/bin/python3";
  if (first.rfind("#!", 0) == 0) {
    std::stringstream words(first.substr(2));
    std::string word;
    words >> word;
    if (!word.empty() && word.find("env") == std::string::npos) interpreter = word;
  }
  return {interpreter, script};
}

// ---- The session --------------------------------------------------------------------------------

std::string Session::Prepare(const Job& job) {
  // The old worker, wavefunction and messages go before any check, so a job that is refused leaves
  // no results of the previous one to be read. An empty return means the session is ready.
  worker_.Stop();
  wavefunction_.reset();
  lastError_.clear();
  workerEnd_.clear();
  method_ = ChooseMethod(job);
  if (!method_.error.empty()) return method_.error;
  std::string why;
  auto upload = DecodeBasisUpload(job.methodParameters, &why);
  if (!upload) return why;
  // The job's own quantum atom records win; the defaults are made only when it has none.
  auto system = BuildAbInitioSystem(
      job, upload->blocks, job.quantumAtoms.empty() ? DefaultQuantumAtoms(job, upload->blocks) : job.quantumAtoms, &why);
  if (!system) return why;
  system_ = std::move(*system);
  // Electrons against charge and multiplicity, before any worker starts.
  int64_t electrons = -int64_t(method_.charge);
  for (const ComputedAtom& a : system_.atoms)
    if (!a.ghost) electrons += a.atomicNumber;
  int32_t m = method_.multiplicity;
  // Multiplicity m means m - 1 unpaired electrons, and the others must form pairs. Ten electrons
  // with m = 3 give 12, even, and pass; with m = 2 they give 11 and are refused. The message adds
  // the charge back and so names the electrons of the neutral atoms.
  if (electrons < 0 || m < 1 || m - 1 > electrons || (electrons + m - 1) % 2 != 0)
    return "a charge of " + std::to_string(method_.charge) + " and multiplicity " + std::to_string(m) +
           " are impossible for " + std::to_string(electrons + method_.charge) + " electrons";
  if (!method_.unrestricted && m != 1 && method_.mp2)
    return "MP2 of an open-shell molecule needs the unrestricted (UHF) option";
  // A copy, because later requests are built from it and the caller's job need not live that long.
  // It is made only after the checks have passed.
  job_ = std::make_unique<Job>(job);
  {
    // The count is fixed here for this worker; a later SetAbInitioThreads takes effect at the next
    // Prepare. The block ends the lock before the slow start of the process.
    std::lock_guard<std::mutex> hold(ThreadsLock());
    threads_ = std::max(1, DefaultThreads());
  }
  std::vector<std::string> command = WorkerCommand(&why);
  if (command.empty()) return why;
  std::string greeting = "{\"op\":\"hello\",\"threads\":" + std::to_string(threads_) + "}";
  auto hello = worker_.Start(command, greeting, &why);
  // Counts attempts, including those that failed.
  ++workerStarts_;
  if (!hello) return "the ab initio worker did not start: " + why;
  // The process runs but reports that it cannot work. The text is taken before the worker is
  // stopped, so that it does not depend on what stopping does.
  if (!hello->Error().empty()) {
    std::string text = hello->Error();
    worker_.Stop();
    return text;
  }
  return "";
}

// Builds the JSON request for one geometry; want names the quantity, such as "energy", "gradient"
// or "hessian". The positions are indexed by job atom, and the method and basis come from what
// Prepare stored, so it may be called only after that. Each request carries the full basis and all
// options.
std::string Session::RequestText(const std::vector<Vec3>& positions, const std::string& want) const {
  const Job& job = *job_;
  const protocol::wire::QuantumOptionRecord& q = *job.quantum;
  const protocol::wire::AbInitioOptionRecord& a = *job.abInitio;
  std::string s = "{\"op\":\"compute\",\"want\":" + Quoted(want);
  s += ",\"charge\":" + std::to_string(method_.charge) + ",\"multiplicity\":" + std::to_string(method_.multiplicity);
  s += std::string(",\"unrestricted\":") + (method_.unrestricted ? "true" : "false");
  s += std::string(",\"puream\":") + (system_.pureD ? "true" : "false");
  // Set only for density-functional jobs; without these keys the request is for Hartree-Fock, with
  // or without MP2. A whole functional is sent by one name, otherwise the two parts go separately.
  if (method_.exchange) {
    s += ",\"exchange\":" + Quoted(*method_.exchange) + ",\"correlation\":" + Quoted(method_.correlation);
    if (!method_.wholeFunctional.empty())
      s += ",\"functional\":" + Quoted(method_.wholeFunctional);
    else
      s += ",\"x_functional\":" + Quoted(method_.exchangePart) + ",\"c_functional\":" + Quoted(method_.correlationPart);
  }
  s += std::string(",\"mp2\":") + (method_.mp2 ? "true" : "false");
  s += std::string(",\"frozen_core\":") + (method_.frozenCore ? "true" : "false");
  // One threshold serves both the energy and the density. Zero or a negative value falls back to
  // 1e-5.
  double convergence = a.scfConvergence > 0 ? a.scfConvergence : 1e-5;
  s += ",\"scf\":{\"direct\":" + std::string(a.directScf ? "true" : "false");
  s += ",\"energy_convergence\":" + Number(convergence) + ",\"density_convergence\":" + Number(convergence);
  // At least one iteration is sent, also when the option is 0 or negative.
  s += ",\"iterations\":" + std::to_string(std::max(1, q.scfIterations));
  s += ",\"guess\":" + Quoted(a.initialGuess == 1 ? "huckel" : "core");
  s += std::string(",\"diis\":") + (q.accelerateConvergence ? "true" : "false");
  s += ",\"integral_cutoff\":" + Number(a.twoElectronCutoff > 0 ? a.twoElectronCutoff : 1e-12) + "}";
  // The field, in atomic units: the polarizability's step along its axis
  // and the electric field of the options. psi4 adds the perturbation with
  // the opposite sign, so that the energy falls along the dipole.
  Vec3 field{0, 0, 0};
  // This axis counts from 0 while the field direction below counts from 1. Both add up when they
  // meet: 0.001 on axis 2 and 0.002 in direction 3 give a z field of 0.003, sent as -0.003. A
  // value outside its range adds nothing.
  if (q.polarizabilityField != 0 && q.polarizabilityAxis >= 0 && q.polarizabilityAxis <= 2)
    field[size_t(q.polarizabilityAxis)] += q.polarizabilityField;
  if (q.useElectricField != 0 && q.fieldDirection >= 1 && q.fieldDirection <= 3)
    field[size_t(q.fieldDirection - 1)] += q.fieldStrength;
  s += ",\"field\":[" + Number(-field[0]) + "," + Number(-field[1]) + "," + Number(-field[2]) + "]";
  if (method_.cis) {
    // Criterion 1 chooses the orbital window, 0 every excitation up to the
    // maximum energy (0: no maximum).
    const bool byOrbitals = q.ciCriterion == 1;
    s += ",\"cis\":{\"occupied\":" + std::to_string(byOrbitals ? q.ciOccupied : 0);
    s += ",\"unoccupied\":" + std::to_string(byOrbitals ? q.ciUnoccupied : 0);
    // The limit is given in eV and sent in hartree: 13.6 eV becomes about 0.5.
    s += ",\"max_energy\":" + Number(byOrbitals ? 0.0 : q.ciExcitationEnergy / kEvPerHartree) + "}";
  }
  s += ",\"atoms\":[";
  // Only computed atoms are sent, in the order of system_.atoms, with coordinates in Angstrom.
  for (size_t k = 0; k < system_.atoms.size(); ++k) {
    const ComputedAtom& atom = system_.atoms[k];
    const Vec3& p = positions[size_t(atom.jobIndex)];
    if (k) s += ",";
    s += "{\"Z\":" + std::to_string(atom.atomicNumber) + ",\"ghost\":" + (atom.ghost ? "true" : "false");
    s += ",\"xyz\":[" + Number(p[0]) + "," + Number(p[1]) + "," + Number(p[2]) + "],\"shells\":[";
    bool first = true;
    // The shells of an atom are sent in layout order. Compute later checks that psi4 kept this
    // order, since KeepWavefunction maps the functions by it.
    for (const protocol::wire::ContractedShell& sh : system_.layout.shells) {
      if (sh.atom != atom.jobIndex) continue;
      if (!first) s += ",";
      first = false;
      s += "{\"l\":" + std::to_string(sh.angular) + ",\"exponents\":[";
      for (size_t i = 0; i < sh.exponents.size(); ++i) s += (i ? "," : "") + Number(sh.exponents[i]);
      // psi4 takes coefficients of normalised primitives and normalises the
      // contraction itself: an overall factor does not matter.
      s += "],\"coefficients\":[";
      // The norm of a primitive grows as its exponent to the power (2l + 3) / 4. Dividing by that
      // turns the layout's coefficients into those of normalised primitives, up to a factor common
      // to the shell. For an s shell with exponent 4 the divisor is 4^0.75, about 2.83.
      for (size_t i = 0; i < sh.coefficients.size(); ++i)
        s += (i ? "," : "") + Number(sh.coefficients[i] / std::pow(sh.exponents[i], (2.0 * sh.angular + 3) / 4));
      s += "]}";
    }
    s += "]}";
  }
  return s + "]}";
}

// Sends one request and waits for the reply, which is returned only if it fits the basis. Failures
// give nothing and a reason in why. The stored wavefunction is not touched, so trial geometries
// can be computed without losing the orbitals.
std::optional<WorkerReply> Session::Compute(const std::vector<Vec3>& positions, const std::string& want,
                                            RunReporter& reporter, std::string* why) {
  if (!job_ || !worker_.running()) {
    // A worker that ended during the run is named by how it ended, also
    // when the run's driver asks again.
    *why = workerEnd_.empty() ? "the ab initio worker is not running" : workerEnd_;
    return std::nullopt;
  }
  if (positions.size() != job_->atoms.size()) {
    *why = "the positions do not match the atoms of the job";
    return std::nullopt;
  }
  // The callback lets the wait end when the user stops the run.
  auto reply = worker_.Request(RequestText(positions, want), [&reporter] { return reporter.StopRequested(); }, why);
  if (!reply) {
    // Remembered only if the process is gone. After a failure that leaves the worker running, the
    // next request can still be served.
    if (!worker_.running()) workerEnd_ = *why;
    return std::nullopt;
  }
  // The worker answered but could not compute this geometry; it stays up for the next one.
  if (!reply->Error().empty()) {
    *why = reply->Error();
    return std::nullopt;
  }
  // The worker must give the functions in the order asked for.
  const auto& centers = reply->Integers("shell_centers");
  const auto& ams = reply->Integers("shell_am");
  const auto& shells = system_.layout.shells;
  // The sizes are compared first so that the loop can index both lists. The centres count the
  // atoms as sent, so they go through jobIndex before they are compared with the layout's job
  // atoms. A mismatch must end the request, or coefficients would be attached to the wrong
  // functions.
  bool same = centers.size() == shells.size() && ams.size() == shells.size();
  for (size_t k = 0; same && k < shells.size(); ++k) {
    same = ams[k] == shells[k].angular &&
           centers[k] >= 0 && size_t(centers[k]) < system_.atoms.size() &&
           system_.atoms[size_t(centers[k])].jobIndex == shells[k].atom;
  }
  if (!same || reply->Integer("nbf") != system_.layout.Count()) {
    *why = "psi4 arranged the basis functions differently from the basis sent";
    return std::nullopt;
  }
  return reply;
}

// Converts a reply to kcal/mol and Angstrom and spreads the values of the computed atoms over all
// job atoms, with zeros for the others. KeepWavefunction must have taken the same reply before,
// because the spin densities come from the stored wavefunction.
EnergyEvaluation Session::Evaluation(const WorkerReply& reply, size_t jobAtoms) const {
  EnergyEvaluation e;
  double total = reply.Real("total_energy");
  double scf = reply.Real("scf_energy");
  double nuclear = reply.Real("nuclear_repulsion");
  e.totalEnergy = total * kKcalPerHartree;
  e.scfEnergy = scf * kKcalPerHartree;
  e.nuclearEnergy = nuclear * kKcalPerHartree;
  // The electronic part belongs to the SCF energy and leaves MP2 out: an SCF energy of -75 and a
  // repulsion of 9 hartree give -84.
  e.electronicEnergy = (scf - nuclear) * kKcalPerHartree;
  e.mp2Energy = reply.Real("mp2_correlation") * kKcalPerHartree;
  const auto& dipole = reply.Reals("dipole");
  for (size_t k = 0; k < 3 && k < dipole.size(); ++k) e.dipole[k] = dipole[k];
  // Without a gradient (a single point that did not ask for one) the
  // evaluation carries none, and the results say so by an RMS of 0.
  const auto& g = reply.Reals("gradient");
  if (!g.empty()) e.gradient.assign(jobAtoms, Vec3{0, 0, 0});
  e.charges.assign(jobAtoms, 0);
  e.spinPopulations.assign(jobAtoms, 0);
  const auto& q = reply.Reals("charges");
  const auto& sp = reply.Reals("spins");
  for (size_t k = 0; k < system_.atoms.size(); ++k) {
    size_t i = size_t(system_.atoms[k].jobIndex);
    // From hartree per bohr to kcal/mol per Angstrom, a factor of about 1185.8. The length check
    // keeps the indexing inside the list; if it fails the gradient stays zero.
    if (g.size() == 3 * system_.atoms.size())
      for (int c = 0; c < 3; ++c) e.gradient[i][c] = g[3 * k + c] * kKcalPerHartree / kAngstromPerBohr;
    if (k < q.size()) e.charges[i] = q[k];
    if (k < sp.size()) e.spinPopulations[i] = sp[k];
  }
  e.spinCouplings.assign(jobAtoms, 0);
  // Present only for unpaired electrons; otherwise the zeros assigned above remain.
  if (wavefunction_ && wavefunction_->nuclearSpinDensity.size() == jobAtoms)
    e.spinCouplings = wavefunction_->nuclearSpinDensity;
  return e;
}

// Alpha minus beta electron density at the given points, from the occupied orbitals. Centres and
// points must both be in bohr, and the centres must cover all job atoms because the functions name
// theirs by job index.
std::vector<double> SpinDensityAt(const protocol::wire::BasisLayout& layout, const std::vector<Vec3>& centres,
                                  const Wavefunction& w, const std::vector<Vec3>& points) {
  const size_t b = size_t(w.basisFunctions);
  std::vector<double> out(points.size(), 0);
  // A wavefunction that does not fit the layout gives zeros instead of reading past the
  // coefficients.
  if (b == 0 || layout.functions.size() != b) return out;
  std::vector<double> phi(b);
  for (size_t p = 0; p < points.size(); ++p) {
    // The basis functions are evaluated once per point and then shared by all orbitals.
    for (size_t f = 0; f < b; ++f) {
      const protocol::wire::BasisFunction& fn = layout.functions[f];
      const protocol::wire::ContractedShell& sh = layout.shells[size_t(fn.shell)];
      const Vec3& a = centres[size_t(fn.atom)];
      double d[3] = {points[p][0] - a[0], points[p][1] - a[1], points[p][2] - a[2]};
      double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
      double radial = 0;
      for (size_t k = 0; k < sh.exponents.size(); ++k) radial += sh.coefficients[k] * std::exp(-sh.exponents[k] * r2);
      double angular = 0;
      // The angular part is a sum of products of powers: powers 1, 0, 1 give factor * dx * dz. At
      // a nucleus its own distances are 0, so of the functions on that atom only terms without
      // powers contribute.
      for (const protocol::wire::CartesianTerm& t : fn.terms) {
        double v = t.factor;
        for (int c = 0; c < 3; ++c)
          for (int k = 0; k < t.powers[size_t(c)]; ++k) v *= d[c];
        angular += v;
      }
      phi[f] = radial * angular;
    }
    // The density of one electron in orbital k: the orbital's value squared. The coefficients of
    // orbital k start at k * b.
    auto orbital = [&](const std::vector<double>& c, size_t k) {
      double v = 0;
      for (size_t f = 0; f < b; ++f) v += c[k * b + f] * phi[f];
      return v * v;
    };
    double s = 0;
    if (w.unrestricted) {
      for (int32_t k = 0; k < w.alphaElectrons; ++k) s += orbital(w.coefficientsA, size_t(k));
      for (int32_t k = 0; k < w.betaElectrons; ++k) s -= orbital(w.coefficientsB, size_t(k));
    } else {
      // Doubly occupied orbitals cancel in a restricted wavefunction, so only the singly occupied
      // ones count. With 5 alpha and 4 beta electrons that is orbital index 4 alone.
      for (int32_t k = w.betaElectrons; k < w.alphaElectrons; ++k) s += orbital(w.coefficientsA, size_t(k));
    }
    out[p] = s;
  }
  return out;
}

// Converts the reply's orbitals to this program's function order, normalisation and units and
// stores them for the other roles. It returns an empty text on success; on a mismatch it returns
// the reason and the wavefunction stored before stays in place.
std::string Session::KeepWavefunction(const WorkerReply& reply, const std::vector<Vec3>& positions) {
  Wavefunction w;
  const int32_t b = system_.layout.Count();
  const int32_t nmo = reply.Integer("nmo");
  w.basisFunctions = b;
  w.unrestricted = method_.unrestricted;
  w.alphaElectrons = reply.Integer("nalpha");
  w.betaElectrons = reply.Integer("nbeta");
  const auto& norms = reply.Reals("ao_norms");
  const auto& epsA = reply.Reals("eps_a");
  const auto& epsB = reply.Reals("eps_b");
  const auto& ca = reply.Reals("ca");
  const auto& cb = reply.Reals("cb");
  // psi4 may give fewer orbitals than functions, never more. The beta lists are checked for
  // restricted jobs too, so the worker must send them in either case.
  if (nmo < 0 || nmo > b || norms.size() != size_t(b) || epsA.size() != size_t(nmo) || epsB.size() != size_t(nmo) ||
      ca.size() != size_t(b) * size_t(nmo) || cb.size() != size_t(b) * size_t(nmo))
    return "the worker's orbitals do not match the basis";
  // psi4's function of each of ours: the same shell order; in a spherical
  // basis its p shells come as z, x, y (ours are always x, y, z); its
  // Cartesian components have the norm of x^l, ours have unit norm.
  std::vector<int32_t> psiIndex(size_t(b), 0);
  // The start of the current shell in psi4's order. For a spherical p shell starting at 2, psi4
  // has z, x, y at 2, 3, 4, so our x, y, z map to 3, 4, 2.
  int32_t at = 0;
  for (const protocol::wire::ContractedShell& sh : system_.layout.shells) {
    int32_t n = protocol::wire::ShellComponents(sh.angular, sh.pure);
    for (int32_t c = 0; c < n; ++c) {
      int32_t from = c;
      if (system_.pureD && sh.angular == 1) from = (c + 1) % 3;
      psiIndex[size_t(sh.firstFunction + c)] = at + from;
    }
    at += n;
  }
  auto convert = [&](const std::vector<double>& eps, const std::vector<double>& c, std::vector<double>& energies,
                     std::vector<double>& coefficients) {
    // Orbitals psi4 dropped for near-linear dependence stay empty at the top.
    energies.assign(size_t(b), 0);
    coefficients.assign(size_t(b) * size_t(b), 0);
    for (int32_t k = 0; k < nmo; ++k) {
      energies[size_t(k)] = eps[size_t(k)] * kEvPerHartree;
      for (int32_t f = 0; f < b; ++f) {
        size_t mu = size_t(psiIndex[size_t(f)]);
        // psi4 stores a row per function, we store a row per orbital, so the matrix is transposed
        // here. A psi4 function is our unit-norm function times the root of its norm, and that
        // root moves into the coefficient.
        coefficients[size_t(k) * size_t(b) + size_t(f)] = c[mu * size_t(nmo) + size_t(k)] * std::sqrt(norms[mu]);
      }
    }
  };
  convert(epsA, ca, w.energiesA, w.coefficientsA);
  // The beta lists stay empty for a restricted wavefunction, whose alpha orbitals serve both
  // spins.
  if (w.unrestricted) convert(epsB, cb, w.energiesB, w.coefficientsB);
  const auto& cis = reply.Reals("cis");
  // Six numbers per state; an incomplete group at the end is dropped. An energy of 0.5 hartree
  // becomes 13.6 eV, 91.1 nm and 109737 wavenumbers in the first three fields. Fields 6 to 8 are
  // the dipole components in debye and field 4 their length; fields 9 to 13 stay zero.
  for (size_t k = 0; k + 6 <= cis.size(); k += 6) {
    std::array<double, 14> row{};
    double energy = cis[k];
    row[0] = energy * kEvPerHartree;
    row[1] = kNmHartree / energy;
    row[2] = energy * kWavenumberPerHartree;
    row[3] = cis[k + 1];  // spin S: 0 singlet, 1 triplet
    double t2 = 0;
    for (int c = 0; c < 3; ++c) {
      row[6 + c] = cis[k + 3 + c] * kDebyePerAu;
      t2 += row[6 + c] * row[6 + c];
    }
    row[4] = std::sqrt(t2);
    row[5] = cis[k + 2];
    std::array<uint8_t, 112> bytes{};
    std::vector<uint8_t> out;
    protocol::wire::ByteWriter writer(out);
    for (double v : row) writer.f64(v);
    // Fourteen doubles of 8 bytes fill the 112 bytes exactly; a change in the row must change this
    // size and the type of the transitions with it.
    std::memcpy(bytes.data(), out.data(), 112);
    w.transitions.push_back(bytes);
  }
  // With equal numbers of alpha and beta electrons the list stays empty, and Evaluation then
  // reports zeros.
  if (w.alphaElectrons != w.betaElectrons) {
    std::vector<Vec3> bohr(positions.size());
    for (size_t i = 0; i < positions.size(); ++i)
      for (int c = 0; c < 3; ++c) bohr[i][c] = positions[i][c] / kAngstromPerBohr;
    std::vector<Vec3> nuclei;
    // Densities are wanted at the computed atoms only, while the centres above cover the whole
    // job. The results follow system_.atoms and are put back by job index below.
    for (const ComputedAtom& a : system_.atoms) nuclei.push_back(bohr[size_t(a.jobIndex)]);
    std::vector<double> rho = SpinDensityAt(system_.layout, bohr, w, nuclei);
    w.nuclearSpinDensity.assign(positions.size(), 0);
    for (size_t k = 0; k < system_.atoms.size(); ++k) w.nuclearSpinDensity[size_t(system_.atoms[k].jobIndex)] = rho[k];
  }
  // Stored as the last step, so the roles never see a half-filled wavefunction.
  wavefunction_ = std::move(w);
  return "";
}

// ---- The roles ----------------------------------------------------------------------------------

std::string AbInitioEnergyModel::Prepare(const Job& job) { return session_->Prepare(job); }

// Chooses between the "gradient" and the cheaper "energy" request. Without a job the answer is
// yes.
bool Session::GradientWanted() const {
  // A single point computes its gradient only when the options ask for it;
  // every other run moves the atoms or looks at the gradient.
  if (!job_) return true;
  if (job_->Type() != protocol::wire::CalculationType::SinglePoint) return true;
  return job_->abInitio && job_->abInitio->calculateGradient != 0;
}

// Computes one geometry for the drivers. A failure is not thrown: the energy is infinite, which
// compares above any real energy, the gradient is zero, and the reason is left in the session's
// last error. The wavefunction then still belongs to the last geometry that succeeded.
EnergyEvaluation AbInitioEnergyModel::Evaluate(const std::vector<Vec3>& positions, RunReporter& reporter) {
  std::string why;
  auto reply = session_->Compute(positions, session_->GradientWanted() ? "gradient" : "energy", reporter, &why);
  if (!reply) {
    session_->SetLastError(why);
    EnergyEvaluation failed;
    failed.totalEnergy = std::numeric_limits<double>::infinity();
    failed.gradient.assign(positions.size(), Vec3{0, 0, 0});
    return failed;
  }
  why = session_->KeepWavefunction(*reply, positions);
  // Also runs on success, where the empty text clears the error of an earlier geometry.
  session_->SetLastError(why);
  if (!why.empty()) {
    EnergyEvaluation failed;
    failed.totalEnergy = std::numeric_limits<double>::infinity();
    failed.gradient.assign(positions.size(), Vec3{0, 0, 0});
    return failed;
  }
  return session_->Evaluation(*reply, positions.size());
}

namespace {

// Hands out the orbitals of the wavefunction kept last, so an evaluation must have succeeded
// before.
class AbInitioOrbitals : public OrbitalRole {
 public:
  explicit AbInitioOrbitals(std::shared_ptr<Session> session) : session_(std::move(session)) {}
  std::string Orbitals(const Job& job, OrbitalSet& out) override {
    (void)job;
    const Wavefunction* w = session_->wavefunction();
    if (!w) return "no orbitals were computed";
    const size_t b = size_t(w->basisFunctions);
    out = OrbitalSet{};
    out.basisFunctions = w->basisFunctions;
    // Appends one spin's orbitals; the first ones, up to the number of electrons, get the given
    // occupancy and the rest 0. The numbering restarts at 1 for each call.
    auto add = [&](const std::vector<double>& energies, int32_t electrons, double occupied) {
      for (size_t k = 0; k < b; ++k) {
        out.energies.push_back(energies[k]);
        out.occupancies.push_back(int32_t(k) < electrons ? occupied : 0.0);
        out.integers.push_back(0);
        out.reals.push_back(0);
        out.symmetryNumbers.push_back(int32_t(k) + 1);
        out.symmetryLabels.push_back({'A', ' ', ' ', ' '});
      }
    };
    // Beta orbitals follow all alpha orbitals, in the energies as in the coefficients. Their
    // occupancy is -1, so the sign tells the spin.
    if (w->unrestricted) {
      add(w->energiesA, w->alphaElectrons, 1.0);
      add(w->energiesB, w->betaElectrons, -1.0);
      out.coefficients = w->coefficientsA;
      out.coefficients.insert(out.coefficients.end(), w->coefficientsB.begin(), w->coefficientsB.end());
    } else {
      // The beta count is the number of doubly occupied orbitals. With 5 alpha and 4 beta
      // electrons, four orbitals hold 2 and the fifth is then set to 1.
      add(w->energiesA, w->betaElectrons, 2.0);
      // A restricted open shell: the singly occupied orbitals hold one.
      for (int32_t k = w->betaElectrons; k < w->alphaElectrons && size_t(k) < b; ++k) out.occupancies[size_t(k)] = 1.0;
      out.coefficients = w->coefficientsA;
    }
    // No symmetry is used: the group is C1 and each orbital has the label A.
    out.molecularSymmetry = {'C', '1', ' ', 0};
    return "";
  }

 private:
  std::shared_ptr<Session> session_;
};

// Hands out the transitions that KeepWavefunction stored. Success with an empty list means that
// singles were asked for but the worker gave none.
class AbInitioTransitions : public TransitionRole {
 public:
  explicit AbInitioTransitions(std::shared_ptr<Session> session) : session_(std::move(session)) {}
  std::string Transitions(const Job& job, std::vector<std::array<uint8_t, 112>>& out) override {
    (void)job;
    const Wavefunction* w = session_->wavefunction();
    if (!w) return "no orbitals were computed";
    if (!session_->method().cis) return "no configuration interaction was asked for";
    out = w->transitions;
    return "";
  }

 private:
  std::shared_ptr<Session> session_;
};

// Vibrations: the analytic Hessian where psi4 has one (closed-shell
// Hartree-Fock without a field), with the dipole's derivatives by central
// differences; else the shared finite differences of gradients.
class AbInitioVibrations : public VibrationRole {
 public:
  explicit AbInitioVibrations(std::shared_ptr<Session> session) : session_(std::move(session)) {}
  std::string Vibrations(EnergyModel& model, const Job& job, RunReporter& reporter,
                         std::vector<NormalMode>& modes) override {
    const MethodChoice& m = session_->method();
    const protocol::wire::QuantumOptionRecord& q = *job.quantum;
    // psi4's Hessian knows nothing of the job's restraints: with them the
    // modes come from the gradients of the restrained model.
    bool analytic = !m.exchange && !m.mp2 && !m.unrestricted && m.multiplicity == 1 && q.polarizabilityField == 0 &&
                    q.useElectricField == 0 && (!job.abInitio || job.abInitio->directScf == 0) &&
                    job.restraints.empty();
    if (!analytic) {
      // Works through the model passed in, so it sees whatever that model adds to the bare psi4
      // energy.
      drivers::FiniteDifferenceVibrations fallback;
      return fallback.Vibrations(model, job, reporter, modes);
    }
    std::string why;
    std::vector<Vec3> positions = job.Positions();
    auto reply = session_->Compute(positions, "hessian", reporter, &why);
    if (!reply) return why;
    why = session_->KeepWavefunction(*reply, positions);
    if (!why.empty()) return why;
    const auto& h = reply->Reals("hessian");
    const auto& atoms = session_->system().atoms;
    const size_t n = job.atoms.size(), nq = atoms.size();
    // The Hessian has 3 rows and 3 columns per computed atom, hence 9 * nq * nq values.
    if (h.size() != 9 * nq * nq) return "the worker's Hessian does not match the atoms";
    std::vector<bool> moving = drivers::MovingAtoms(job);
    // Atoms outside the quantum computation have no rows in the worker's Hessian, so they are held
    // fixed whatever the job says.
    for (size_t i = 0; i < n; ++i) {
      bool quantum = false;
      for (const ComputedAtom& a : atoms) quantum = quantum || size_t(a.jobIndex) == i;
      if (!quantum) moving[i] = false;
    }
    drivers::Hessian hessian;
    hessian.size = static_cast<int32_t>(3 * n);
    hessian.values.assign(9 * n * n, 0);
    hessian.dipoleDerivatives.assign(3 * n, {0, 0, 0});
    // From hartree per square bohr to kcal/mol per square Angstrom, about 2240.9.
    const double unit = kKcalPerHartree / (kAngstromPerBohr * kAngstromPerBohr);
    for (size_t a = 0; a < nq; ++a) {
      for (size_t b = 0; b < nq; ++b) {
        // The worker counts computed atoms, the driver's matrix all job atoms. If the first and
        // third of three atoms are computed, the worker's row 3 goes to row 6. Entries of fixed
        // atoms stay zero.
        size_t ia = size_t(atoms[a].jobIndex), ib = size_t(atoms[b].jobIndex);
        if (!moving[ia] || !moving[ib]) continue;
        for (size_t r = 0; r < 3; ++r)
          for (size_t c = 0; c < 3; ++c)
            hessian.values[(3 * ia + r) * 3 * n + 3 * ib + c] = h[(3 * a + r) * 3 * nq + 3 * b + c] * unit;
      }
    }
    // In Angstrom. Each coordinate of a moving atom is displaced both ways, so a molecule of three
    // moving atoms costs 18 energy computations, and the dipole difference is divided by 0.01.
    const double step = 0.005;
    for (size_t i = 0; i < n; ++i) {
      if (!moving[i]) continue;
      for (int c = 0; c < 3; ++c) {
        if (reporter.StopRequested()) return "the run was stopped";
        Vec3 mu[2];
        for (int side = 0; side < 2; ++side) {
          // A fresh copy for each side, so that displacements do not add up.
          std::vector<Vec3> p = positions;
          p[i][size_t(c)] += side == 0 ? step : -step;
          auto r = session_->Compute(p, "energy", reporter, &why);
          if (!r) return why;
          const auto& d = r->Reals("dipole");
          for (size_t k = 0; k < 3 && k < d.size(); ++k) mu[side][k] = d[k];
        }
        for (int k = 0; k < 3; ++k) hessian.dipoleDerivatives[3 * i + size_t(c)][size_t(k)] = (mu[0][k] - mu[1][k]) / (2 * step);
      }
    }
    // The orbitals stay those of the reference geometry.
    auto again = session_->Compute(positions, "energy", reporter, &why);
    if (!again) return why;
    session_->KeepWavefunction(*again, positions);
    std::vector<drivers::AnalysedMode> analysed =
        drivers::NormalModes(hessian, positions, drivers::MassesOfJob(job), moving);
    modes.assign(analysed.begin(), analysed.end());
    return "";
  }

 private:
  std::shared_ptr<Session> session_;
};

}  // namespace

// Makes the roles around one shared session, which lives until the last of them is gone. The
// energy model prepares it; orbitals, transitions and vibrations depend on that. Optimization,
// transition states and dynamics are the general drivers. A node count of 0 keeps the thread
// setting as it is.
BackEnd MakeAbInitioBackEnd(int32_t nodes) {
  auto session = std::make_shared<Session>();
  if (nodes > 0) SetAbInitioThreads(nodes);
  BackEnd b;
  b.energy = std::make_unique<AbInitioEnergyModel>(session);
  b.optimization = std::make_unique<drivers::Optimizer>();
  b.transitionStates = std::make_unique<drivers::TransitionStates>();
  b.vibrations = std::make_unique<AbInitioVibrations>(session);
  b.dynamics = std::make_unique<drivers::Dynamics>();
  b.orbitals = std::make_unique<AbInitioOrbitals>(session);
  b.transitions = std::make_unique<AbInitioTransitions>(session);
  return b;
}

// Sets the count for the whole process, held between 1 and 256. Workers already running keep
// theirs.
void SetAbInitioThreads(int32_t nodes) {
  std::lock_guard<std::mutex> hold(ThreadsLock());
  DefaultThreads() = std::clamp(nodes, 1, 256);
}

void RegisterAbInitioBackEnd(const std::vector<std::string>& commandLine) {
  // The socket forms end with the node count; the conversation form ends
  // with a version and leaves one thread.
  if (!commandLine.empty()) {
    const std::string& last = commandLine.back();
    char* end = nullptr;
    long nodes = std::strtol(last.c_str(), &end, 10);
    // The whole word must be a positive number: "8" sets eight threads, while "1.0" stops at the
    // point and is ignored, as is an empty word.
    if (end != last.c_str() && *end == 0 && nodes > 0) SetAbInitioThreads(static_cast<int32_t>(nodes));
  }
  // The factory passes 0, so each back end it makes uses the count set above.
  RegisterEnergyModel("psi4", [](const protocol::catalogue::MethodRow&) { return MakeAbInitioBackEnd(0); });
}

}  // namespace engine::abinitio
