/*
 * Turns engine results into fixed-layout byte rows held by the workspace and decodes them again on
 * request. The receiving functions read and bound the incoming data, then hand decoded values to
 * the Put functions, which end in ReplaceModes or StoreTransitions. Those two build the new data
 * first and only then unhook the discard callbacks, free the old data, install the new and tell
 * the listener. A structure change later runs a callback that frees the data, unless a running
 * animation caused a coordinate change. The selected mode is static state here, while the selected
 * transition sits in the workspace.
 */
#include "compute/bands/normal_modes.h"

#include <cstring>

#include "command/change_delivery.h"
#include "compute/engine_atoms.h"
#include "core/change_mask.h"
#include "core/error_frames.h"
#include "core/memory_blocks.h"
#include "core/object_heap.h"
#include "core/tree_walker.h"
#include "lexory/ids.h"

namespace compute {

namespace bands {
namespace {

// The items a received mode set or transition list announces, and the
// structure items whose change discards them.
constexpr int32_t kModeItems[] = {kItemIrBandCount, kItemIrFrequency, kItemIrIntensity, kItemIrIntensityComponents,
                                  kItemIrNormalMode};
constexpr int32_t kTransitionItems[] = {kItemUvBandCount,         kItemUvDipoleComponents, kItemUvEnergy,
                                        kItemUvOscillatorStrength, kItemUvSpin,             kItemUvTotalDipole,
                                        kItemUvTransitionDipole};
constexpr int32_t kStructureItems[] = {kItemCoordinates, kItemSemiEmpiricalMethod, kItemAtomicNumber, kItemAtomCount};

// The selected mode is an index into the mode rows, so it goes back to 0 whenever the set is
// replaced or freed. Both function pointers may be null, and the callers test them first.
struct StoreState {
  int32_t selectedMode = 0;
  bool (*animationRunning)() = nullptr;
  void (*bandLinesChanged)(int32_t kind) = nullptr;
};
StoreState& NormalModesState() {
  static StoreState s;
  return s;
}

// Little-endian fields of a row.
double ReadDouble(const uint8_t* p) {
  // Shifting bytes in from the highest down gives the same value on any host byte order, and
  // memcpy moves the bits into the double without an aliasing or alignment problem.
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}
int32_t ReadInt32(const uint8_t* p) {
  // For example, the bytes 1, 2, 0, 0 are read from the last to the first and give 2 * 256 + 1 =
  // 513.
  uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) bits = (bits << 8) | p[i];
  return static_cast<int32_t>(bits);
}
void WriteDouble(uint8_t* p, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}
void WriteInt32(uint8_t* p, int32_t v) {
  // Going through the unsigned type makes the shifts well defined for negative values; -1 becomes
  // four bytes of 255.
  const auto bits = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

[[noreturn]] void Refuse(const char* why) { RaiseError(kErrEngineReceive, why); }

void Notify(std::span<const int32_t> items) {
  for (int32_t item : items) NotifyStateVariableChanged(item);
}

// After the change is in place: the open spectrum dialog rescales.
void Changed(int32_t kind) {
  if (NormalModesState().bandLinesChanged != nullptr) NormalModesState().bandLinesChanged(kind);
}

void UnhookModeDiscard();
void UnhookTransitionDiscard();

void DiscardModes(int32_t item) {
  // The animation moves atoms itself, so its coordinate changes must not free the modes it is
  // showing. Changes to the other structure items discard them even while it runs. The early
  // return leaves the callbacks hooked for the next change.
  if (item == kItemCoordinates && NormalModesState().animationRunning != nullptr && NormalModesState().animationRunning()) return;
  FreeVibrationalData();
}
void DiscardTransitions(int32_t item) {
  if (item == kItemCoordinates && NormalModesState().animationRunning != nullptr && NormalModesState().animationRunning()) return;
  FreeElectronicTransitions();
}
void HookModeDiscard() {
  // One function serves all four items; the item passed to it tells a coordinate change from the
  // rest. UnhookModeDiscard has to go through the same list, or a callback would stay behind.
  for (int32_t item : kStructureItems) AddChangeCallback(item, DiscardModes);
}
void UnhookModeDiscard() {
  for (int32_t item : kStructureItems) RemoveChangeCallback(item, DiscardModes);
}
void HookTransitionDiscard() {
  for (int32_t item : kStructureItems) AddChangeCallback(item, DiscardTransitions);
}
void UnhookTransitionDiscard() {
  for (int32_t item : kStructureItems) RemoveChangeCallback(item, DiscardTransitions);
}

// Gives the first vector set among the atom's direct children, or null when the atom has none, as
// for atoms left out of the analysis.
AtomVectorSetNode* VectorsOf(const AtomNode* atom) {
  for (TreeNode* child = atom->firstChild; child != nullptr; child = child->nextSibling)
    if (child->kind == kAtomVectorSetNodeType) return static_cast<AtomVectorSetNode*>(child);
  return nullptr;
}

// Walks all atoms of the workspace, not just those of the new analysis, because the previous set
// may have covered other atoms. The inner loop searches again after each FreeNode, so an atom with
// several sets loses them all.
void FreeAtomVectorSets() {
  WorkspaceNode* workspace = GetWorkspace();
  if (workspace == nullptr) return;
  TreeWalker w;
  BeginWalk(&w, workspace, kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&w)) {
    auto* atom = static_cast<AtomNode*>(node);
    while (AtomVectorSetNode* set = VectorsOf(atom)) FreeNode(set);
  }
}

// Searches afresh after each removal, so no pointer to a freed node is used and duplicates go too.
void FreeModeSets() {
  while (ModeSetNode* modes = FindModeSet()) FreeNode(modes);
}

// Replaces the mode set and every atom's vectors; `vectors[i]` (null for
// none) goes under atoms[i]. Allocation happens before anything is freed.
void ReplaceModes(const std::vector<NormalMode>& modes, const std::vector<AtomNode*>& atoms,
                  const std::vector<std::array<double, 3>>* displacements, ModeOrigin origin) {
  if (GetWorkspace() == nullptr) Refuse("there is no molecular system");
  const auto count = static_cast<int32_t>(modes.size());
  // Allocated outside the try block: if this call throws, there is nothing yet to clean up.
  ModeSetNode* set = NewModeSet(count);
  std::vector<AtomVectorSetNode*> sets;
  try {
    for (int32_t i = 0; i < count; ++i)
      EncodeModeRow(modes[static_cast<size_t>(i)], std::span<uint8_t, kModeRowBytes>(set->EntryBytes(i), kModeRowBytes));
    if (displacements != nullptr) {
      const size_t n = atoms.size();
      for (size_t a = 0; a < n; ++a) {
        auto* v = static_cast<AtomVectorSetNode*>(
            AllocateNode(kAtomVectorSetNodeType, AtomVectorSetBytes(static_cast<size_t>(count))));
        sets.push_back(v);
        // Each atom's set has one slot per mode, and this count is what ModeDisplacement later
        // checks a column against.
        v->count = count;
        for (int32_t k = 0; k < count; ++k) {
          // The input is mode-major: with n = 3 atoms, mode k = 2 and atom a = 1 read entry 2 * 3
          // + 1 = 7. The target slot is the mode's column, not k, so a mode with k = 0 and column
          // 2 fills slot 2.
          const auto& d = (*displacements)[static_cast<size_t>(k) * n + a];
          double* out = v->Vectors()[modes[static_cast<size_t>(k)].column];
          out[0] = d[0];
          out[1] = d[1];
          out[2] = d[2];
        }
      }
    }
  } catch (...) {
    // None of these nodes is linked into the tree yet, so nothing else would free them. The old
    // modes are still in place at this point.
    for (AtomVectorSetNode* v : sets) FreeNode(v);
    FreeNode(set);
    throw;
  }
  // From here the old set goes. Unhooking first keeps the later hooking from adding the discard
  // callback on top of an earlier one.
  UnhookModeDiscard();
  FreeModeSets();
  FreeAtomVectorSets();
  AppendToWorkspace(set);
  // For empty modes `sets` has no entries, so the empty atom list is never indexed.
  for (size_t a = 0; a < sets.size(); ++a) LinkNode(sets[a], atoms[a], kLinkAppend);
  NormalModesState().selectedMode = 0;
  // Only vibrational modes are announced and hooked. A transition-state set gets no discard
  // callback, so a structure change leaves it until it is replaced or freed explicitly.
  if (origin == ModeOrigin::Vibrations) {
    Notify(kModeItems);
    HookModeDiscard();
  }
  Changed(kVibrationalLines);
}

void StoreTransitions(const std::vector<ElectronicTransition>& rows) {
  WorkspaceNode* workspace = GetWorkspace();
  if (workspace == nullptr) Refuse("there is no molecular system");
  // An empty list keeps the block null, which TransitionCount reads as 0.
  void* block = nullptr;
  if (!rows.empty()) {
    block = AllocateMemory(rows.size() * kTransitionRowBytes);
    // Raised before the old block is touched, so a failed allocation leaves the previous
    // transitions in place.
    if (block == nullptr) RaiseError(kErrNodeAllocation);
    auto* bytes = static_cast<uint8_t*>(block);
    for (size_t i = 0; i < rows.size(); ++i)
      EncodeTransitionRow(rows[i], std::span<uint8_t, kTransitionRowBytes>(bytes + i * kTransitionRowBytes,
                                                                            kTransitionRowBytes));
  }
  UnhookTransitionDiscard();
  // The workspace holds the only stored pointer to the block; pointer, count and selection are
  // replaced together so that readers never pair a count with the wrong block.
  FreeMemory(workspace->spectrumBlock);
  workspace->spectrumBlock = block;
  workspace->transitionCount = static_cast<int32_t>(rows.size());
  workspace->selectedTransition = 0;
  Notify(kTransitionItems);
  HookTransitionDiscard();
  Changed(kElectronicLines);
}

// Reads the mode count, rows and displacement chunks of a mode set.
void ReceiveModes(EngineDataSource& source, int32_t chunks, int32_t count, ModeOrigin origin) {
  // A count of 0 or more asks for that many blank modes and reads nothing from the source.
  if (count >= 0) {
    PutEmptyModes(count, origin);
    return;
  }
  // The server sends vectors without naming atoms, so the order of this list alone decides which
  // atom gets which vector.
  const std::vector<AtomNode*> atoms = AnalysedAtoms();
  const int32_t m = source.ReceiveInt32();
  // Checked before the multiplication and allocation below, since the number comes straight from
  // the link.
  if (m < 0 || m > GetMaxModeCount()) Refuse("the number of normal modes is out of range");
  std::vector<uint8_t> rows(static_cast<size_t>(m) * kModeRowBytes);
  if (m > 0) source.ReceiveBytes(rows);
  std::vector<NormalMode> modes;
  modes.reserve(static_cast<size_t>(m));
  for (int32_t k = 0; k < m; ++k)
    modes.push_back(DecodeModeRow(
        std::span<const uint8_t, kModeRowBytes>(rows.data() + static_cast<size_t>(k) * kModeRowBytes, kModeRowBytes)));
  const size_t n = atoms.size();
  std::vector<std::array<double, 3>> displacements;
  // Total number of vectors expected: 6 modes of 3 atoms make 18.
  const size_t wanted = static_cast<size_t>(m) * n;
  displacements.reserve(wanted);
  std::vector<uint8_t> chunk;
  for (int32_t p = 0; p < chunks; ++p) {
    const int32_t c = source.ReceiveInt32();
    // An empty chunk consists of its count only, so no bytes are read for it.
    if (c == 0) continue;
    // A chunk is c blocks of n vectors; it may not pass the last mode.
    if (c < 0 || n == 0 || static_cast<size_t>(c) > (wanted - displacements.size()) / n)
      Refuse("a chunk of normal-mode vectors does not fit the modes and atoms");
    // Each vector is three 8-byte doubles, hence 24 bytes. With 18 vectors wanted and 12 already
    // read, the check above allows at most (18 - 12) / 3 = 2 more blocks. It also tests n before
    // dividing, and since no chunk can overshoot, the subtraction cannot wrap.
    chunk.resize(static_cast<size_t>(c) * n * 24);
    source.ReceiveBytes(chunk);
    for (size_t i = 0; i < static_cast<size_t>(c) * n; ++i)
      displacements.push_back({ReadDouble(&chunk[i * 24]), ReadDouble(&chunk[i * 24 + 8]),
                               ReadDouble(&chunk[i * 24 + 16])});
  }
  // Too few vectors are refused here, before anything in the workspace has changed.
  if (displacements.size() != wanted) Refuse("the normal-mode vectors do not cover every mode");
  PutNormalModes(modes, displacements, atoms, origin);
}

}  // namespace

// Fields sit at fixed offsets; bytes 12 to 15, between the column and the intensity, are not read.
// The label fills the last four bytes, 52 to 55, with no terminator.
NormalMode DecodeModeRow(std::span<const uint8_t, kModeRowBytes> b) {
  NormalMode m;
  m.frequency = ReadDouble(&b[0]);
  m.column = ReadInt32(&b[8]);
  m.intensity = ReadDouble(&b[16]);
  for (int i = 0; i < 3; ++i) m.intensityComponents[static_cast<size_t>(i)] = ReadDouble(&b[24 + 8 * static_cast<size_t>(i)]);
  m.symmetryNumber = ReadInt32(&b[48]);
  std::memcpy(m.symmetryLabel.data(), &b[52], 4);
  return m;
}

void EncodeModeRow(const NormalMode& m, std::span<uint8_t, kModeRowBytes> b) {
  // Clearing the row first gives the bytes that belong to no field a defined value of zero.
  std::memset(b.data(), 0, b.size());
  WriteDouble(&b[0], m.frequency);
  WriteInt32(&b[8], m.column);
  WriteDouble(&b[16], m.intensity);
  for (size_t i = 0; i < 3; ++i) WriteDouble(&b[24 + 8 * i], m.intensityComponents[i]);
  WriteInt32(&b[48], m.symmetryNumber);
  std::memcpy(&b[52], m.symmetryLabel.data(), 4);
}

// Bytes 0 to 7, 16 to 23 and 96 to 111 are not decoded, and EncodeTransitionRow writes them as
// zero, so their received content does not survive storing.
ElectronicTransition DecodeTransitionRow(std::span<const uint8_t, kTransitionRowBytes> b) {
  ElectronicTransition t;
  t.position = ReadDouble(&b[8]);
  t.multiplicity = ReadDouble(&b[24]);
  t.totalDipole = ReadDouble(&b[32]);
  t.oscillatorStrength = ReadDouble(&b[40]);
  for (size_t i = 0; i < 3; ++i) {
    t.transitionDipole[i] = ReadDouble(&b[48 + 8 * i]);
    t.dipoleComponents[i] = ReadDouble(&b[72 + 8 * i]);
  }
  return t;
}

void EncodeTransitionRow(const ElectronicTransition& t, std::span<uint8_t, kTransitionRowBytes> b) {
  std::memset(b.data(), 0, b.size());
  WriteDouble(&b[8], t.position);
  WriteDouble(&b[24], t.multiplicity);
  WriteDouble(&b[32], t.totalDipole);
  WriteDouble(&b[40], t.oscillatorStrength);
  for (size_t i = 0; i < 3; ++i) {
    WriteDouble(&b[48 + 8 * i], t.transitionDipole[i]);
    WriteDouble(&b[72 + 8 * i], t.dipoleComponents[i]);
  }
}

// An empty selection means the whole system, so the result is empty only when EngineAtoms gives no
// atoms. Filtering keeps the order of EngineAtoms.
std::vector<AtomNode*> AnalysedAtoms() {
  std::vector<AtomNode*> all = EngineAtoms();
  std::vector<AtomNode*> selected;
  for (AtomNode* atom : all)
    if ((atom->flags & kAtomSelected) != 0) selected.push_back(atom);
  return selected.empty() ? all : selected;
}

void ReceiveVibrationalModes(EngineDataSource& source, int32_t chunks, int32_t count) {
  ReceiveModes(source, chunks, count, ModeOrigin::Vibrations);
}

void ReceiveTransitionStateModes(EngineDataSource& source, int32_t chunks, int32_t count) {
  ReceiveModes(source, chunks, count, ModeOrigin::TransitionStateSearch);
}

void ReceiveElectronicTransitions(EngineDataSource& source, int32_t count) {
  if (count >= 0) {
    // Blank rows have position 0, which PutReceivedTransitions would drop, so they go in through
    // the unfiltered function.
    PutElectronicTransitions(std::vector<ElectronicTransition>(static_cast<size_t>(count)));
    return;
  }
  const int32_t n = source.ReceiveInt32();
  // The rows arrive in one block; bound it like any other block of the link.
  if (n < 0 || static_cast<size_t>(n) > (size_t{1} << 24) / kTransitionRowBytes)
    Refuse("the number of electronic transitions is out of range");
  // The limit above is 2^24 / 112, rounded down to 149796 rows, so this product stays within 16
  // MiB.
  std::vector<uint8_t> bytes(static_cast<size_t>(n) * kTransitionRowBytes);
  if (n > 0) source.ReceiveBytes(bytes);
  std::vector<ElectronicTransition> rows;
  for (int32_t i = 0; i < n; ++i)
    rows.push_back(DecodeTransitionRow(std::span<const uint8_t, kTransitionRowBytes>(
        bytes.data() + static_cast<size_t>(i) * kTransitionRowBytes, kTransitionRowBytes)));
  PutReceivedTransitions(rows);
}

void PutNormalModes(const std::vector<NormalMode>& modes, const std::vector<std::array<double, 3>>& displacements,
                    const std::vector<AtomNode*>& atoms, ModeOrigin origin) {
  // Repeats the limit that ReceiveModes applies, because callers with already decoded modes come
  // in here directly.
  if (modes.size() > static_cast<size_t>(GetMaxModeCount()))
    Refuse("the number of normal modes is out of range");
  if (displacements.size() != modes.size() * atoms.size())
    Refuse("the normal-mode vectors do not match the modes and atoms");
  // Each column names one vector slot, and no two modes share one.
  std::vector<bool> used(modes.size(), false);
  // As many distinct columns as modes, all within range, form a permutation, so every vector slot
  // gets written. Columns 1, 0, 2 pass; 0, 0, 2 are refused at the second mode.
  for (const NormalMode& m : modes) {
    if (m.column < 0 || static_cast<size_t>(m.column) >= modes.size() || used[static_cast<size_t>(m.column)])
      Refuse("a normal mode names a vector column that does not exist");
    used[static_cast<size_t>(m.column)] = true;
  }
  ReplaceModes(modes, atoms, &displacements, origin);
}

void PutEmptyModes(int32_t count, ModeOrigin origin) {
  if (count < 0 || count > GetMaxModeCount()) Refuse("the number of normal modes is out of range");
  std::vector<NormalMode> modes(static_cast<size_t>(count));
  // Gives each blank mode its own column. No atom gets a vector set, so ModeDisplacement returns
  // false for these modes.
  for (int32_t k = 0; k < count; ++k) modes[static_cast<size_t>(k)].column = k;
  ReplaceModes(modes, {}, nullptr, origin);
}

void PutReceivedTransitions(const std::vector<ElectronicTransition>& received) {
  std::vector<ElectronicTransition> kept;
  for (ElectronicTransition t : received) {
    // Written as a negated comparison so that a NaN position is dropped along with zero and
    // negative ones.
    if (!(t.position > 0)) continue;
    // The loop variable is a copy, so the caller's rows keep the spin. S = 0 gives 1, S = 0.5
    // gives 2 and S = 1 gives 3.
    t.multiplicity = 2 * t.multiplicity + 1;
    kept.push_back(t);
  }
  StoreTransitions(kept);
}

void PutElectronicTransitions(const std::vector<ElectronicTransition>& rows) { StoreTransitions(rows); }

int32_t ModeCount() {
  ModeSetNode* set = FindModeSet();
  return set == nullptr ? 0 : set->modeCount;
}

NormalMode ModeAt(int32_t index) {
  ModeSetNode* set = FindModeSet();
  // An index out of range, or no mode set at all, gives a default mode whose column is 0, so
  // callers that need to tell the difference check ModeCount first.
  if (set == nullptr || index < 0 || index >= set->modeCount) return {};
  return DecodeModeRow(std::span<const uint8_t, kModeRowBytes>(set->EntryBytes(index), kModeRowBytes));
}

void SetModeAt(int32_t index, const NormalMode& mode) {
  ModeSetNode* set = FindModeSet();
  if (set == nullptr || index < 0 || index >= set->modeCount) return;
  NormalMode kept = mode;
  // A changed column would point the mode at another mode's displacements.
  kept.column = ModeAt(index).column;  // the vector slot stays the one received
  EncodeModeRow(kept, std::span<uint8_t, kModeRowBytes>(set->EntryBytes(index), kModeRowBytes));
}

std::vector<NormalMode> NormalModes() {
  std::vector<NormalMode> out;
  for (int32_t i = 0; i < ModeCount(); ++i) out.push_back(ModeAt(i));
  return out;
}

bool ModeDisplacement(const AtomNode* atom, int32_t index, std::array<double, 3>* out) {
  if (atom == nullptr || index < 0 || index >= ModeCount()) return false;
  AtomVectorSetNode* set = VectorsOf(atom);
  // The row index is translated to the vector slot here; the two differ whenever the rows are not
  // in column order.
  const int32_t column = ModeAt(index).column;
  if (set == nullptr || column < 0 || column >= set->count) return false;
  const double* d = set->Vectors()[column];
  *out = {d[0], d[1], d[2]};
  return true;
}

bool SetModeDisplacement(AtomNode* atom, int32_t index, const std::array<double, 3>& value) {
  if (atom == nullptr || index < 0 || index >= ModeCount()) return false;
  AtomVectorSetNode* set = VectorsOf(atom);
  const int32_t column = ModeAt(index).column;
  // Both checks come before any write, so a false result means nothing was changed. The function
  // creates no vector set for an atom without one.
  if (set == nullptr || column < 0 || column >= set->count) return false;
  double* d = set->Vectors()[column];
  d[0] = value[0];
  d[1] = value[1];
  d[2] = value[2];
  return true;
}

int32_t TransitionCount() {
  WorkspaceNode* w = GetWorkspace();
  // A result above 0 implies a workspace and a block, and the row functions below rely on that
  // when they use GetWorkspace without a null test.
  return w == nullptr || w->spectrumBlock == nullptr ? 0 : w->transitionCount;
}

ElectronicTransition TransitionAt(int32_t index) {
  if (index < 0 || index >= TransitionCount()) return {};
  const auto* bytes = static_cast<const uint8_t*>(GetWorkspace()->spectrumBlock);
  return DecodeTransitionRow(std::span<const uint8_t, kTransitionRowBytes>(
      bytes + static_cast<size_t>(index) * kTransitionRowBytes, kTransitionRowBytes));
}

void SetTransitionAt(int32_t index, const ElectronicTransition& row) {
  // Overwrites an existing row only; it neither grows the list nor tells the listener.
  if (index < 0 || index >= TransitionCount()) return;
  auto* bytes = static_cast<uint8_t*>(GetWorkspace()->spectrumBlock);
  EncodeTransitionRow(row, std::span<uint8_t, kTransitionRowBytes>(
                               bytes + static_cast<size_t>(index) * kTransitionRowBytes, kTransitionRowBytes));
}

int32_t GetSpectrumLineCount(int32_t kind) { return kind == kElectronicLines ? TransitionCount() : ModeCount(); }

int32_t GetSelectedSpectrumLine(int32_t kind) {
  const int32_t count = GetSpectrumLineCount(kind);
  if (count <= 0) return -1;
  const int32_t selected = kind == kElectronicLines ? GetWorkspace()->selectedTransition : NormalModesState().selectedMode;
  // A stored index that no longer fits the list falls back to the first line. With 5 lines, a
  // stored 7 gives 0.
  return selected >= 0 && selected < count ? selected : 0;
}

void SetSelectedSpectrumLine(int32_t kind, int32_t index) {
  if (index < 0 || index >= GetSpectrumLineCount(kind)) return;
  if (kind == kElectronicLines) {
    GetWorkspace()->selectedTransition = index;
    // Only the change flag differs by kind. The listener is not called, since the lines themselves
    // stay the same.
    AddChangeFlags(kChangeSelectedTransition, 1);
  } else {
    NormalModesState().selectedMode = index;
    AddChangeFlags(kChangeSelectedMode, 1);
  }
}

int32_t SelectedModeColumn() {
  const int32_t selected = GetSelectedSpectrumLine(kVibrationalLines);
  return selected < 0 ? -1 : ModeAt(selected).column;
}

void FreeVibrationalData() {
  // This also runs as a discard callback, so it removes its own hooks; with the modes gone there
  // is nothing left to discard until a new vibrational set hooks them again.
  UnhookModeDiscard();
  FreeModeSets();
  FreeAtomVectorSets();
  NormalModesState().selectedMode = 0;
  Changed(kVibrationalLines);
}

void FreeElectronicTransitions() {
  UnhookTransitionDiscard();
  WorkspaceNode* workspace = GetWorkspace();
  // Without a workspace there is no block to free, but the unhooking above and the listener call
  // below still happen.
  if (workspace != nullptr) {
    FreeMemory(workspace->spectrumBlock);
    // Clearing the pointer makes TransitionCount return 0 and keeps a second call from freeing the
    // same block again.
    workspace->spectrumBlock = nullptr;
    workspace->transitionCount = 0;
    workspace->selectedTransition = 0;
  }
  Changed(kElectronicLines);
}


void SetModeAnimationQuery(bool (*running)()) { NormalModesState().animationRunning = running; }

void SetBandLinesListener(void (*changed)(int32_t kind)) { NormalModesState().bandLinesChanged = changed; }

void ResetNormalModeStore() {
  // The callbacks go first, so that a later structure change cannot reach the emptied store. The
  // assignment also drops the animation query and the listener, which must be set again; mode
  // nodes and the transition block stay in the workspace.
  UnhookModeDiscard();
  UnhookTransitionDiscard();
  NormalModesState() = StoreState{};
}

}  // namespace bands

}  // namespace compute
