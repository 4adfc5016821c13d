#include "confsearch/search_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>

#include "confsearch/grids.h"
#include "confsearch/helpers.h"
#include "confsearch/host_link.h"
#include "confsearch/host_state.h"
#include "confsearch/host_system.h"
#include "confsearch/numbers.h"
#include "confsearch/orderings.h"
#include "confsearch/program.h"
#include "confsearch/run_state.h"
#include "confsearch/search_data.h"
#include "confsearch/search_settings.h"

namespace confsearch {

namespace {

// Statements are packed into execute texts of at most this many characters.
constexpr size_t kMaxExecuteText = 32768;

// The saved copy of the counters and kept list, for the roll-back of a
// cancelled iteration.
struct SavedState {
  SearchProgress progress;
  KeptList* kept = nullptr;
};

SearchProgress& Progress() { return Search().progress; }

// Whether the workbench holds exactly the newest kept structure: after it was
// kept or sent, and not after a variation or an optimisation that was not
// kept. The random walk then need not send it again.
bool hostHoldsNewest = false;
SearchProgress savedProgress;
std::vector<KeptSlot> savedSlots;
std::vector<int32_t> savedOrder;

void Status(const std::string& text) { Link().Exec("[status-message \"" + QuotedStatementText(text) + "\"]"); }

std::string FirstField(const std::string& line) {
  std::string bare = line.find(" = ") != std::string::npos ? ValueAsText(line) : line;
  int position = 0;
  try {
    return GetField(bare, 1, 1, &position);
  } catch (const std::invalid_argument&) {
    return std::string();
  }
}

float FirstNumber(const std::string& line, const char* what) {
  auto value = ParseReal(FirstField(line));
  if (!value) throw std::runtime_error(std::string("Quelmar gave no number for ") + what + ": " + line);
  return static_cast<float>(*value);
}

bool Bonded(int32_t a, int32_t b) {
  const SystemAtom& atom = System().systemAtoms[static_cast<size_t>(a)];
  for (int k = 0; k < atom.coordination && k < kMaxNeighbours; ++k)
    if (atom.neighbourIndices[static_cast<size_t>(k)] == b) return true;
  return false;
}

// The coordinates the workbench holds, one point per atom of the copy.
std::vector<Point> QueryCoordinates() {
  ReplyBuffer& reply = Link().Reply();
  reply.SetBlockSize(1);
  Link().Query("coordinates");
  std::vector<Point> points;
  for (int32_t k = 0; k < reply.BlockCount(); ++k) {
    std::string line = reply.Line(k);
    if (Trim(line).empty()) continue;
    std::string value = line.find(" = ") != std::string::npos ? ValueAsText(line) : line;
    Point p{};
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
      size_t comma = value.find(',', start);
      std::string field = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      auto v = ParseReal(field);
      if (!v) throw std::runtime_error("Bad coordinates from Quelmar: " + line);
      p[static_cast<size_t>(i)] = static_cast<float>(*v);
      if (comma == std::string::npos && i < 2) throw std::runtime_error("Bad coordinates from Quelmar: " + line);
      start = comma == std::string::npos ? value.size() : comma + 1;
    }
    points.push_back(p);
  }
  if (points.size() != static_cast<size_t>(System().atomCount)) {
    ShowError("Inconsistent number of atoms detected when querying coordinates.");
    RunState().systemChanged = true;
    throw CancelError();
  }
  return points;
}

void SendPoints(const std::vector<Point>& points) {
  const SystemRecord& s = System();
  std::string text;
  for (size_t a = 0; a < points.size() && a < s.systemAtoms.size(); ++a) {
    std::string statement = "[coordinates(" + StatementSafeText(s.systemAtoms[a].pairText) + ") " +
                            GeneralText(points[a][0]) + "," + GeneralText(points[a][1]) + "," +
                            GeneralText(points[a][2]) + "]";
    if (text.size() + statement.size() > kMaxExecuteText) {
      Link().Exec(text);
      text.clear();
    }
    text += statement;
  }
  if (!text.empty()) Link().Exec(text);
}

// The torsion values of kept slot `slot` become the current values of the
// torsions to vary: a variation is measured from the structure it changes.
void TakeTorsionValues(int32_t slot) {
  const KeptSlot& k = Kept().slots[static_cast<size_t>(slot)];
  SearchEngineState& e = Engine();
  for (size_t t = 0; t < e.torsionsToVary.size() && t < k.torsions.size(); ++t)
    e.namedTorsions[static_cast<size_t>(e.torsionsToVary[t])].value = k.torsions[t];
}

void SendCoordinates(int32_t slot, bool setTorsionValues) {
  Step("Error while sending atomic coordinates to Quelmar:", [&] {
    SendPoints(Kept().slots[static_cast<size_t>(slot)].coordinates);
    if (setTorsionValues) TakeTorsionValues(slot);
  });
  hostHoldsNewest = slot == Kept().newestIndex;
}

void GetConformation() {
  Step("Error getting conformation from Quelmar:", [] {
    SearchEngineState& e = Engine();
    NewConformation& c = e.current;
    c.energy = FirstNumber(Link().QueryFirstLine("total-energy"), "the total energy");
    c.gradient = FirstNumber(Link().QueryFirstLine("rms-gradient"), "the RMS gradient");
    ReplyBuffer& reply = Link().Reply();
    reply.SetBlockSize(1);
    Link().Query("named-selection-value");
    std::vector<std::string> lines;
    for (int32_t k = 0; k < reply.BlockCount(); ++k) lines.push_back(reply.Line(k));
    c.torsions.assign(e.torsionsToVary.size(), 0.0f);
    for (size_t t = 0; t < e.torsionsToVary.size(); ++t) {
      int32_t line = e.namedTorsions[static_cast<size_t>(e.torsionsToVary[t])].selectionIndex - 1;
      if (line < 0 || line >= static_cast<int32_t>(lines.size())) {
        ShowError("Inconsistent number of named selections.");
        RunState().systemChanged = true;
        throw CancelError();
      }
      c.torsions[t] = FirstNumber(lines[static_cast<size_t>(line)], "a torsion");
    }
    c.coordinates = QueryCoordinates();
  });
}

// ---- Torsion variation ----------------------------------------------------------------------------

void ChangeTorsion(int32_t t, float change) {
  Step("Error while changing a torsion angle:", [&] {
    NamedTorsion& n = Engine().namedTorsions[static_cast<size_t>(t)];
    float target = NormalizeAngle(n.value + change);
    Link().Exec("[select-name " + StatementSafeText(n.name) + "][set-bond-torsion " + GeneralText(target) + "]");
    float reached = FirstNumber(Link().QueryFirstLine("named-selection-value(" + std::to_string(n.selectionIndex) + ")"),
                                "a torsion");
    // Compared around the circle: 180 read back as -179.99999 is the target.
    if (AngleDistance(reached, target) > 0.01f) {
      ShowError("Unable to vary acyclic torsion " + n.name + "\nPlease check that rings have been correctly defined.");
      throw CancelError();
    }
  });
}

void FlexRingTorsionStep(int32_t t, float rotation) {
  Step("Error while flexing a ring torsion:", [&] {
    const NamedTorsion& n = Engine().namedTorsions[static_cast<size_t>(t)];
    float a = NormalizeAngle(rotation);
    std::vector<Point> before = QueryCoordinates();
    try {
      Link().Exec("[select-name " + StatementSafeText(n.bondSelectionName) + "][name-selection LINE][select-name " +
                  StatementSafeText(n.sideSelectionNames[0]) + "][rotate-molecules LINE, " + GeneralText(a) +
                  "][select-name " + StatementSafeText(n.sideSelectionNames[1]) + "][rotate-molecules LINE, " +
                  GeneralText(-a) + "]");
    } catch (const std::exception&) {
      // One side may have turned without the other: the ring would stay
      // torn. The structure goes back as it was before the flex.
      SendPoints(before);
      throw;
    }
  });
}

void ApplyVariation() {
  Step("Error applying variation:", [] {
    SearchEngineState& e = Engine();
    const SearchSettings& s = Settings();
    const int32_t count = static_cast<int32_t>(e.torsionsToVary.size());
    if (count < 1) return;
    int32_t hi = std::min<int32_t>(s.MaxVary, count);
    int32_t lo = std::max<int32_t>(s.MinVary, 1);
    int32_t n = hi > lo ? RandomInteger(e.random, lo, hi) : hi;
    std::vector<bool> chosen(static_cast<size_t>(count), false);
    int32_t varied = 0;
    while (varied < n) {
      int32_t k = RandomInteger(e.random, 0, count - 1);
      if (chosen[static_cast<size_t>(k)]) {
        if (varied < count) continue;
        break;
      }
      chosen[static_cast<size_t>(k)] = true;
      ++varied;
      int32_t t = e.torsionsToVary[static_cast<size_t>(k)];
      if (e.namedTorsions[static_cast<size_t>(t)].ringCount > 0)
        FlexRingTorsionStep(t, RandomReal(e.random, s.MinCyclic, s.MaxCyclic, true));
      else
        ChangeTorsion(t, RandomReal(e.random, s.MinAcyclic, s.MaxAcyclic, true));
    }
    hostHoldsNewest = false;
    Link().Exec("[select-none][translate-selection 0,0,0][menu-display-scale-to-fit]");
  });
}

// ---- Tests ----------------------------------------------------------------------------------------

RmsSameTest RmsTest() {
  return [](const KeptSlot& slot, std::vector<Point>* moving) {
    bool same = false;
    Step("Error in RMS comparison of conformations:", [&] {
      same = SameByRms(slot.coordinates, moving, Engine().equivalentOrders, Settings().CompareRMSCriterion);
    });
    return same;
  };
}

void Rejected() {
  UpdateSearchResults(Program().autoSave);
  ShowHourglass(false);
  Link().CheckCancel();
  ShowHourglass(true);
}

bool PreOptimizationTests() {
  const SearchSettings& s = Settings();
  if (!s.PreviousTorsions && !s.TooClose) return true;
  bool pass = true;
  Step("Error while performing pre-optimization tests:", [&] {
    ChangeState();
    try {
      GetConformation();
    } catch (...) {
      RestoreState();
      throw;
    }
    RestoreState();
    const NewConformation& c = Engine().current;
    if (s.PreviousTorsions && Kept().SameAsPreviousTorsions(c.torsions)) {
      ++Progress().SameAsPreviousTorsions;
      pass = false;
      return;
    }
    if (s.TooClose) {
      const SystemRecord& system = System();
      std::vector<ContactAtom> atoms(system.systemAtoms.size());
      for (size_t a = 0; a < atoms.size(); ++a) {
        const SystemAtom& atom = system.systemAtoms[a];
        atoms[a].skip = atom.isExtendedHydrogen;
        for (int k = 0; k < atom.coordination && k < kMaxNeighbours; ++k)
          if (atom.neighbourIndices[static_cast<size_t>(k)] > static_cast<int32_t>(a))
            atoms[a].bondedAfter.push_back(atom.neighbourIndices[static_cast<size_t>(k)]);
      }
      if (Kept().TooClose(c.coordinates, atoms)) {
        ++Progress().TooClose;
        pass = false;
      }
    }
  });
  if (!pass) Rejected();
  return pass;
}

bool GetOptimizationResults() {
  bool converged = false;
  Step("Error while getting results of an optimization:", [&] {
    std::string reply = Link().QueryFirstLine("optim-converged");
    converged = UpperCase(reply).find("TRUE") != std::string::npos;
    ChangeTagState();
    std::string status;
    try {
      status = Link().QueryFirstLine("status-message");
    } catch (...) {
      RestoreTagState();
      throw;
    }
    RestoreTagState();
    size_t at = status.find("cycles ");
    if (at != std::string::npos) {
      size_t from = at + 7;
      size_t to = UpperCase(status).find(" POINTS", from);
      if (to != std::string::npos && to > from) {
        if (auto points = ParseInt16(status.substr(from, to - from))) Progress().Points += *points;
      }
    }
    ++Progress().Optimizations;
    if (!converged) {
      ++Progress().Unconverged;
      return;
    }
    ChangeState();
    try {
      GetConformation();
    } catch (...) {
      RestoreState();
      throw;
    }
    RestoreState();
  });
  return converged;
}

void ProcessFirstConformation() {
  Step("Error while processing the first conformation:", [] {
    if (!GetOptimizationResults()) {
      ShowError("Optimization did not converge for initial structure.  Try again with better starting structure.");
      StopSearch(false, false);
      throw CancelError();
    }
    SearchProgress& p = Progress();
    Kept().KeepFirst(Engine().current);
    hostHoldsNewest = true;
    p.TooClose = p.SameAsPreviousTorsions = p.ChangedChirality = p.TooHigh = 0;
    const SearchSettings& s = Settings();
    if (s.SeedChoice == 0) {
      auto now = std::chrono::system_clock::now();
      std::time_t seconds = std::chrono::system_clock::to_time_t(now);
      std::tm local{};
      localtime_r(&seconds, &local);
      double fraction = std::chrono::duration<double>(now.time_since_epoch()).count();
      fraction -= std::floor(fraction);
      p.RandomSeed = static_cast<float>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + fraction);
    } else if (s.SeedChoice == 1) {
      p.RandomSeed = s.SeedValue;
    } else {
      ShowError("Unknown choice for random number seed!");
      throw CancelError();
    }
    p.ConsecutiveSame = p.ConsecutiveReject = 0;
  });
}

void ChooseInitialStructure() {
  Step("Error choosing an initial structure:", [] {
    SearchEngineState& e = Engine();
    e.initialIndex = -1;
    KeptList& k = Kept();
    bool send = false;
    int32_t candidate = k.ChooseInitial(&send);
    if (send || !hostHoldsNewest || candidate != k.newestIndex) {
      SendCoordinates(candidate, true);
    } else {
      // The workbench holds this structure already (it was just kept), but
      // the torsions' current values are still those of the structure the
      // last iteration started from: every change would be measured from
      // the wrong angle, and a torsion that had been anti there could never
      // be turned back to anti here.
      TakeTorsionValues(candidate);
    }
    e.initialIndex = candidate;
  });
}

void SaveForRollBack() {
  savedProgress = Progress();
  savedSlots = Kept().slots;
  savedOrder = Kept().order;
}

}  // namespace

void FlexRingTorsion(int32_t t, float rotation) { FlexRingTorsionStep(t, rotation); }

SearchEngineState& Engine() {
  static SearchEngineState state;
  return state;
}

KeptList& Kept() {
  static KeptList list(Settings(), Search().progress);
  return list;
}

bool MatchesChiralityPattern(const std::string& text, const std::string& pattern) {
  size_t i = 0, p = 0;
  while (p < pattern.size()) {
    if (i >= text.size()) return false;
    if (pattern.compare(p, 3, "[?]") == 0) {
      if (text[i] != '?') return false;
      p += 3;
    } else {
      if (pattern[p] != '?' && pattern[p] != text[i]) return false;
      ++p;
    }
    ++i;
  }
  return i == text.size();
}

std::string ChiralityPatternOf(const std::string& chirality) {
  std::string pattern;
  for (char c : chirality) pattern += c == '?' ? std::string("[?]") : std::string(1, c);
  return pattern;
}

bool OrderTorsionAtoms(std::array<int32_t, 4>* atoms) {
  std::array<int32_t, 4> a = *atoms;
  auto chain = [](const std::array<int32_t, 4>& x) {
    return Bonded(x[0], x[1]) && Bonded(x[1], x[2]) && Bonded(x[2], x[3]) && x[0] != x[2] && x[1] != x[3] &&
           x[0] != x[3];
  };
  if (chain(a)) return true;
  std::sort(a.begin(), a.end());
  do {
    if (chain(a)) {
      // Of the two directions of a chain, the one nearer the selection order.
      if (a[0] > a[3]) std::reverse(a.begin(), a.end());
      *atoms = a;
      return true;
    }
  } while (std::next_permutation(a.begin(), a.end()));
  return false;
}

std::vector<std::string> RingSelectionStems(const std::vector<std::string>& names) {
  std::vector<std::string> stems;
  std::map<std::string, int> taken;
  for (const std::string& name : names) {
    std::string stem = name.substr(0, 18);
    if (taken.count(stem)) {
      // A prefix shared with an earlier torsion: a numbered stem instead, so
      // that neither torsion's sides replace the other's.
      for (int k = 2;; ++k) {
        std::string suffix = "~" + std::to_string(k);
        std::string candidate = name.substr(0, 18 - suffix.size()) + suffix;
        if (!taken.count(candidate)) {
          stem = candidate;
          break;
        }
      }
    }
    taken[stem] = 1;
    stems.push_back(stem);
  }
  return stems;
}

bool SameByRms(const std::vector<Point>& kept, std::vector<Point>* moving,
               const std::vector<std::vector<int32_t>>& orders, float criterion) {
  if (orders.empty()) return false;
  const std::vector<int32_t>& reference = orders[0];
  std::vector<std::array<int32_t, 2>> pairs(reference.size());
  for (const std::vector<int32_t>& order : orders) {
    for (size_t p = 0; p < reference.size(); ++p) pairs[p] = {reference[p], order[p]};
    Superposition s = Superpose(kept, *moving, pairs);
    ApplySuperposition(s, moving);
    if (RmsDistance(kept, *moving, pairs) <= criterion) return true;
  }
  return false;
}

void GetNamedTorsions() {
  Step("Error while getting named torsions:", [] {
    SearchEngineState& e = Engine();
    ReplyBuffer& reply = Link().Reply();
    int32_t count = ValueAsLong("= " + FirstField(Link().QueryFirstLine("named-selection-count")));
    reply.SetBlockSize(1);
    Link().Query("named-selection-name");
    std::vector<std::string> names;
    for (int32_t k = 0; k < reply.BlockCount(); ++k) {
      std::string line = reply.Line(k);
      if (Trim(line).empty()) continue;
      names.push_back(FirstField(line));
    }
    if (static_cast<int32_t>(names.size()) != count) {
      ShowError("Inconsistent number of named selections.");
      RunState().systemChanged = true;
      throw CancelError();
    }
    std::vector<NamedTorsion> torsions;
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == kSavedSelectionName) continue;
      Link().Exec("[select-name " + StatementSafeText(names[i]) + "]");
      if (ValueAsLong("= " + FirstField(Link().QueryFirstLine("selected-atom-count"))) != 4) continue;
      reply.SetBlockSize(1);
      Link().Query("selected-atom");
      std::array<int32_t, 4> atoms{};
      int found = 0;
      for (int32_t k = 0; k < reply.BlockCount() && found < 4; ++k) {
        std::string line = reply.Line(k);
        std::string value = line.find(" = ") != std::string::npos ? ValueAsText(line) : line;
        std::string pair;
        for (char c : value)
          if (c != ' ') pair += c;
        if (pair.empty()) continue;
        atoms[static_cast<size_t>(found++)] = GetAtomIndex(pair);
      }
      // Only a chain of four bonded atoms is a torsion to vary; an improper
      // torsion or four loose atoms are not.
      if (found != 4 || !OrderTorsionAtoms(&atoms)) continue;
      NamedTorsion t;
      t.name = names[i];
      t.selectionIndex = static_cast<int32_t>(i) + 1;
      for (size_t a = 0; a < 4; ++a) t.atoms[a] = System().systemAtoms[static_cast<size_t>(atoms[a])].pairText;
      auto value = ParseReal(FirstField(Link().QueryFirstLine("named-selection-value(" + std::to_string(i + 1) + ")")));
      t.value = value ? static_cast<float>(*value) : 0.0f;
      torsions.push_back(std::move(t));
    }
    e.namedTorsions = std::move(torsions);
    e.torsionsToVary.clear();
    std::vector<std::string> missing;
    for (const std::string& name : Search().torsionsToVary) {
      auto it = std::find_if(e.namedTorsions.begin(), e.namedTorsions.end(),
                             [&](const NamedTorsion& t) { return t.name == name; });
      if (it == e.namedTorsions.end()) {
        missing.push_back(name);
        continue;
      }
      it->toVary = true;
      e.torsionsToVary.push_back(static_cast<int32_t>(it - e.namedTorsions.begin()));
    }
    // When none is left the run start says so instead.
    if (!missing.empty() && !e.torsionsToVary.empty())
      ShowWarning("Iconsistency in saved torsion information - names don't match.");
  });
}

std::vector<std::string> ReadNamedTorsionNames() {
  ChangeState();
  try {
    // The torsions' atoms are named through the program's copy of the
    // system: a changed system is read again first.
    if (RunState().systemChanged || System().systemAtoms.empty()) GetSystem(true);
    GetNamedTorsions();
  } catch (...) {
    if (IsStateChanged()) RestoreState();
    throw;
  }
  RestoreState();
  std::vector<std::string> names;
  for (const NamedTorsion& t : Engine().namedTorsions) names.push_back(t.name);
  return names;
}

void ComputePreviousTorsions() {
  Step("Error while calculating torsion angles for previous conformations:", [] {
    SearchData& d = Search();
    const SearchEngineState& e = Engine();
    std::vector<std::array<int32_t, 4>> atoms;
    for (const std::string& name : d.torsionsToVary) {
      auto it = std::find_if(e.namedTorsions.begin(), e.namedTorsions.end(),
                             [&](const NamedTorsion& t) { return t.name == name; });
      if (it == e.namedTorsions.end()) throw std::runtime_error("No named torsion " + name + " in Quelmar.");
      std::array<int32_t, 4> a{};
      for (size_t k = 0; k < 4; ++k) a[k] = GetAtomIndex(it->atoms[k]);
      atoms.push_back(a);
    }
    for (KeptConformation& k : d.kept) {
      k.torsions.clear();
      for (const auto& a : atoms) {
        auto p = [&](size_t n) { return k.coordinates.at(static_cast<size_t>(a[n])); };
        k.torsions.push_back(ComputeDihedral(p(0), p(1), p(2), p(3)));
      }
    }
  });
  UpdateResults(false);
}

namespace {

bool IsRingAtom(const SystemAtom& atom) {
  std::string reply = Link().QueryFirstLine("is-ring-atom " + StatementSafeText(atom.pairText));
  return UpperCase(reply).find("TRUE") != std::string::npos;
}

void SetupRingFlexing() {
  SearchEngineState& e = Engine();
  const SystemRecord& system = System();
  const std::vector<std::string>& rings = Search().rings;
  std::vector<size_t> ringTorsions;
  for (int32_t t : e.torsionsToVary) {
    NamedTorsion& n = e.namedTorsions[static_cast<size_t>(t)];
    n.ringCount = 0;
    for (const std::string& ring : rings)
      if (ring.find(" " + n.atoms[1] + " ") != std::string::npos && ring.find(" " + n.atoms[2] + " ") != std::string::npos)
        ++n.ringCount;
    if (n.ringCount > 0) ringTorsions.push_back(static_cast<size_t>(t));
  }
  if (ringTorsions.empty()) return;
  Status("Setting up named selections (please be patient)...");
  std::vector<std::string> names;
  for (size_t t : ringTorsions) names.push_back(e.namedTorsions[t].name);
  std::vector<std::string> stems = RingSelectionStems(names);
  if (RunState().watchSystemLinks) RunState().watchSystemLinks(false);
  for (size_t r = 0; r < ringTorsions.size(); ++r) {
    Step("Error while setting up ring torsion flexing:", [&] {
      Link().CheckCancel();
      NamedTorsion& n = e.namedTorsions[ringTorsions[r]];
      const std::string ends[2] = {n.atoms[1], n.atoms[2]};
      const int32_t index[2] = {GetAtomIndex(ends[0]), GetAtomIndex(ends[1])};
      const std::string bond = stems[r] + "|";
      if (!Bonded(index[0], index[1])) {
        ShowError("Error while trying to name cyclic torsion bond " + bond + "\nSelection is not a bond.");
        throw CancelError();
      }
      Link().Exec("[select-none][select-atom " + ends[0] + "][multiple-selections true][select-atom " + ends[1] + "]");
      if (ValueAsLong("= " + FirstField(Link().QueryFirstLine("selected-atom-count"))) > 2) UnselectUnitedHydrogens();
      Link().Exec("[name-selection " + StatementSafeText(bond) + "]");
      n.bondSelectionName = bond;
      for (int k = 0; k < 2; ++k) {
        const std::string side = stems[r] + (k == 0 ? "{" : "}");
        n.sideSelectionNames[static_cast<size_t>(k)] = side;
        const SystemAtom& ak = system.systemAtoms[static_cast<size_t>(index[k])];
        const int32_t partner = index[1 - k];
        std::string text = "[select-none][select-atom  " + ak.pairText + "]";
        for (int slot = 0; slot < ak.coordination && slot < kMaxNeighbours; ++slot) {
          int32_t y = ak.neighbourIndices[static_cast<size_t>(slot)];
          const SystemAtom& ya = system.systemAtoms[static_cast<size_t>(y)];
          bool inRing = false;
          for (const std::string& ring : rings)
            if (ring.find(" " + ends[0] + " ") != std::string::npos &&
                ring.find(" " + ends[1] + " ") != std::string::npos &&
                ring.find(" " + ya.pairText + " ") != std::string::npos)
              inRing = true;
          if (ya.isExtendedHydrogen) continue;
          if (inRing) {
            if (y == partner) continue;
            text += "[select-atom " + ya.pairText + "]";
            for (int z = 0; z < ya.coordination && z < kMaxNeighbours; ++z) {
              const SystemAtom& za = system.systemAtoms[static_cast<size_t>(ya.neighbourIndices[static_cast<size_t>(z)])];
              if (za.isExtendedHydrogen || IsRingAtom(za)) continue;
              text += "[name-selection " + side + "][select-none][select-atom " + ya.pairText + "][select-atom " +
                      za.pairText + "][menu-select-extend-side-chain][select-name " + side + "]";
            }
          } else {
            text += "[name-selection " + side + "][select-none][select-atom  " + ak.pairText + "][select-atom " +
                    ya.pairText + "][menu-select-extend-side-chain][select-name " + side + "]";
          }
        }
        text += "[name-selection " + side + "]";
        Link().Exec(text);
      }
      if (r + 1 == ringTorsions.size()) Link().Exec("[select-none]");
    });
  }
  if (RunState().watchSystemLinks) RunState().watchSystemLinks(true);
  RunState().systemChanged = false;
}

bool SetupRmsComparison() {
  const SearchSettings& s = Settings();
  SearchData& d = Search();
  SystemRecord& system = System();
  Status("Setting up RMS comparisons (please be patient)...");
  const bool all = Trim(d.toCompareText).empty();
  std::vector<int32_t> compared;
  for (size_t a = 0; a < system.systemAtoms.size(); ++a) {
    SystemAtom& atom = system.systemAtoms[a];
    bool on = !atom.isExtendedHydrogen;
    if (s.RMSIgnoreH && atom.atomicNumber < 2) on = false;
    if (!all && d.toCompareText.find(" " + atom.pairText + " ") == std::string::npos) on = false;
    atom.isCompared = on;
    if (on) compared.push_back(static_cast<int32_t>(a));
  }
  if (compared.empty()) return false;
  d.toCompareCount = static_cast<int16_t>(std::min<size_t>(compared.size(), INT16_MAX));
  Engine().equivalentOrders = {compared};
  if (s.RMSEquivalentOrders) {
    Status("Determining equivalent atom orders (please be patient)...");
    GetAtomicEnvironments(&system);
    EquivalentOrders found = FindEquivalentOrders(system, compared, kMaxEquivalentOrders, 20000000,
                                                  [] { Link().CheckCancel(); });
    if (!found.limitText.empty()) ShowWarning(found.limitText);
    Engine().equivalentOrders = std::move(found.orders);
  }
  return true;
}

}  // namespace

bool PrepareRun() {
  const SearchSettings& s = Settings();
  if (s.Acceptance == 1 && (!(s.NormalTemperature > 0) || !(s.StuckTemperature > 0))) {
    ShowWarning("The Metropolis temperatures must be above 0 K.  Use Options/Search Method.");
    return false;
  }
  ChangeState();
  try {
    GetNamedTorsions();
    if (Engine().torsionsToVary.empty()) {
      RestoreState();
      ShowWarning("None of the torsions to vary is a named torsion in Quelmar.  Use Options/Choose Torsions.");
      return false;
    }
    SetupRingFlexing();
    if (s.CompareRMS) {
      bool ok = false;
      Step("Error while determining which atoms to RMS compare:", [&] { ok = SetupRmsComparison(); });
      if (!ok) {
        RestoreState();
        ShowWarning(
            "You have asked for RMS comparison with no atoms to compare.\nPlease turn off ingore hydrogens or specify "
            "different atoms to compare.");
        return false;
      }
    }
    if (s.KeepChiralCenters) {
      ChangeTagState();
      std::string chirality = GetChirality();
      RestoreTagState();
      RunState().chiralityPattern = ChiralityPatternOf(chirality);
    }
  } catch (...) {
    if (IsStateChanged()) RestoreState();
    throw;
  }
  RestoreState();
  return true;
}

void ClearEngineResults() {
  Kept().Clear();
  SearchEngineState& e = Engine();
  e.initialIndex = -1;
  e.current = NewConformation{};
  hostHoldsNewest = false;
  savedProgress = SearchProgress{};
  savedSlots.clear();
  savedOrder.clear();
}

void UpdateSearchResults(bool autoSave) {
  SearchData& d = Search();
  int32_t newest = 0;
  Kept().Store(&d.kept, &newest);
  d.progress.NewestKept = newest;
  d.progress.KeptLast = Kept().keptLast ? -1 : 0;
  Engine().initialIndex = -1;
  SaveForRollBack();
  UpdateResults(autoSave);
}

void RollBackIteration() {
  SearchEngineState& e = Engine();
  Progress() = savedProgress;
  if (!savedSlots.empty() || !savedOrder.empty()) {
    Kept().slots = savedSlots;
    Kept().order = savedOrder;
  }
  e.initialIndex = -1;
  hostHoldsNewest = false;
}

void LoadKeptList() {
  const SearchData& d = Search();
  Kept().Load(d.kept, d.progress.NewestKept);
  Kept().keptLast = d.progress.KeptLast != 0;
  hostHoldsNewest = false;
  SaveForRollBack();
}

void BeginIteration() {
  Step("Error beginning search iteration:", [] {
    SearchProgress& p = Progress();
    const SearchSettings& s = Settings();
    SearchEngineState& e = Engine();
    for (;;) {
      // The limit is checked before the count goes up, so a limit of
      // 2147483647 cannot carry the count past the largest 32-bit number.
      if (p.Tries >= s.MaxTries) {
        UpdateSearchResults(Program().autoSave);
        StopSearch(true, false);
        return;
      }
      ++p.Tries;
      e.random.Reseed(-p.RandomSeed);
      Status("Applying variation...");
      ChangeState();
      try {
        ChooseInitialStructure();
        ApplyVariation();
      } catch (...) {
        if (IsStateChanged()) RestoreState();
        throw;
      }
      RestoreState();
      Status("Optimize...");
      p.RandomSeed = e.random.Last();
      if (PreOptimizationTests()) {
        StartOptimization();
        return;
      }
    }
  });
}

bool EndIteration() {
  bool more = false;
  Step("Error at the end of a search iteration:", [&] {
    SearchProgress& p = Progress();
    const SearchSettings& s = Settings();
    SearchEngineState& e = Engine();
    if (p.Tries <= 1) {
      ProcessFirstConformation();
    } else {
      bool added = false;
      if (GetOptimizationResults()) {
        bool chiralityKept = true;
        if (s.KeepChiralCenters) {
          ChangeTagState();
          std::string chirality;
          try {
            chirality = GetChirality();
          } catch (...) {
            RestoreTagState();
            throw;
          }
          RestoreTagState();
          chiralityKept = MatchesChiralityPattern(chirality, RunState().chiralityPattern);
        }
        bool accept = false;
        Step("Error while deciding to accept conformation:",
             [&] { accept = Kept().Accept(e.current, chiralityKept, e.random, s.CompareRMS ? RmsTest() : RmsSameTest{}); });
        if (accept) {
          Step("Error adding new conformation:", [&] { Kept().Add(e.current); });
          added = true;
        }
        p.RandomSeed = e.random.Last();
      }
      hostHoldsNewest = added;
    }
    UpdateSearchResults(Program().autoSave);
    more = p.Optimizations < s.MaxOpts && p.Tries < s.MaxTries;
  });
  return more;
}

void StartNextCycle() {
  const std::string what = "Error while starting the next search iteration:";
  try {
    if (EndIteration()) {
      if (RunState().running) BeginIteration();
    } else {
      StopSearch(true, false);
      Status("Search finished.");
    }
  } catch (const CancelError&) {
    StopSearch(!RunState().systemChanged, true);
  } catch (const std::exception& e) {
    ShowError(what + "\n" + e.what());
    StopSearch(true, true);
  }
}

}  // namespace confsearch
