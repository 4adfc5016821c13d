#include "engine/semiempirical/mopac_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

extern char** environ;

namespace engine::se {
namespace {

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

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The auxiliary output as keys (without their units and counts) and values.
std::map<std::string, std::vector<double>> AuxValues(const std::string& aux, std::map<std::string, std::string>* texts) {
  std::map<std::string, std::vector<double>> values;
  std::istringstream in(aux);
  std::string line, key;
  while (std::getline(in, line)) {
    size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    size_t eq = line.find('=');
    std::string rest = line;
    if (eq != std::string::npos && std::isalpha(static_cast<unsigned char>(line[first]))) {
      key = line.substr(first, eq - first);
      size_t cut = key.find_first_of(":[");
      if (cut != std::string::npos) key = key.substr(0, cut);
      rest = line.substr(eq + 1);
      values[key];
      if (texts) (*texts)[key] = rest;
    } else if (key.empty()) {
      continue;
    }
    std::istringstream words(rest);
    std::string w;
    while (words >> w) {
      for (char& c : w)
        if (c == 'D' || c == 'd') c = 'E';
      char* end = nullptr;
      double v = std::strtod(w.c_str(), &end);
      if (end != w.c_str() && *end == 0) values[key].push_back(v);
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

}  // namespace

std::string MopacProgram() {
  const char* program = std::getenv("QUELMAR_MOPAC");
  return program && *program ? program : "mopac";
}

MopacInput MakeMopacInput(const MethodParameters& parameters, const QuantumSystem& system,
                          const std::vector<Vec3>& positions) {
  MopacInput in;
  const double convergence = std::min(system.scfConvergence > 0 ? system.scfConvergence : 1e-4, 1e-4);
  std::string keywords = std::string(Keyword(parameters.method)) + " 1SCF GRADIENTS AUX(PRECISION=9) GEO-OK";
  keywords += " CHARGE=" + std::to_string(system.charge);
  if (system.uhf) keywords += " UHF";
  keywords += " " + std::string(MultiplicityKeyword(system.multiplicity));
  keywords += " SCFCRT=" + Number(convergence);
  keywords += " ITRY=" + std::to_string(std::max(system.scfIterations, 1));
  keywords += " THREADS=1 EXTERNAL=parameters.txt";
  in.job = keywords + "\nquelmar\n\n";
  for (size_t i = 0; i < positions.size(); ++i) {
    const Vec3& p = positions[i];
    in.job += ElementSymbol(system.atomicNumbers[i]) + " " + Number(p[0]) + " 1 " + Number(p[1]) + " 1 " +
              Number(p[2]) + " 1\n";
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
    // The symmetry types are words between the key line and the next key.
    std::istringstream in(aux);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
      size_t first = line.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      if (line.find('=') != std::string::npos && std::isalpha(static_cast<unsigned char>(line[first]))) {
        inside = line.compare(first, 12, "ATOM_SYMTYPE") == 0;
        if (inside) {
          for (const std::string& w : Words(line.substr(line.find('=') + 1))) labels.push_back(w);
        }
        continue;
      }
      if (inside)
        for (const std::string& w : Words(line)) labels.push_back(w);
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
      if (!known || e.size() != b || occ.size() != b || c.size() != b * b) {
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

QuantumResult RunMopac(const MethodParameters& parameters, const QuantumSystem& system,
                       const std::vector<Vec3>& positions, const std::function<bool()>& stop) {
  namespace fs = std::filesystem;
  QuantumResult failed;
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "quelmar-mopac-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    failed.error = "no private folder for MOPAC can be made in " + base.string();
    return failed;
  }
  const fs::path folder = pattern;
  struct Cleanup {
    fs::path folder;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } cleanup{folder};

  const MopacInput input = MakeMopacInput(parameters, system, positions);
  {
    std::ofstream job(folder / "job.mop", std::ios::binary);
    job << input.job;
    std::ofstream external(folder / "parameters.txt", std::ios::binary);
    external << input.parameters;
    if (!job || !external) {
      failed.error = "MOPAC's input cannot be written in " + folder.string();
      return failed;
    }
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string program = MopacProgram();
  std::string jobName = "job.mop";
  char* argv[] = {const_cast<char*>(program.c_str()), jobName.data(), nullptr};
  // MOPAC's own threads stay at one: the server runs beside the workbench.
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (std::string(*e).rfind("OMP_NUM_THREADS=", 0) != 0) env.emplace_back(*e);
  env.emplace_back("OMP_NUM_THREADS=1");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    failed.error = "MOPAC (" + program + ") cannot be started: " + std::strerror(spawned);
    return failed;
  }
  int status = 0;
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      failed.error = "MOPAC's process was lost";
      return failed;
    }
    if (stop && stop()) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      failed.error = "the run was stopped";
      return failed;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
  const std::string out = ReadText(folder / "job.out");
  if (!WIFEXITED(status)) {
    failed.error = "MOPAC ended abnormally";
    return failed;
  }
  return ReadMopacOutput(ReadText(folder / "job.aux"), out, parameters, system);
}

}  // namespace engine::se
