#include "engine/semiempirical/mopac_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <iterator>
#include <sstream>
#include <string_view>
#include <thread>

#include "platform/process/process.h"

namespace engine::se {
namespace {

// The jobs a MOPAC run does before the one that computes (see WarmUpJobs).
constexpr int kMopacWarmUpJobs = 3;

std::string Number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.12g", v);
  return text;
}

const char* Keyword(int32_t method) {
  switch (static_cast<Method>(method)) {
    case Method::Mndo: return "MNDO";
    case Method::Am1: return "AM1";
    case Method::Pm3: return "PM3";
    case Method::MndoD: return "MNDOD";
    default: return "";
  }
}

const char* MultiplicityKeyword(int32_t multiplicity) {
  static const char* const kNames[] = {"", "SINGLET", "DOUBLET", "TRIPLET", "QUARTET", "QUINTET", "SEXTET", "SEPTET"};
  return multiplicity >= 1 && multiplicity <= 7 ? kNames[multiplicity] : "";
}

// The whole file in one read into a string of its size (an auxiliary file
// of a large system runs to megabytes).
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  std::string text(static_cast<size_t>(size), '\0');
  in.seekg(0);
  in.read(text.data(), size);
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

// The auxiliary output as keys (without their units and counts) and values.
std::map<std::string, std::vector<double>> AuxValues(const std::string& aux, std::map<std::string, std::string>* texts) {
  // Read in place, line by line and word by word, where string streams
  // copied every line and word of a file of megabytes: the words are those
  // a stream reads (split at the classic white space), a value is a word
  // that strtod reads whole, with Fortran's D exponent read as E.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  std::map<std::string, std::vector<double>> values;
  std::vector<double>* current = nullptr;
  std::string key, word;
  const char* const text = aux.c_str();
  const size_t size = aux.size();
  for (size_t at = 0; at < size;) {
    size_t end = aux.find('\n', at);
    if (end == std::string::npos) end = size;
    const std::string_view line(text + at, end - at);
    at = end + 1;
    size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) continue;
    size_t eq = line.find('=');
    std::string_view rest = line;
    if (eq != std::string_view::npos && std::isalpha(static_cast<unsigned char>(line[first]))) {
      key.assign(line.substr(first, eq - first));
      size_t cut = key.find_first_of(":[");
      if (cut != std::string::npos) key.resize(cut);
      rest = line.substr(eq + 1);
      current = &values[key];
      if (texts) (*texts)[key] = std::string(rest);
    } else if (key.empty()) {
      continue;
    }
    for (size_t w = 0; w < rest.size();) {
      while (w < rest.size() && blank(rest[w])) ++w;
      size_t e = w;
      while (e < rest.size() && !blank(rest[e])) ++e;
      if (e == w) break;
      const std::string_view token = rest.substr(w, e - w);
      w = e;
      // A word without D or d is read where it stands by from_chars, which
      // reads a decimal number to the same double as strtod (both round
      // correctly) and is several times as fast; a leading plus sign is
      // passed over first. Any other word, and any that from_chars does
      // not read whole, goes to strtod as before (a copy, D read as E).
      bool fortran = false;
      for (char c : token) fortran = fortran || c == 'D' || c == 'd';
      if (!fortran) {
        const char* first = token.data();
        const char* last = first + token.size();
        if (*first == '+' && last - first > 1 && (std::isdigit(static_cast<unsigned char>(first[1])) || first[1] == '.'))
          ++first;
        double v = 0;
        const std::from_chars_result read = std::from_chars(first, last, v);
        if (read.ec == std::errc() && read.ptr == last) {
          current->push_back(v);
          continue;
        }
      }
      word.assign(token);
      for (char& c : word)
        if (c == 'D' || c == 'd') c = 'E';
      char* stop = nullptr;
      double v = std::strtod(word.c_str(), &stop);
      if (stop == word.c_str() + word.size()) current->push_back(v);
    }
  }
  return values;
}

// MOPAC's own words for a failure: the lines of its box of error and
// termination messages, else its lines that say "error" or "unable".
std::string MopacMessage(const std::string& out) {
  std::istringstream in(out);
  std::string line, message;
  bool inBox = false;
  auto add = [&](std::string text) {
    size_t a = text.find_first_not_of(" *");
    size_t b = text.find_last_not_of(" *");
    if (a == std::string::npos) return;
    text = text.substr(a, b - a + 1);
    if (text.find("JOB ENDED NORMALLY") != std::string::npos) return;
    if (message.find(text) != std::string::npos) return;
    message += (message.empty() ? "" : "; ") + text;
  };
  while (std::getline(in, line)) {
    if (line.find("Error and normal termination messages") != std::string::npos) {
      inBox = true;
      continue;
    }
    if (inBox && line.find("*****") != std::string::npos && !message.empty()) break;
    if (inBox) add(line);
  }
  if (message.empty()) {
    std::istringstream again(out);
    while (std::getline(again, line))
      if (line.find("ERROR") != std::string::npos || line.find("UNABLE") != std::string::npos ||
          line.find("Error") != std::string::npos)
        add(line);
  }
  return message;
}

// The place of MOPAC's orbital label within an atom's functions in the
// shared order (s; px, py, pz; d0, d+1, d-1, d+2, d-2); -1 when unknown.
int32_t ComponentOf(const std::string& label) {
  static const std::map<std::string, int32_t> kPlaces = {
      {"S", 0},  {"PX", 1}, {"PY", 2}, {"PZ", 3}, {"Z2", 4}, {"XZ", 5},
      {"YZ", 6}, {"X2", 7}, {"XY", 8}};
  auto it = kPlaces.find(label);
  return it == kPlaces.end() ? -1 : it->second;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// Runs `program` with `arguments` in `folder` (no shell), its standard input
// from /dev/null, its standard output into `output` in the folder (or
// /dev/null when empty), one OpenMP thread and `extra` added to the
// environment. False, with the reason, when it cannot start, is lost or was
// stopped; else its wait status. `stop` is asked at pauses that grow to
// `longestPause`.
bool RunProgram(const std::string& program, std::vector<std::string> arguments, const std::filesystem::path& folder,
                const std::vector<std::string>& extra, const std::string& output, const std::function<bool()>& stop,
                int* status, std::string* why,
                std::chrono::microseconds longestPause = std::chrono::microseconds(20000)) {
  platform::ChildSetup setup;
  setup.folder = folder.string();
  setup.searchPath = true;
  setup.input = platform::ChildStream::Null();
  setup.output = output.empty() ? platform::ChildStream::Null() : platform::ChildStream::File((folder / output).string());
  setup.error = platform::ChildStream::Null();
  // The program's own threads stay at one: the server runs beside the workbench.
  setup.environment = {"OMP_NUM_THREADS=1"};
  setup.environment.insert(setup.environment.end(), extra.begin(), extra.end());
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  platform::ChildProcess child;
  std::string error;
  if (!child.Start(argv, setup, &error)) {
    *why = program + " cannot be started: " + error;
    return false;
  }
  auto pause = std::chrono::microseconds(200);
  while (child.IsRunning()) {
    if (stop && stop()) {
      child.Terminate(0);
      *why = "the run was stopped";
      return false;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, longestPause);
  }
  *status = child.Status();
  if (*status == -1) {
    *why = program + "'s process was lost";
    return false;
  }
  return true;
}

// A private folder under the temporary folder, removed with its contents
// when the object goes.
struct PrivateFolder {
  std::filesystem::path path;
  std::string error;
  explicit PrivateFolder(const char* prefix) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
      error = "no private folder can be made in " + base.string();
    else
      path = pattern;
  }
  ~PrivateFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

std::string MopacProgram() {
  const char* program = std::getenv("QUELMAR_MOPAC");
  return program && *program ? program : "mopac";
}

namespace {

// The input of one MOPAC run: `task` the keywords of what it does, the
// optimisation flag of each atom's coordinates from `moving` (all 1 when
// empty).
// The keyword line of one MOPAC job: `task` the keywords of what it does,
// then the system's charge and spin, the SCF's limits and the external
// parameters.
std::string MopacKeywordLine(const MethodParameters& parameters, const QuantumSystem& system,
                             const std::string& task) {
  const double convergence = std::min(system.scfConvergence > 0 ? system.scfConvergence : 1e-4, 1e-4);
  std::string keywords = std::string(Keyword(parameters.method)) + " " + task + " GEO-OK";
  keywords += " CHARGE=" + std::to_string(system.charge);
  if (system.uhf) keywords += " UHF";
  keywords += " " + std::string(MultiplicityKeyword(system.multiplicity));
  keywords += " SCFCRT=" + Number(convergence);
  keywords += " ITRY=" + std::to_string(std::max(system.scfIterations, 1));
  keywords += " THREADS=1 EXTERNAL=parameters.txt";
  return keywords;
}

MopacInput MopacRunInput(const MethodParameters& parameters, const QuantumSystem& system,
                         const std::vector<Vec3>& positions, const std::string& task,
                         const std::vector<bool>& moving) {
  MopacInput in;
  in.job = MopacKeywordLine(parameters, system, task) + "\nquelmar\n\n";
  for (size_t i = 0; i < positions.size(); ++i) {
    const Vec3& p = positions[i];
    const char* flag = i < moving.size() && !moving[i] ? " 0 " : " 1 ";
    in.job += ElementSymbol(system.atomicNumbers[i]) + " " + Number(p[0]) + flag + Number(p[1]) + flag +
              Number(p[2]) + flag + "\n";
  }
  // Every element once, its independent values that are not 0.
  std::vector<bool> seen(parameters.nddo.size(), false);
  for (int32_t z : system.atomicNumbers) {
    if (z <= 0 || static_cast<size_t>(z) >= seen.size() || seen[static_cast<size_t>(z)]) continue;
    seen[static_cast<size_t>(z)] = true;
    const NddoElement& e = parameters.nddo[static_cast<size_t>(z)];
    const std::string symbol = ElementSymbol(z);
    const std::pair<const char*, double> values[] = {
        {"USS", e.uss},     {"UPP", e.upp},   {"UDD", e.udd}, {"BETAS", e.betas}, {"BETAP", e.betap},
        {"BETAD", e.betad}, {"ZS", e.zs},     {"ZP", e.zp},   {"ZD", e.zd},       {"ALP", e.alp},
        {"GSS", e.gss},     {"GSP", e.gsp},   {"GPP", e.gpp}, {"GP2", e.gp2},     {"HSP", e.hsp},
        {"ZSN", e.zsn},     {"ZPN", e.zpn},   {"ZDN", e.zdn}};
    for (const auto& [name, value] : values)
      if (value != 0) in.parameters += std::string(name) + " " + symbol + " " + Number(value) + "\n";
    for (int32_t t = 0; t < kGaussianTerms; ++t) {
      const size_t k = static_cast<size_t>(t);
      if (e.k[k] == 0 && e.l[k] == 0 && e.m[k] == 0) continue;
      const std::string n = std::to_string(t + 1);
      in.parameters += "FN1" + n + " " + symbol + " " + Number(e.k[k]) + "\n";
      in.parameters += "FN2" + n + " " + symbol + " " + Number(e.l[k]) + "\n";
      in.parameters += "FN3" + n + " " + symbol + " " + Number(e.m[k]) + "\n";
    }
  }
  in.parameters += "END\n";
  return in;
}

// The jobs a MOPAC run does before the one that computes: H2 read without
// an SCF (0SCF, a few milliseconds each). MOPAC rates the processor at the
// end of each of a run's first three jobs that write an auxiliary file and
// last over a second (of wall time: a busy machine or a large system), by a
// loop that spends about a second of CPU time; the fourth job is spared it.
std::string WarmUpJobs(int32_t method) {
  std::string jobs;
  for (int k = 0; k < kMopacWarmUpJobs; ++k)
    jobs += std::string(Keyword(method)) + " 0SCF THREADS=1\nwarm-up\n\nH 0 0 0\nH 0 0 0.74\n\n";
  return jobs;
}

}  // namespace

MopacInput MakeMopacInput(const MethodParameters& parameters, const QuantumSystem& system,
                          const std::vector<Vec3>& positions) {
  // MOS=99999 asks for every orbital: by default the auxiliary file holds
  // only the ten on either side of the gap; XP and XS leave out the density
  // and overlap matrices, which nothing reads. The warm-up jobs come first.
  MopacInput in =
      MopacRunInput(parameters, system, positions, "1SCF GRADIENTS AUX(PRECISION=9,MOS=99999,XP,XS)", {});
  in.job = WarmUpJobs(parameters.method) + in.job;
  return in;
}

MopacInput MakeMopacOptimisationInput(const MethodParameters& parameters, const QuantumSystem& system,
                                      const std::vector<Vec3>& positions, const MopacOptimisation& optimisation) {
  // One MOPAC process runs, in turn:
  // - The warm-up jobs (WarmUpJobs): the optimisation, the fourth job, is
  //   spared MOPAC's rating of the processor.
  // - The optimisation, its auxiliary output at MOPAC's default precision:
  //   that output gives each point as it is reached, for the view, and asks
  //   MOPAC for no more work than its own optimisation does (an explicit
  //   PRECISION also tightens what MOPAC computes at every cycle).
  // - One evaluation at the geometry reached (OLDGEO), with the precision,
  //   the atoms' gradients and every orbital the results need; its SCF
  //   starts from the optimisation's last density (DENOUT, OLDENS), so it
  //   takes a cycle or two and is bound by the run's SCF limits no more
  //   than the optimisation's last point was.
  // MOPAC asks LET before it takes a gradient norm below 0.01.
  const std::string job = WarmUpJobs(parameters.method);
  std::string task = optimisation.optimiser.empty() ? "" : optimisation.optimiser + " ";
  task += "GNORM=" + Number(optimisation.gradientNorm) + " CYCLES=" + std::to_string(std::max(1, optimisation.cycles));
  if (optimisation.gradientNorm < 0.01) task += " LET";
  task += " AUX DENOUT";
  MopacInput in = MopacRunInput(parameters, system, positions, task, optimisation.moving);
  in.job = job + in.job + "\n" +
           MopacKeywordLine(parameters, system, "1SCF OLDGEO OLDENS GRADIENTS AUX(PRECISION=9,MOS=99999,XP,XS)") +
           "\nquelmar\n\n";
  return in;
}

QuantumResult ReadMopacOutput(const std::string& aux, const std::string& out, const MethodParameters& parameters,
                              const QuantumSystem& system) {
  QuantumResult r;
  const size_t n = system.atomicNumbers.size();
  std::map<std::string, std::string> texts;
  std::map<std::string, std::vector<double>> v = AuxValues(aux, &texts);
  auto fail = [&](const std::string& why) {
    QuantumResult bad;
    const std::string said = MopacMessage(out);
    bad.error = why + (said.empty() ? "" : " (MOPAC: " + said + ")");
    return bad;
  };
  if (out.find("UNABLE TO ACHIEVE SELF-CONSISTENCE") != std::string::npos ||
      out.find("SCF FAILED TO CONVERGE") != std::string::npos)
    return fail("the SCF did not converge");
  const std::vector<double>& heat = v["HEAT_OF_FORMATION"];
  std::vector<double> gradient = v["GRADIENTS"];
  if (heat.size() != 1) return fail("MOPAC gave no heat of formation");
  // At a stationary point MOPAC leaves the vector out and gives only its
  // norm: the gradient is zero to the precision MOPAC prints.
  const std::vector<double>& norm = v["GRADIENT_NORM"];
  if (gradient.empty() && norm.size() == 1 && std::abs(norm[0]) < 1e-2) gradient.assign(3 * n, 0.0);
  if (gradient.size() != 3 * n) return fail("MOPAC gave no gradient");
  r.heatOfFormation = heat[0];
  r.energy = heat[0];
  r.bindingEnergy = heat[0];
  for (int32_t z : system.atomicNumbers)
    if (z > 0 && static_cast<size_t>(z) < parameters.nddo.size()) r.bindingEnergy -= parameters.nddo[size_t(z)].eheat;
  r.gradient.resize(n);
  for (size_t i = 0; i < n; ++i) r.gradient[i] = {gradient[3 * i], gradient[3 * i + 1], gradient[3 * i + 2]};
  if (v["ATOM_CHARGES"].size() == n) r.charges = v["ATOM_CHARGES"];
  if (v["DIP_VEC"].size() == 3) r.dipole = {v["DIP_VEC"][0], v["DIP_VEC"][1], v["DIP_VEC"][2]};

  // Spin populations of the atoms from those of their functions (UHF).
  const std::vector<double>& atomOf = v["AO_ATOMINDEX"];
  const std::vector<double>& aoSpins = v["AO_SPINS"];
  if (!aoSpins.empty() && aoSpins.size() == atomOf.size()) {
    r.spinPopulations.assign(n, 0.0);
    for (size_t f = 0; f < aoSpins.size(); ++f)
      if (atomOf[f] >= 1 && atomOf[f] <= static_cast<double>(n)) r.spinPopulations[size_t(atomOf[f]) - 1] += aoSpins[f];
  }

  // Orbitals, reordered into the shared basis-function order.
  std::vector<std::string> labels;
  {
    // The symmetry types are words between the key line and the next key
    // (the lines looked at where they stand, only those words copied).
    bool inside = false;
    for (size_t at = 0; at < aux.size();) {
      size_t end = aux.find('\n', at);
      if (end == std::string::npos) end = aux.size();
      const std::string_view line(aux.data() + at, end - at);
      at = end + 1;
      size_t first = line.find_first_not_of(' ');
      if (first == std::string_view::npos) continue;
      if (line.find('=') != std::string_view::npos && std::isalpha(static_cast<unsigned char>(line[first]))) {
        inside = line.compare(first, 12, "ATOM_SYMTYPE") == 0;
        if (inside) {
          for (const std::string& w : Words(std::string(line.substr(line.find('=') + 1)))) labels.push_back(w);
        }
        continue;
      }
      if (inside)
        for (const std::string& w : Words(std::string(line))) labels.push_back(w);
    }
  }
  const size_t b = atomOf.size();
  if (b > 0 && labels.size() == b) {
    // The first function of each atom in the shared order.
    std::vector<int32_t> functionsOfAtom(n, 0);
    for (double a : atomOf)
      if (a >= 1 && a <= static_cast<double>(n)) ++functionsOfAtom[static_cast<size_t>(a) - 1];
    std::vector<int32_t> firstOfAtom(n, 0);
    for (size_t i = 1; i < n; ++i) firstOfAtom[i] = firstOfAtom[i - 1] + functionsOfAtom[i - 1];
    std::vector<int32_t> place(b, -1);
    bool known = true;
    for (size_t f = 0; f < b; ++f) {
      const int32_t component = ComponentOf(labels[f]);
      const size_t atom = static_cast<size_t>(atomOf[f]) - 1;
      if (component < 0 || atom >= n || component >= functionsOfAtom[atom]) {
        known = false;
        break;
      }
      place[f] = firstOfAtom[atom] + component;
    }
    const char* const spinKeys[2][3] = {{"EIGENVALUES", "MOLECULAR_ORBITAL_OCCUPANCIES", "EIGENVECTORS"},
                                        {"ALPHA_EIGENVALUES", "ALPHA_MOLECULAR_ORBITAL_OCCUPANCIES",
                                         "ALPHA_EIGENVECTORS"}};
    const char* const betaKeys[3] = {"BETA_EIGENVALUES", "BETA_MOLECULAR_ORBITAL_OCCUPANCIES", "BETA_EIGENVECTORS"};
    std::vector<const char* const*> spins;
    if (!v["EIGENVECTORS"].empty()) spins.push_back(spinKeys[0]);
    if (!v["ALPHA_EIGENVECTORS"].empty()) spins = {spinKeys[1], betaKeys};
    Orbitals o;
    o.basisFunctions = static_cast<int32_t>(b);
    o.spins = static_cast<int32_t>(spins.size());
    for (const char* const* keys : spins) {
      const std::vector<double>& e = v[keys[0]];
      const std::vector<double>& occ = v[keys[1]];
      const std::vector<double>& c = v[keys[2]];
      if (known && (e.size() != b || occ.size() != b || c.size() != b * b))
        return fail("MOPAC gave " + std::to_string(e.size()) + " of the " + std::to_string(b) + " orbitals");
      if (!known) {
        o.spins = 0;
        break;
      }
      o.energies.insert(o.energies.end(), e.begin(), e.end());
      o.occupancies.insert(o.occupancies.end(), occ.begin(), occ.end());
      const size_t at = o.coefficients.size();
      o.coefficients.resize(at + b * b);
      for (size_t k = 0; k < b; ++k)
        for (size_t f = 0; f < b; ++f) o.coefficients[at + k * b + static_cast<size_t>(place[f])] = c[k * b + f];
    }
    if (o.spins > 0) r.orbitals = std::move(o);
  }

  // Never a result that is not a number.
  bool finite = std::isfinite(r.heatOfFormation);
  for (const Vec3& g : r.gradient)
    for (double x : g) finite = finite && std::isfinite(x);
  for (double q : r.charges) finite = finite && std::isfinite(q);
  if (!finite) return fail("MOPAC's results are not numbers");
  return r;
}

namespace {

// Writes `input` into a fresh private folder, runs MOPAC on it and answers
// its printout and auxiliary output; false, with the reason, when MOPAC
// could not run to its end.
bool RunMopacInFolder(const MopacInput& input, const std::function<bool()>& stop, std::string* out,
                      std::string* aux, std::string* why) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "quelmar-mopac-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    *why = "no private folder for MOPAC can be made in " + base.string();
    return false;
  }
  const fs::path folder = pattern;
  struct Cleanup {
    fs::path folder;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } cleanup{folder};
  {
    std::ofstream job(folder / "job.mop", std::ios::binary);
    job << input.job;
    std::ofstream external(folder / "parameters.txt", std::ios::binary);
    external << input.parameters;
    if (!job || !external) {
      *why = "MOPAC's input cannot be written in " + folder.string();
      return false;
    }
  }
  int status = 0;
  if (!RunProgram(MopacProgram(), {"job.mop"}, folder, {}, "", stop, &status, why)) return false;
  *out = ReadText(folder / "job.out");
  *aux = ReadText(folder / "job.aux");
  if (!WIFEXITED(status)) {
    *why = "MOPAC ended abnormally";
    return false;
  }
  return true;
}

double SquareOf(double x) { return x * x; }

std::array<Vec3, 3> TurnAbout(Vec3 axis, double angle) {
  const double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  for (double& x : axis) x /= n;
  const Vec3& u = axis;
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  return {{{t * u[0] * u[0] + c, t * u[0] * u[1] - s * u[2], t * u[0] * u[2] + s * u[1]},
           {t * u[0] * u[1] + s * u[2], t * u[1] * u[1] + c, t * u[1] * u[2] - s * u[0]},
           {t * u[0] * u[2] - s * u[1], t * u[1] * u[2] + s * u[0], t * u[2] * u[2] + c}}};
}

}  // namespace

// One turned frame alone cannot do: the three squares of a turned frame sum
// to those of the first, leaving two equations for the three products. Two
// turns give six, well conditioned.
const std::array<std::array<Vec3, 3>, 2> kMopacCiTurns = {TurnAbout({1, 2, 3}, 1.0), TurnAbout({2, -1, 1}, 1.3)};

MopacInput MakeMopacCiInput(const MethodParameters& parameters, const QuantumSystem& system,
                            const std::vector<Vec3>& positions, int32_t occupied, int32_t unoccupied) {
  const std::string task = "1SCF CIS C.I.=(" + std::to_string(occupied + unoccupied) + "," +
                           std::to_string(occupied) + ") MECI NOSYM";
  MopacInput in = MopacRunInput(parameters, system, positions, task, {});
  for (const std::array<Vec3, 3>& turn : kMopacCiTurns) {
    std::vector<Vec3> turned(positions.size());
    for (size_t i = 0; i < positions.size(); ++i)
      for (size_t k = 0; k < 3; ++k)
        turned[i][k] = turn[k][0] * positions[i][0] + turn[k][1] * positions[i][1] + turn[k][2] * positions[i][2];
    in.job += "\n" + MopacRunInput(parameters, system, turned, task, {}).job;
  }
  return in;
}

std::vector<std::vector<MopacCiState>> ReadMopacCiStates(const std::string& out) {
  std::vector<std::vector<MopacCiState>> tables;
  std::istringstream in(out);
  std::string line;
  auto number = [](const std::string& word, double* value) {
    char* end = nullptr;
    *value = std::strtod(word.c_str(), &end);
    return end != word.c_str() && *end == 0 && std::isfinite(*value);
  };
  while (std::getline(in, line)) {
    if (line.find("STATE") == std::string::npos || line.find("ENERGY (EV)") == std::string::npos ||
        line.find("POLARIZATION") == std::string::npos)
      continue;
    std::vector<MopacCiState> table;
    bool started = false;
    while (std::getline(in, line)) {
      const std::vector<std::string> w = Words(line);
      if (w.empty()) {
        if (started) break;
        continue;
      }
      if (w[0] == "ABSOLUTE") continue;
      // index[+] absolute relative q.n.[+] spin [symmetry] [x y z]
      size_t spinAt = 0;
      int32_t spin = -1;
      static const char* const kSpins[] = {"SINGLET", "TRIPLET", "QUINTET"};
      for (size_t k = 3; k < w.size() && spin < 0; ++k)
        for (int32_t s = 0; s < 3; ++s)
          if (w[k] == kSpins[s]) spin = s, spinAt = k;
      MopacCiState state;
      if (w.size() < 5 || spin < 0 || !number(w[1], &state.energy)) break;
      started = true;
      state.spin = spin;
      state.root = w[0].back() == '+';
      if (w.size() >= spinAt + 4) {
        Vec3 squares{};
        bool all = true;
        for (size_t k = 0; k < 3; ++k) all = all && number(w[w.size() - 3 + k], &squares[k]);
        if (all) state.squares = squares;
      }
      table.push_back(state);
    }
    tables.push_back(std::move(table));
  }
  return tables;
}

namespace {

// The products (xy, xz, yz) of the components of a dipole (or the sums of
// them over a set of states) from its squares in the three frames, by least
// squares: each turned axis i gives t_i - sum_j R_ij^2 s_j = 2 sum_{j<k} R_ij R_ik p_jk.
Eigen::Vector3d CiProducts(const Vec3& own, const std::array<Vec3, 2>& turned) {
  Eigen::Matrix<double, 6, 3> a;
  Eigen::Matrix<double, 6, 1> rest;
  for (size_t f = 0; f < 2; ++f)
    for (size_t i = 0; i < 3; ++i) {
      const Vec3& r = kMopacCiTurns[f][i];
      const Eigen::Index row = Eigen::Index(3 * f + i);
      a(row, 0) = 2 * r[0] * r[1];
      a(row, 1) = 2 * r[0] * r[2];
      a(row, 2) = 2 * r[1] * r[2];
      rest(row) = turned[f][i] - SquareOf(r[0]) * own[0] - SquareOf(r[1]) * own[1] - SquareOf(r[2]) * own[2];
    }
  return a.colPivHouseholderQr().solve(rest);
}

// How far a product may be from what the printed digits allow (e^2 Å^2).
constexpr double kCiProductSlack = 2e-3;

// The dipole of one state from its squares and products; false when no
// single direction gives them (e Å).
bool CiDipoleOfState(const Vec3& squares, const Eigen::Vector3d& p, Vec3* m) {
  *m = {0, 0, 0};
  size_t big = 0;
  for (size_t k = 1; k < 3; ++k)
    if (squares[k] > squares[big]) big = k;
  if (squares[big] <= 0) return true;
  auto product = [&](size_t j, size_t k) { return j + k == 1 ? p(0) : j + k == 2 ? p(1) : p(2); };
  (*m)[big] = std::sqrt(squares[big]);
  for (size_t k = 0; k < 3; ++k) {
    if (k == big) continue;
    const double size = std::sqrt(squares[k]);
    const double pk = product(big, k);
    if (std::abs(std::abs(pk) - (*m)[big] * size) > kCiProductSlack + 0.02 * (*m)[big] * size) return false;
    (*m)[k] = pk < 0 && size > 0 ? -size : size;
  }
  return true;
}

}  // namespace

std::string MopacExcitedStates(const std::vector<std::vector<MopacCiState>>& tables,
                               std::vector<ExcitedState>* excited) {
  constexpr double kBohrPerAngstrom = 1.0 / 0.529177210903;
  constexpr double kEvPerHartree = 27.211386245988;
  constexpr double kDebyePerEAngstrom = 2.541746473 * kBohrPerAngstrom;
  // States this close (eV) may be one degenerate set.
  constexpr double kDegenerate = 2e-3;
  excited->clear();
  if (tables.size() != 3) return "MOPAC printed " + std::to_string(tables.size()) + " tables of states, not 3";
  const std::vector<MopacCiState>& states = tables[0];
  if (states.empty()) return "MOPAC printed no states of its configuration interaction";
  for (size_t f = 1; f < 3; ++f)
    if (tables[f].size() != states.size())
      return "MOPAC printed " + std::to_string(states.size()) + " states in one frame and " +
             std::to_string(tables[f].size()) + " in a turned one";
  for (size_t n = 0; n < states.size(); ++n)
    for (size_t f = 1; f < 3; ++f)
      if (std::abs(states[n].energy - tables[f][n].energy) > 1e-3 || states[n].spin != tables[f][n].spin ||
          states[n].root != tables[f][n].root)
        return "MOPAC's state " + std::to_string(n + 1) + " differs between the frames";

  std::vector<Vec3> dipoles(states.size(), Vec3{0, 0, 0});
  for (size_t n = 0; n < states.size();) {
    // The set of states degenerate with state n (consecutive, same spin).
    size_t end = n + 1;
    while (end < states.size() && states[end].spin == states[n].spin &&
           states[end].energy - states[end - 1].energy <= kDegenerate)
      ++end;
    bool each = true;
    for (size_t k = n; k < end && each; ++k)
      each = CiDipoleOfState(states[k].squares, CiProducts(states[k].squares, {tables[1][k].squares, tables[2][k].squares}),
                             &dipoles[k]);
    if (!each) {
      // The set's sum of m m^T from its summed squares and products; its
      // principal axes, largest first, go to the set's states.
      Vec3 own{0, 0, 0};
      std::array<Vec3, 2> turned{};
      for (size_t k = n; k < end; ++k)
        for (size_t i = 0; i < 3; ++i) {
          own[i] += states[k].squares[i];
          turned[0][i] += tables[1][k].squares[i];
          turned[1][i] += tables[2][k].squares[i];
        }
      const Eigen::Vector3d p = CiProducts(own, turned);
      Eigen::Matrix3d t;
      t << own[0], p(0), p(1), p(0), own[1], p(2), p(1), p(2), own[2];
      Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(t);
      const size_t count = end - n;
      // The axes beyond the set's size must be empty to the printed digits.
      const double slack = kCiProductSlack + 0.02 * std::max(solver.eigenvalues()(2), 0.0);
      for (Eigen::Index a = 2; a >= 0; --a) {
        const double lambda = solver.eigenvalues()(a);
        const size_t rank = size_t(2 - a);
        if (rank < count) {
          const double size = std::sqrt(std::max(lambda, 0.0));
          for (size_t i = 0; i < 3; ++i) dipoles[n + rank][i] = size * solver.eigenvectors()(Eigen::Index(i), a);
        } else if (std::abs(lambda) > slack) {
          return "MOPAC's printout does not fix the direction of the transition dipole of its state " +
                 std::to_string(n + 1) + " (" + std::to_string(states[n].energy) + " eV)";
        }
      }
      if (solver.eigenvalues()(0) < -slack)
        return "MOPAC's printout does not fix the direction of the transition dipole of its state " +
               std::to_string(n + 1) + " (" + std::to_string(states[n].energy) + " eV)";
    }
    n = end;
  }
  for (size_t n = 0; n < states.size(); ++n) {
    if (states[n].root) continue;
    ExcitedState e;
    e.energy = states[n].energy;
    e.spin = states[n].spin;
    const Vec3& m = dipoles[n];
    const double m2 = (SquareOf(m[0]) + SquareOf(m[1]) + SquareOf(m[2])) * SquareOf(kBohrPerAngstrom);
    e.oscillator = 2.0 / 3.0 * e.energy / kEvPerHartree * m2;
    for (size_t k = 0; k < 3; ++k) e.dipole[k] = m[k] * kDebyePerEAngstrom + 0.0;  // never -0
    excited->push_back(e);
  }
  return "";
}

QuantumResult RunMopac(const MethodParameters& parameters, const QuantumSystem& system,
                       const std::vector<Vec3>& positions, const std::function<bool()>& stop, const CiWindow& ci) {
  QuantumResult failed;
  std::string out, aux;
  if (!RunMopacInFolder(MakeMopacInput(parameters, system, positions), stop, &out, &aux, &failed.error))
    return failed;
  QuantumResult r = ReadMopacOutput(aux, out, parameters, system);
  if (!r.error.empty() || ci.occupied <= 0 || ci.unoccupied <= 0) return r;

  // The window, cut to the orbitals the ground state has.
  const Orbitals& o = r.orbitals;
  int32_t filled = 0;
  for (int32_t k = 0; k < o.basisFunctions && size_t(k) < o.occupancies.size(); ++k)
    if (o.occupancies[size_t(k)] > 1.5) ++filled;
  if (o.spins != 1 || filled == 0 || filled >= o.basisFunctions) {
    failed.error = "configuration interaction needs a closed-shell ground state with empty orbitals";
    return failed;
  }
  const int32_t occupied = std::min(ci.occupied, filled);
  const int32_t unoccupied = std::min(ci.unoccupied, o.basisFunctions - filled);
  std::string ciOut, ciAux;
  if (!RunMopacInFolder(MakeMopacCiInput(parameters, system, positions, occupied, unoccupied), stop, &ciOut, &ciAux,
                        &failed.error))
    return failed;
  const std::vector<std::vector<MopacCiState>> tables = ReadMopacCiStates(ciOut);
  std::string why = MopacExcitedStates(tables, &r.excitedStates);
  if (!why.empty()) {
    const std::string said = MopacMessage(ciOut);
    failed.error = why + (said.empty() ? "" : " (MOPAC: " + said + ")");
    return failed;
  }
  return r;
}

namespace {

// The number after "=" of a line of the auxiliary output (D exponents).
bool AuxNumber(std::string_view line, double* value) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  std::string text(line.substr(eq + 1));
  for (char& c : text)
    if (c == 'D' || c == 'd') c = 'E';
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return end != text.c_str();
}

}  // namespace

size_t ReadMopacCycles(std::string_view aux, size_t atoms, std::vector<MopacCycle>* cycles) {
  static constexpr std::string_view kHeat = "HEAT_OF_FORM_UPDATED";
  static constexpr std::string_view kNorm = "GRADIENT_UPDATED";
  static constexpr std::string_view kPlaces = "ATOM_X_UPDATED";
  size_t done = 0;
  for (;;) {
    // A point: its heat, the gradient's norm, then the key of the
    // coordinates followed by 3 x atoms numbers.
    const size_t heatAt = aux.find(kHeat, done);
    if (heatAt == std::string_view::npos) return done;
    const size_t normAt = aux.find(kNorm, heatAt);
    const size_t placesAt = aux.find(kPlaces, heatAt);
    if (normAt == std::string_view::npos || placesAt == std::string_view::npos || normAt > placesAt) return done;
    MopacCycle c;
    const size_t heatEnd = aux.find('\n', heatAt), normEnd = aux.find('\n', normAt);
    size_t at = aux.find('\n', placesAt);
    if (heatEnd == std::string_view::npos || normEnd == std::string_view::npos || at == std::string_view::npos)
      return done;
    if (!AuxNumber(aux.substr(heatAt, heatEnd - heatAt), &c.heatOfFormation) ||
        !AuxNumber(aux.substr(normAt, normEnd - normAt), &c.gradientNorm))
      return done;
    std::vector<double> values;
    values.reserve(3 * atoms);
    while (values.size() < 3 * atoms) {
      // Only whole lines: the last one may still be being written.
      const size_t lineEnd = aux.find('\n', at + 1);
      if (lineEnd == std::string_view::npos) return done;
      const std::string line(aux.substr(at + 1, lineEnd - at - 1));
      bool numbers = false;
      for (const char* word = line.c_str();;) {
        while (*word == ' ' || *word == '\t' || *word == '\r') ++word;
        char* end = nullptr;
        const double v = std::strtod(word, &end);
        if (end == word || (*end != 0 && *end != ' ' && *end != '\t' && *end != '\r')) break;
        values.push_back(v);
        numbers = true;
        word = end;
      }
      // A key before the coordinates are complete: this point is not one.
      if (!numbers) {
        done = lineEnd;
        break;
      }
      at = lineEnd;
    }
    if (values.size() < 3 * atoms) continue;
    c.positions.resize(atoms);
    for (size_t i = 0; i < atoms; ++i) c.positions[i] = {values[3 * i], values[3 * i + 1], values[3 * i + 2]};
    cycles->push_back(std::move(c));
    done = at;
  }
}

std::vector<Vec3> RunMopacOptimisation(const MethodParameters& parameters, const QuantumSystem& system,
                                       const std::vector<Vec3>& positions, const MopacOptimisation& optimisation,
                                       const std::function<bool()>& stop,
                                       const std::function<void(const MopacCycle&)>& point, std::string* why,
                                       QuantumResult* results) {
  PrivateFolder folder("quelmar-mopac");
  if (!folder.error.empty()) {
    *why = folder.error;
    return {};
  }
  const MopacInput input = MakeMopacOptimisationInput(parameters, system, positions, optimisation);
  {
    std::ofstream job(folder.path / "job.mop", std::ios::binary);
    job << input.job;
    std::ofstream external(folder.path / "parameters.txt", std::ios::binary);
    external << input.parameters;
    if (!job || !external) {
      *why = "MOPAC's input cannot be written in " + folder.path.string();
      return {};
    }
  }
  // While MOPAC runs, each look for a stop also reads what its auxiliary
  // output has gained and hands on the points completed since.
  std::string text;
  size_t read = 0;
  std::vector<Vec3> last;
  auto follow = [&] {
    std::ifstream in(folder.path / "job.aux", std::ios::binary | std::ios::ate);
    if (!in) return;
    const std::streamoff size = in.tellg();
    const size_t had = text.size();
    if (size <= static_cast<std::streamoff>(had)) return;
    text.resize(static_cast<size_t>(size));
    in.seekg(static_cast<std::streamoff>(had));
    in.read(text.data() + had, size - static_cast<std::streamoff>(had));
    text.resize(had + static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    if (text.size() == had) return;
    std::vector<MopacCycle> cycles;
    read += ReadMopacCycles(std::string_view(text).substr(read), positions.size(), &cycles);
    for (const MopacCycle& c : cycles) {
      last = c.positions;
      point(c);
    }
  };
  // MOPAC's cycles take tens of milliseconds and more: looking every 50 ms
  // keeps the view and a stop prompt without waking the server needlessly.
  int status = 0;
  const bool ran = RunProgram(MopacProgram(), {"job.mop"}, folder.path, {}, "", [&] {
    follow();
    return stop && stop();
  }, &status, why, std::chrono::milliseconds(50));
  if (!ran) return {};
  follow();
  const std::string out = ReadText(folder.path / "job.out");
  if (!WIFEXITED(status)) {
    *why = "MOPAC ended abnormally";
    return {};
  }
  // The last job's part of the auxiliary output: the evaluation at the
  // geometry reached when MOPAC came to it, else the optimisation's end.
  const size_t lastJob = text.rfind("START OF MOPAC FILE");
  const std::string finalPart = lastJob == std::string::npos ? text : text.substr(lastJob);
  const bool evaluated = finalPart.find("OLDGEO") != std::string::npos;
  // The optimised geometry, else the last point written.
  std::map<std::string, std::vector<double>> v = AuxValues(finalPart, nullptr);
  const std::vector<double>& optimised = v["ATOM_X_OPT"];
  if (optimised.size() == 3 * positions.size()) {
    last.resize(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) last[i] = {optimised[3 * i], optimised[3 * i + 1], optimised[3 * i + 2]};
  }
  if (last.empty() || v["HEAT_OF_FORMATION"].empty()) {
    const std::string said = MopacMessage(out);
    *why = "MOPAC's optimisation gave no geometry" + (said.empty() ? std::string() : " (MOPAC: " + said + ")");
    return {};
  }
  if (results && optimisation.results && evaluated) *results = ReadMopacOutput(finalPart, out, parameters, system);
  return last;
}

}  // namespace engine::se

namespace engine::se {
namespace {

Vec3 Minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }

constexpr double kDegree = 57.29577951308232;

// MOPAC 7's words for a failure: its lines that say what stopped it.
std::string Mopac7Message(const std::string& out) {
  std::istringstream in(out);
  std::string line, message;
  while (std::getline(in, line)) {
    size_t a = line.find_first_not_of(' ');
    if (a == std::string::npos || line.find("==") != std::string::npos) continue;
    std::string text = line.substr(a, line.find_last_not_of(' ') - a + 1);
    if (text == "ERROR IN READ OF FIRST THREE LINES") continue;  // it looks for a next job and finds none
    for (const char* word : {"ERROR", "NOT PRESENT", "NOT AVAILABLE", "UNABLE", "FAULTY", "STOPPED", "IMPOSSIBLE",
                             "UNRECOGNIZED", "CANNOT", "TOO "})
      if (text.find(word) != std::string::npos && message.find(text) == std::string::npos) {
        message += (message.empty() ? "" : "; ") + text;
        break;
      }
  }
  return message;
}

}  // namespace

std::string Mopac7Program() {
  const char* program = std::getenv("QUELMAR_MOPAC7");
  return program && *program ? program : "/usr/lib/mopac7/mopac7";
}

Mopac7Input MakeMopac7Input(const QuantumSystem& system, const std::vector<Vec3>& positions) {
  Mopac7Input in;
  const size_t n = positions.size();
  if (n == 0 || n != system.atomicNumbers.size()) {
    in.error = "the system has no atoms";
    return in;
  }
  constexpr double kApart = 1e-4;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      if (Length(Minus(positions[i], positions[j])) <= kApart) {
        in.error = "atoms " + std::to_string(i + 1) + " and " + std::to_string(j + 1) + " are in one place";
        return in;
      }
  // The first three atoms: atom 1, the first atom apart from it, and the
  // atom farthest off their line.
  in.order.push_back(0);
  for (size_t i = 1; i < n && in.order.size() < 2; ++i)
    if (Length(Minus(positions[i], positions[0])) > kApart) in.order.push_back(i);
  if (n >= 2 && in.order.size() < 2) {
    in.error = "two atoms are in one place";
    return in;
  }
  Vec3 ex{1, 0, 0}, ey{0, 1, 0};
  if (n >= 2) {
    const Vec3 d = Minus(positions[in.order[1]], positions[0]);
    ex = {d[0] / Length(d), d[1] / Length(d), d[2] / Length(d)};
    ey = std::abs(ex[0]) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
  }
  if (n >= 3) {
    // The atom farthest off the line, for the best-conditioned frame.
    double farthest = 0;
    size_t third = 0;
    for (size_t i = 1; i < n; ++i) {
      if (i == in.order[1]) continue;
      const Vec3 d = Minus(positions[i], positions[0]);
      const Vec3 off = Minus(d, Vec3{Dot(d, ex) * ex[0], Dot(d, ex) * ex[1], Dot(d, ex) * ex[2]});
      if (Length(off) > farthest) farthest = Length(off), third = i, ey = off;
    }
    if (farthest > 1e-2) in.order.push_back(third);
    if (in.order.size() < 3) {
      in.error = "MOPAC 7 cannot be given a linear chain of more than two atoms";
      return in;
    }
  }
  {
    const double dotx = Dot(ey, ex);
    ey = Minus(ey, Vec3{dotx * ex[0], dotx * ex[1], dotx * ex[2]});
    const double l = Length(ey);
    ey = {ey[0] / l, ey[1] / l, ey[2] / l};
  }
  const Vec3 ez = Cross(ex, ey);
  in.axes = {ex, ey, ez};
  for (size_t i = 0; i < n; ++i)
    if (std::find(in.order.begin(), in.order.end(), i) == in.order.end()) in.order.push_back(i);
  for (size_t k = 0; k < n; ++k) {
    const Vec3 d = Minus(positions[in.order[k]], positions[0]);
    in.frame.push_back({Dot(d, ex), Dot(d, ey), Dot(d, ez)});
  }

  std::string keywords = "MINDO3 1SCF GRAD XYZ VECTORS CHARGE=" + std::to_string(system.charge);
  if (system.uhf) keywords += " UHF";
  keywords += " " + std::string(MultiplicityKeyword(system.multiplicity));
  const double convergence = std::min(system.scfConvergence > 0 ? system.scfConvergence : 1e-4, 1e-4);
  keywords += " SCFCRT=" + Number(convergence);
  keywords += " ITRY=" + std::to_string(std::max(system.scfIterations, 1));
  in.job = keywords + "\nquelmar\n\n";
  // MOPAC 7's default integrals: its heat does not move with the molecule's
  // orientation (with ANALYT it does, by some 0.03 kcal/mol), though its
  // finite-difference gradient is off by some 0.1 kcal/(mol Å) once completed
  // as below. The heat is what the tests compare.
  // Internal coordinates: a distance from atom 1, an angle with atom 2 and a
  // twist about 1-2 from atom 3 (MOPAC 7's twist turns from +y towards -z).
  for (size_t k = 0; k < n; ++k) {
    const Vec3& p = in.frame[k];
    const double r = Length(p);
    const double angle = k >= 2 ? std::acos(std::clamp(p[0] / r, -1.0, 1.0)) * kDegree : 0;
    const double twist = k >= 3 && std::hypot(p[1], p[2]) > 1e-9 ? -std::atan2(p[2], p[1]) * kDegree : 0;
    const int na = k >= 1 ? 1 : 0, nb = k >= 2 ? 2 : 0, nc = k >= 3 ? 3 : 0;
    in.job += ElementSymbol(system.atomicNumbers[in.order[k]]) + " " + Number(k >= 1 ? r : 0) + " 0 " +
              Number(angle) + " 0 " + Number(twist) + " 0 " + std::to_string(na) + " " + std::to_string(nb) + " " +
              std::to_string(nc) + "\n";
  }
  return in;
}

QuantumResult ReadMopac7Output(const std::string& out, const Mopac7Input& input, const MethodParameters& parameters,
                               const QuantumSystem& system) {
  const size_t n = input.frame.size();
  auto fail = [&](const std::string& why) {
    QuantumResult bad;
    const std::string said = Mopac7Message(out);
    bad.error = why + (said.empty() ? "" : " (MOPAC 7: " + said + ")");
    return bad;
  };
  if (out.find("UNABLE TO ACHIEVE SELF-CONSISTENCE") != std::string::npos) return fail("the SCF did not converge");
  QuantumResult r;
  const size_t heatAt = out.find("FINAL HEAT OF FORMATION =");
  if (heatAt == std::string::npos) return fail("MOPAC 7 gave no heat of formation");
  r.heatOfFormation = std::strtod(out.c_str() + heatAt + 25, nullptr);

  std::istringstream in(out);
  std::string line;
  // Frame gradients by MOPAC 7's atom and axis; the coordinates it printed
  // last; the charges, the dipole and the spin populations of its functions.
  std::vector<Vec3> g(n, Vec3{0, 0, 0});
  std::vector<std::array<bool, 3>> given(n, {false, false, false});
  std::vector<Vec3> printed;
  std::vector<double> charges, spins;
  bool dipole = false;
  // Orbitals per spin set: energies and, per MOPAC 7 function, coefficients.
  struct VectorSet {
    std::vector<double> energies;
    std::vector<std::vector<double>> rows;  // function -> coefficient per orbital
    std::vector<std::pair<size_t, int32_t>> functions;  // MOPAC 7's atom (from 0) and component
  };
  std::vector<VectorSet> sets;
  size_t columns = 0, blockStart = 0;
  bool energiesRead = false;
  enum { kNone, kGradient, kCharges, kCoordinates, kSpins, kVectors } part = kNone;
  while (std::getline(in, line)) {
    const std::vector<std::string> w = Words(line);
    // The heading of a set of vectors (not the keyword's line, "*  VECTORS ...").
    if (!w.empty() && w.back() == "EIGENVECTORS" && w[0] != "*") {
      part = kVectors;
      sets.emplace_back();
      columns = 0;
      continue;
    }
    if (line.find("FINAL  POINT  AND  DERIVATIVES") != std::string::npos) {
      part = kGradient;
      continue;
    }
    if (line.find("NET ATOMIC CHARGES AND DIPOLE") != std::string::npos) {
      part = kCharges, charges.clear();
      continue;
    }
    if (line.find("CARTESIAN COORDINATES") != std::string::npos) {
      part = kCoordinates, printed.clear();
      continue;
    }
    if (line.find("ATOMIC ORBITAL SPIN POPULATIONS") != std::string::npos) {
      part = kSpins, spins.clear();
      continue;
    }
    if (w.empty()) continue;
    if (part == kGradient) {
      if (w[0] == "PARAMETER") continue;
      if (w.size() >= 7 && w[3] == "CARTESIAN") {
        const long atom = std::strtol(w[1].c_str(), nullptr, 10);
        const int axis = w[4] == "X" ? 0 : w[4] == "Y" ? 1 : w[4] == "Z" ? 2 : -1;
        if (atom < 1 || static_cast<size_t>(atom) > n || axis < 0) return fail("MOPAC 7's gradient is not readable");
        g[size_t(atom - 1)][size_t(axis)] = std::strtod(w[6].c_str(), nullptr);
        given[size_t(atom - 1)][size_t(axis)] = true;
      } else {
        part = kNone;
      }
    } else if (part == kCharges) {
      if (w[0] == "ATOM") continue;
      if (w[0] == "SUM" && w.size() >= 4) {
        r.dipole = {std::strtod(w[1].c_str(), nullptr), std::strtod(w[2].c_str(), nullptr),
                    std::strtod(w[3].c_str(), nullptr)};
        dipole = true;
        part = kNone;
      } else if (w.size() == 4 && std::isdigit(static_cast<unsigned char>(w[0][0]))) {
        charges.push_back(std::strtod(w[2].c_str(), nullptr));
      }
    } else if (part == kCoordinates) {
      if (w[0] == "NO.") continue;
      if (w.size() == 5 && std::isdigit(static_cast<unsigned char>(w[0][0])))
        printed.push_back({std::strtod(w[2].c_str(), nullptr), std::strtod(w[3].c_str(), nullptr),
                           std::strtod(w[4].c_str(), nullptr)});
      else
        part = kNone;
    } else if (part == kVectors) {
      VectorSet& set = sets.back();
      if (w[0] == "Root" && w.size() > 2) {
        columns = w.size() - 2;
        blockStart = set.energies.size();
        energiesRead = false;
        continue;
      }
      bool numbers = true;
      for (const std::string& x : w) {
        char* end = nullptr;
        std::strtod(x.c_str(), &end);
        numbers = numbers && end != x.c_str() && *end == 0;
      }
      if (columns > 0 && !energiesRead && numbers && w.size() == columns) {
        for (const std::string& x : w) set.energies.push_back(std::strtod(x.c_str(), nullptr));
        energiesRead = true;
        continue;
      }
      if (!energiesRead) continue;  // the symmetry labels
      static const std::map<std::string, int32_t> kComponents = {{"S", 0}, {"Px", 1}, {"Py", 2}, {"Pz", 3}};
      const auto component = kComponents.find(w[0]);
      if (component == kComponents.end() || w.size() < 3) {
        part = kNone;
        continue;
      }
      // "Px  C  1" or, from atom 100 on, "Px  C100".
      std::string rest = line.substr(line.find(w[0]) + w[0].size());
      size_t at = rest.find_first_not_of(' ');
      while (at < rest.size() && std::isalpha(static_cast<unsigned char>(rest[at]))) ++at;
      char* end = nullptr;
      const long atom = std::strtol(rest.c_str() + at, &end, 10);
      std::vector<double> values;
      for (std::istringstream numbersIn(end); numbersIn;) {
        std::string x;
        if (!(numbersIn >> x)) break;
        values.push_back(std::strtod(x.c_str(), nullptr));
      }
      if (atom < 1 || values.size() != columns) {
        part = kNone;
        continue;
      }
      const size_t row = blockStart == 0 ? set.rows.size() : 0;
      if (blockStart == 0) {
        set.rows.emplace_back();
        set.functions.push_back({size_t(atom - 1), component->second});
      }
      // In later blocks the rows come again in the same order.
      size_t index = row;
      if (blockStart > 0) {
        index = 0;
        while (index < set.functions.size() &&
               (set.functions[index].first != size_t(atom - 1) || set.functions[index].second != component->second))
          ++index;
        if (index == set.functions.size()) {
          part = kNone;
          continue;
        }
      }
      set.rows[index].insert(set.rows[index].end(), values.begin(), values.end());
    } else if (part == kSpins) {
      for (const std::string& x : w) {
        char* end = nullptr;
        const double v = std::strtod(x.c_str(), &end);
        if (end == x.c_str() || *end != 0) {
          part = kNone;
          break;
        }
        spins.push_back(v);
      }
    }
  }

  // The atoms must stand where the frame puts them (up to a shift).
  if (printed.size() != n) return fail("MOPAC 7 printed no coordinates");
  for (size_t k = 0; k < n; ++k)
    for (size_t c = 0; c < 3; ++c)
      if (std::abs(printed[k][c] - printed[0][c] - input.frame[k][c]) > 2e-3)
        return fail("MOPAC 7 placed atom " + std::to_string(input.order[k] + 1) + " elsewhere than it was sent");
  // Every gradient of the frame's free coordinates: x of atom 2, x and y of
  // atom 3, all of the others.
  for (size_t k = 1; k < n; ++k)
    for (size_t c = 0; c < 3; ++c)
      if ((k >= 3 || (k == 2 && c < 2) || (k == 1 && c == 0)) && !given[k][c])
        return fail("MOPAC 7 gave no gradient");
  // The rest from the vanishing torque about atom 1 and the vanishing force.
  const std::vector<Vec3>& p = input.frame;
  if (n >= 3) {
    Vec3 torque{0, 0, 0};
    for (size_t k = 3; k < n; ++k) {
      const Vec3 t = Cross(p[k], g[k]);
      for (size_t c = 0; c < 3; ++c) torque[c] += t[c];
    }
    const double a = p[1][0], b = p[2][0], c = p[2][1];
    g[2][2] = -torque[0] / c;
    g[1][2] = (torque[1] - b * g[2][2]) / a;
    g[1][1] = -(torque[2] + b * g[2][1] - c * g[2][0]) / a;
  }
  Vec3 sum{0, 0, 0};
  for (size_t k = 1; k < n; ++k)
    for (size_t c = 0; c < 3; ++c) sum[c] += g[k][c];
  g[0] = {-sum[0], -sum[1], -sum[2]};

  // Back into the workbench's axes and atom order.
  auto back = [&](const Vec3& v) {
    Vec3 out{0, 0, 0};
    for (size_t c = 0; c < 3; ++c)
      for (size_t k = 0; k < 3; ++k) out[c] += v[k] * input.axes[k][c];
    return out;
  };
  r.gradient.assign(n, Vec3{0, 0, 0});
  for (size_t k = 0; k < n; ++k) r.gradient[input.order[k]] = back(g[k]);
  if (charges.size() == n) {
    r.charges.assign(n, 0.0);
    for (size_t k = 0; k < n; ++k) r.charges[input.order[k]] = charges[k];
  }
  if (dipole) r.dipole = back(r.dipole);
  // Spin populations of the atoms from those of their functions: one for
  // hydrogen, four for the other elements of MINDO/3.
  size_t functions = 0;
  for (size_t k = 0; k < n; ++k) functions += system.atomicNumbers[input.order[k]] == 1 ? 1 : 4;
  if (!spins.empty() && spins.size() == functions) {
    r.spinPopulations.assign(n, 0.0);
    size_t f = 0;
    for (size_t k = 0; k < n; ++k)
      for (size_t m = 0; m < (system.atomicNumbers[input.order[k]] == 1 ? 1u : 4u); ++m)
        r.spinPopulations[input.order[k]] += spins[f++];
  }
  // Orbitals, in the shared order (each atom's s, then px, py, pz) and the
  // workbench's axes; occupied by the aufbau rule as MOPAC 7 fills them.
  {
    std::vector<int32_t> firstOf(n, 0);
    int32_t b = 0;
    for (size_t i = 0; i < n; ++i) {
      firstOf[i] = b;
      b += system.atomicNumbers[i] == 1 ? 1 : 4;
    }
    int32_t electrons = 0;
    (void)CheckElectrons(system, &electrons);
    const bool twoSets = sets.size() == 2;
    bool usable = (sets.size() == 1 || twoSets) && b > 0;
    for (const VectorSet& set : sets)
      usable = usable && set.energies.size() == size_t(b) && set.rows.size() == size_t(b);
    if (usable) {
      Orbitals o;
      o.basisFunctions = b;
      o.spins = static_cast<int32_t>(sets.size());
      const int32_t unpaired = std::max(system.multiplicity, 1) - 1;
      const int32_t alpha = (electrons + unpaired) / 2, beta = electrons - alpha;
      for (size_t s = 0; s < sets.size(); ++s) {
        const VectorSet& set = sets[s];
        o.energies.insert(o.energies.end(), set.energies.begin(), set.energies.end());
        for (int32_t k = 0; k < b; ++k) {
          double occupancy = 0;
          if (twoSets)
            occupancy = k < (s == 0 ? alpha : beta) ? 1 : 0;
          else
            occupancy = std::clamp(electrons - 2.0 * k, 0.0, 2.0);
          o.occupancies.push_back(occupancy);
        }
        const size_t at = o.coefficients.size();
        o.coefficients.resize(at + size_t(b) * size_t(b), 0.0);
        for (size_t f = 0; f < set.functions.size(); ++f) {
          const auto [atom, component] = set.functions[f];
          if (atom >= n) {
            usable = false;
            break;
          }
          const size_t own = input.order[atom];
          for (size_t k = 0; k < size_t(b); ++k) {
            const double c = set.rows[f][k];
            double* orbital = &o.coefficients[at + k * size_t(b) + size_t(firstOf[own])];
            if (component == 0) {
              orbital[0] += c;
            } else {
              for (size_t axis = 0; axis < 3; ++axis) orbital[1 + axis] += c * input.axes[size_t(component - 1)][axis];
            }
          }
        }
      }
      if (usable) r.orbitals = std::move(o);
    }
  }
  r.energy = r.heatOfFormation;
  r.bindingEnergy = r.heatOfFormation;
  for (int32_t z : system.atomicNumbers)
    if (z > 0 && static_cast<size_t>(z) < parameters.mindo3.size()) r.bindingEnergy -= parameters.mindo3[size_t(z)].eheat;
  bool finite = std::isfinite(r.heatOfFormation);
  for (const Vec3& v : r.gradient)
    for (double x : v) finite = finite && std::isfinite(x);
  if (!finite) return fail("MOPAC 7's results are not numbers");
  return r;
}

QuantumResult RunMopac7(const MethodParameters& parameters, const QuantumSystem& system,
                        const std::vector<Vec3>& positions, const std::function<bool()>& stop) {
  QuantumResult failed;
  const Mopac7Input input = MakeMopac7Input(system, positions);
  if (!input.error.empty()) {
    failed.error = input.error;
    return failed;
  }
  PrivateFolder folder("quelmar-mopac7");
  if (!folder.error.empty()) {
    failed.error = folder.error;
    return failed;
  }
  {
    std::ofstream job(folder.path / "job.dat", std::ios::binary);
    job << input.job;
    if (!job) {
      failed.error = "MOPAC 7's input cannot be written in " + folder.path.string();
      return failed;
    }
  }
  std::string why;
  int status = 0;
  const std::vector<std::string> files = {"FOR005=job.dat", "FOR006=job.out", "FOR009=job.res", "FOR010=job.den",
                                          "FOR011=job.log", "FOR012=job.arc"};
  if (!RunProgram(Mopac7Program(), {}, folder.path, files, "job.txt", stop, &status, &why)) {
    failed.error = why;
    return failed;
  }
  if (!WIFEXITED(status)) {
    failed.error = "MOPAC 7 ended abnormally";
    return failed;
  }
  return ReadMopac7Output(ReadText(folder.path / "job.txt"), input, parameters, system);
}

}  // namespace engine::se
