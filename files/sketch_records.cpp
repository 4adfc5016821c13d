#include "files/sketch_records.h"

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "building/chirality_constraints.h"
#include "building/constraints.h"
#include "core/atoms_bonds.h"
#include "core/element_access.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/node_records.h"
#include "core/read_monitor.h"
#include "core/selections.h"
#include "core/tree_walker.h"
#include "core/vector_math.h"
#include "core/view_matrix.h"
#include "files/document_state.h"
#include "files/file_roles.h"
#include "files/kvn_records.h"
#include "lexory/ids.h"
#include "platform/files/atomic_file.h"

namespace files {

namespace {

// Tags.
constexpr uint8_t kTagVersion = 1;
constexpr uint8_t kTagObjectCount = 2;
constexpr uint8_t kTagObject = 3;
constexpr uint8_t kTagAtomGroup = 12;
constexpr uint8_t kTagOpenGroup = 19;
constexpr uint8_t kTagCloseGroup = 20;
constexpr uint8_t kTagPosition = 22;
constexpr uint8_t kTagElement = 23;
constexpr uint8_t kTagCharge = 27;
constexpr uint8_t kTagBond = 39;
constexpr uint8_t kTagBondOrder = 40;
constexpr uint8_t kTagStereo = 41;
constexpr uint8_t kTagAromatic = 42;
constexpr uint8_t kTagGroupEnd = 59;
constexpr uint8_t kTagComment = 65;
constexpr uint8_t kTagDepth = 78;

// Object kinds of tag 3.
constexpr uint8_t kObjectGroup = 12;
constexpr uint8_t kObjectBond = 32;
constexpr uint8_t kObjectAtom = 33;

// Stereo senses of tag 41: a solid wedge from the centre (the first atom of
// the bond) or a hashed one.
constexpr uint8_t kStereoSolid = 1;
constexpr uint8_t kStereoHashed = 6;

constexpr int32_t kRenderNoChange = 4101;

// Change bits of what the reader set.
constexpr uint32_t kChangedPositions = 0x4;
constexpr uint32_t kChangedElements = 0x20;
constexpr uint32_t kChangedCharges = 0x100;
constexpr uint32_t kChangedBonds = 0xB;

// ---- Writing ----

class StreamWriter {
 public:
  std::vector<uint8_t> bytes;

  // Appends a record; answers the offset of its payload.
  size_t Record(uint8_t tag, const void* payload, size_t size) {
    bytes.push_back(tag);
    const uint16_t length = static_cast<uint16_t>(size + 2);
    bytes.push_back(static_cast<uint8_t>(length & 0xFF));
    bytes.push_back(static_cast<uint8_t>(length >> 8));
    const size_t at = bytes.size();
    const auto* p = static_cast<const uint8_t*>(payload);
    bytes.insert(bytes.end(), p, p + size);
    return at;
  }
  size_t Byte(uint8_t tag, uint8_t value) { return Record(tag, &value, 1); }
  size_t Word(uint8_t tag, uint16_t value) {
    const uint8_t b[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
    return Record(tag, b, 2);
  }
  size_t Doubles(uint8_t tag, std::initializer_list<double> values) {
    uint8_t b[16];
    size_t n = 0;
    for (double v : values) {
      uint64_t bits;
      std::memcpy(&bits, &v, 8);
      for (int i = 0; i < 8; ++i) b[n++] = static_cast<uint8_t>(bits >> (8 * i));
    }
    return Record(tag, b, n);
  }
  void PatchWord(size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
  }
};

// A charge as its record byte: charge + 16 rounded half away from zero,
// kept within the byte.
uint8_t ChargeByte(double charge) {
  double shifted = charge + 16;
  shifted = shifted > 0 ? shifted + 0.5 : shifted - 0.5;
  if (!(shifted >= 0)) return 0;
  return static_cast<uint8_t>(std::min(std::trunc(shifted), 255.0));
}

// The neighbour whose bond carries the atom's kept chirality sense, or null.
const AtomNode* ChiralityReference(AtomNode* atom) {
  const ConstraintRecord* record = FindChiralityConstraint(atom);
  if (record == nullptr || (record->flags & kConstraintTemporary) != 0) return nullptr;
  return record->atoms[1];
}

// The wedge that shows the centre's kept sense on its bond to the reference
// in the picture of `projection`: solid or hashed, or 0 when the drawing
// cannot show it.
uint8_t StereoSense(AtomNode* centre, const AtomNode* reference, const ScreenProjection& projection) {
  const ConstraintRecord* record = FindChiralityConstraint(centre);
  const char solid = BondSenseLabel(centre, reference, true, projection);
  if (record == nullptr || (solid != 'R' && solid != 'S')) return 0;
  return (solid == 'R') == (record->value.words[0] == 1) ? kStereoSolid : kStereoHashed;
}

// Whether every neighbour of the centre is in the sketch: a wedge on a centre
// that lost neighbours to the selection would mean another sense, or none.
bool AllNeighboursWritten(const AtomNode* centre, const std::unordered_map<const AtomNode*, uint16_t>& ids) {
  for (int i = 0; i < centre->neighbourCount; ++i)
    if (ids.count(centre->neighbours[i]) == 0) return false;
  return true;
}

// The picture of a sketch read back: x to the right, y down (the reader
// turned the stream's y up), no perspective.
ScreenProjection SketchPicture() {
  ScreenProjection picture;
  SetIdentityMatrix(&picture.view);
  ScaleAffineMatrix(1.0, -1.0, -1.0, &picture.view);
  return picture;
}

// ---- Reading ----

// A wedge read from the stream: the centre, the bond partner that carries its
// sense, and whether the wedge is solid.
struct StereoItem {
  AtomNode* centre;
  AtomNode* partner;
  bool solid;
};

struct SketchReadState {
  ReadMonitor* monitor = nullptr;
  const char* name = "";
  // The chunks and the read position.
  const std::vector<std::string_view>* chunks = nullptr;
  size_t chunk = 0;
  size_t position = 0;
  // The record now read.
  uint8_t tag = 0;
  std::vector<uint8_t> record;  // tag, length and payload
  // Groups: object counts, the current group, the stack.
  std::vector<int32_t> objectCounts{0};
  int32_t currentGroup = 0;
  std::vector<int32_t> stack;
  // Atoms by group and index within it.
  std::vector<std::vector<AtomNode*>> tables;
  WorkspaceNode* workspace = nullptr;
  MoleculeNode* molecule = nullptr;
  AtomNode* atom = nullptr;
  AtomNode* bondAtoms[2] = {nullptr, nullptr};
  bool aromaticSuppressed = false;
  // The last bond record was refused: its order records are ignored.
  bool bondRefused = false;
  bool firstXy = true, firstZ = true;
  double minX = 0, minY = 0, minZ = 0;
  int32_t atoms = 0, bonds = 0;
  uint32_t changes = 0;
  std::unordered_map<AtomNode*, std::pair<int32_t, int32_t>> places;  // atom -> (group, index)
  std::vector<StereoItem> stereo;
};

[[noreturn]] void Damaged(SketchReadState& s) { RaiseError(kSketchDamaged, s.name); }

const uint8_t* Payload(const SketchReadState& s) { return s.record.data() + 3; }
size_t PayloadSize(const SketchReadState& s) { return s.record.size() - 3; }

void NeedPayload(SketchReadState& s, size_t bytes) {
  if (PayloadSize(s) < bytes) Damaged(s);
}

uint16_t WordAt(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
double DoubleAt(const uint8_t* p) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

// The next byte of the stream, across chunks; false at the end.
bool NextByte(SketchReadState& s, uint8_t* byte) {
  while (s.chunk < s.chunks->size()) {
    const std::string_view& c = (*s.chunks)[s.chunk];
    if (s.position < c.size()) {
      *byte = static_cast<uint8_t>(c[s.position++]);
      return true;
    }
    ++s.chunk;
    s.position = 0;
  }
  return false;
}

// The next whole record, joined across chunks: 1 read, 0 end of the stream,
// -1 Cancel. A record cut off by the end of the stream is damaged.
int NextRecord(SketchReadState& s) {
  if (s.monitor->Cancelled()) return -1;
  s.record.clear();
  uint8_t byte;
  if (!NextByte(s, &byte)) return 0;
  s.record.push_back(byte);
  for (int i = 0; i < 2; ++i) {
    if (!NextByte(s, &byte)) Damaged(s);
    s.record.push_back(byte);
  }
  const size_t size = static_cast<size_t>(WordAt(s.record.data() + 1)) + 1;
  if (size < 3 || size > kSketchMaxRecord) Damaged(s);
  while (s.record.size() < size) {
    if (!NextByte(s, &byte)) Damaged(s);
    s.record.push_back(byte);
  }
  s.tag = s.record[0];
  return 1;
}

void Rewind(SketchReadState& s) {
  s.chunk = 0;
  s.position = 0;
  s.objectCounts.assign(1, 0);
  s.currentGroup = 0;
  s.stack.clear();
}

void OpenGroup(SketchReadState& s) {
  if (static_cast<int>(s.stack.size()) >= kSketchMaxDepth) Damaged(s);
  s.stack.push_back(s.currentGroup);
  s.currentGroup = static_cast<int32_t>(s.objectCounts.size());
  s.objectCounts.push_back(0);
}

// Answers true when the close ends the pass.
bool CloseGroup(SketchReadState& s) {
  if (s.stack.empty()) return true;
  s.currentGroup = s.stack.back();
  s.stack.pop_back();
  return false;
}

AtomNode* CurrentAtom(SketchReadState& s) {
  if (s.atom == nullptr) Damaged(s);
  return s.atom;
}

// Pass 1: atoms, positions, elements, charges, comments. False on Cancel.
bool ReadAtoms(SketchReadState& s) {
  int r;
  while ((r = NextRecord(s)) == 1) {
    switch (s.tag) {
      case kTagObject: {
        NeedPayload(s, 1);
        int32_t& count = s.objectCounts[static_cast<size_t>(s.currentGroup)];
        if (Payload(s)[0] == kObjectAtom) {
          AtomNode* atom = NewAtom(s.molecule, 6);
          s.places[atom] = {s.currentGroup, count};
          s.atom = atom;
          if (++s.atoms % 100 == 0) ReportReadProgress(*s.monitor, kKvnAtomCountStatus, s.atoms);
        }
        ++count;
        break;
      }
      case kTagOpenGroup: OpenGroup(s); break;
      case kTagCloseGroup:
        if (CloseGroup(s)) return true;
        break;
      case kTagPosition: {
        NeedPayload(s, 16);
        AtomNode* atom = CurrentAtom(s);
        const double x = DoubleAt(Payload(s)), y = -DoubleAt(Payload(s) + 8);
        if (!std::isfinite(x) || !std::isfinite(y)) Damaged(s);
        atom->point.x = x;
        atom->point.y = y;
        if (s.firstXy || x < s.minX) s.minX = x;
        if (s.firstXy || y < s.minY) s.minY = y;
        s.firstXy = false;
        s.changes |= kChangedPositions;
        break;
      }
      case kTagDepth: {
        NeedPayload(s, 8);
        AtomNode* atom = CurrentAtom(s);
        const double z = DoubleAt(Payload(s));
        if (!std::isfinite(z)) Damaged(s);
        atom->point.z = z;
        if (s.firstZ || z < s.minZ) s.minZ = z;
        s.firstZ = false;
        s.changes |= kChangedPositions;
        break;
      }
      case kTagElement: {
        NeedPayload(s, 2);
        AtomNode* atom = CurrentAtom(s);
        const uint16_t element = WordAt(Payload(s));
        if (element < kElementCount) {
          atom->element = static_cast<int8_t>(element);
          atom->mass = element_access::Mass(element);
          s.changes |= kChangedElements;
        }
        break;
      }
      case kTagCharge:
        NeedPayload(s, 1);
        CurrentAtom(s)->charge = static_cast<double>(Payload(s)[0]) - 16;
        s.changes |= kChangedCharges;
        break;
      case kTagComment: {
        const char* text = reinterpret_cast<const char*>(Payload(s));
        AppendCommentLine(text, strnlen(text, PayloadSize(s)));
        break;
      }
      default: break;
    }
  }
  return r == 0;
}

// Sets the order of the bond between the two current bond atoms.
void SetCurrentBondOrder(SketchReadState& s, uint8_t order) {
  AtomNode* a = s.bondAtoms[0];
  AtomNode* b = s.bondAtoms[1];
  for (int i = 0; i < a->neighbourCount; ++i)
    if (a->neighbours[i] == b) a->bondOrders[i] = order;
  for (int i = 0; i < b->neighbourCount; ++i)
    if (b->neighbours[i] == a) b->bondOrders[i] = order;
}

// A single bond between two atoms; false when either has no slot left.
bool MakeBond(AtomNode* a, AtomNode* b) {
  for (int i = 0; i < a->neighbourCount; ++i)
    if (a->neighbours[i] == b) return true;
  if (a == b || a->neighbourCount >= kMaxNeighbours || b->neighbourCount >= kMaxNeighbours) return false;
  a->neighbours[a->neighbourCount] = b;
  a->bondOrders[a->neighbourCount++] = kBondSingle;
  b->neighbours[b->neighbourCount] = a;
  b->bondOrders[b->neighbourCount++] = kBondSingle;
  return true;
}

// Pass 2: bonds and their orders, numbered within the same groups.
bool ReadBonds(SketchReadState& s) {
  int r;
  while ((r = NextRecord(s)) == 1) {
    switch (s.tag) {
      case kTagObject: ++s.objectCounts[static_cast<size_t>(s.currentGroup)]; break;
      case kTagOpenGroup: OpenGroup(s); break;
      case kTagCloseGroup:
        if (CloseGroup(s)) return true;
        break;
      case kTagBond: {
        NeedPayload(s, 4);
        s.aromaticSuppressed = false;
        s.bondRefused = false;
        const int32_t first = WordAt(Payload(s)), second = WordAt(Payload(s) + 2);
        const std::vector<AtomNode*>& table = s.tables[static_cast<size_t>(s.currentGroup)];
        AtomNode* a = static_cast<size_t>(first) < table.size() ? table[static_cast<size_t>(first)] : nullptr;
        AtomNode* b = static_cast<size_t>(second) < table.size() ? table[static_cast<size_t>(second)] : nullptr;
        if (a == nullptr || b == nullptr || !MakeBond(a, b)) {
          ReportReadProgress(*s.monitor, kSketchBadBondStatus, first, second);
          s.bondAtoms[0] = s.bondAtoms[1] = nullptr;
          s.bondRefused = true;
          break;
        }
        s.bondAtoms[0] = a;
        s.bondAtoms[1] = b;
        s.changes |= kChangedBonds;
        if (++s.bonds % 10 == 0) ReportReadProgress(*s.monitor, kSketchBondCountStatus, s.bonds);
        break;
      }
      case kTagBondOrder: {
        NeedPayload(s, 1);
        if (s.aromaticSuppressed || s.bondRefused) break;
        if (s.bondAtoms[0] == nullptr) Damaged(s);
        uint8_t order = Payload(s)[0];
        if (order == 0 || order > kBondAromatic) order = kBondSingle;
        SetCurrentBondOrder(s, order);
        break;
      }
      case kTagStereo: {
        NeedPayload(s, 1);
        const uint8_t sense = Payload(s)[0];
        if (s.bondRefused || s.bondAtoms[0] == nullptr) break;
        if (sense == kStereoSolid || sense == kStereoHashed)
          s.stereo.push_back({s.bondAtoms[0], s.bondAtoms[1], sense == kStereoSolid});
        break;
      }
      case kTagAromatic:
        NeedPayload(s, 1);
        if (s.bondRefused) break;
        if (Payload(s)[0] == 1) {
          if (s.bondAtoms[0] == nullptr) Damaged(s);
          SetCurrentBondOrder(s, kBondAromatic);
          s.aromaticSuppressed = true;
        } else {
          s.aromaticSuppressed = false;
        }
        break;
      default: break;
    }
  }
  return r == 0;
}

// A wedge can set a centre's sense only when the centre has three or four
// neighbours; the errors are those of setting it, raised before the sketch
// joins the system so that a refused sketch leaves nothing behind.
void CheckStereoItems(const SketchReadState& s) {
  for (const StereoItem& item : s.stereo) {
    const int32_t n = item.centre->neighbourCount;
    if (n >= 5) RaiseError(kErrChiralityTooManyNeighbours, item.centre->number + 1);
    if (n <= 2) RaiseError(kErrChiralityTooFewNeighbours, item.centre->number + 1);
  }
}

// Each wedge in stream order sets its centre's sense as the sketch shows it.
void ApplyStereoItems(const SketchReadState& s) {
  const ScreenProjection picture = SketchPicture();
  for (const StereoItem& item : s.stereo) SetChiralityFromBond(item.centre, item.partner, item.solid, picture);
}

}  // namespace

std::vector<uint8_t> MakeSketchStream(bool selectedOnly, ReadMonitor& monitor) {
  // Positions as the view shows them, without the screen scale.
  AffineMatrix view = GetViewMatrix();
  RemoveViewScale(&view, false);
  struct Placed {
    AtomNode* atom;
    Vector3 p;
  };
  std::vector<std::vector<Placed>> molecules;
  const NamedSelection* selection = GetCurrentSelection();
  bool first = true;
  double minX = 0, maxY = 0, minZ = 0;
  TreeWalker mw;
  BeginWalk(&mw, GetWorkspace(), kWalkChildren, kMaskMoleculesWithChildren);
  while (TreeNode* molecule = NextWalkNode(&mw)) {
    std::vector<Placed> atoms;
    TreeWalker w;
    BeginWalk(&w, molecule, kWalkPreOrder, kMaskAtoms);
    while (TreeNode* node = NextWalkNode(&w)) {
      auto* atom = static_cast<AtomNode*>(node);
      if (selectedOnly && (selection == nullptr || !IsAtomInList(selection, atom))) continue;
      Vector3 p{atom->point.x, atom->point.y, atom->point.z};
      TransformPoint(&p, view);
      if (first || p.x < minX) minX = p.x;
      if (first || p.y > maxY) maxY = p.y;
      if (first || p.z < minZ) minZ = p.z;
      first = false;
      atoms.push_back({atom, p});
    }
    if (!atoms.empty()) molecules.push_back(std::move(atoms));
  }

  // Every atom, bond and molecule takes a 16-bit object id.
  size_t objects = 0;
  for (const std::vector<Placed>& atoms : molecules) {
    objects += atoms.size() + 1;
    for (const Placed& placed : atoms) objects += static_cast<size_t>(placed.atom->neighbourCount);
  }
  if (objects > kSketchMaxObjects) RaiseError(kSketchTooLarge, static_cast<int>(kSketchMaxObjects));

  // Wedges are read in the picture the positions make: the view without
  // perspective.
  const ScreenProjection picture{GetViewMatrix(), false};
  StreamWriter out;
  out.Byte(kTagVersion, 1);
  const size_t objectCountAt = out.Word(kTagObjectCount, 0);
  uint16_t nextId = 0;
  for (const std::vector<Placed>& atoms : molecules) {
    std::unordered_map<const AtomNode*, uint16_t> ids;
    std::vector<size_t> groupFields;
    for (const Placed& placed : atoms) {
      if (monitor.Cancelled()) return {};
      ids[placed.atom] = nextId++;
      out.Byte(kTagObject, kObjectAtom);
      out.Doubles(kTagPosition, {(placed.p.x - minX) * kSketchUnitsPerAngstrom,
                                 (maxY - placed.p.y) * kSketchUnitsPerAngstrom});
      groupFields.push_back(out.Word(kTagAtomGroup, 0));
      out.Doubles(kTagDepth, {(placed.p.z - minZ) * kSketchUnitsPerAngstrom});
      out.Byte(kTagCharge, ChargeByte(placed.atom->charge));
      out.Word(kTagElement, static_cast<uint16_t>(placed.atom->element));
    }
    // Every bond once, both of its atoms written.
    for (const Placed& placed : atoms) {
      const AtomNode* atom = placed.atom;
      for (int i = 0; i < atom->neighbourCount; ++i) {
        const AtomNode* partner = atom->neighbours[i];
        auto found = ids.find(partner);
        if (found == ids.end() || found->second < ids[atom] || !IsCovalentOrder(atom->bondOrders[i])) continue;
        if (monitor.Cancelled()) return {};
        ++nextId;
        out.Byte(kTagObject, kObjectBond);
        // A stereo centre stands first on the bond that carries its sense.
        AtomNode* first = placed.atom;
        AtomNode* second = atom->neighbours[i];
        if (ChiralityReference(second) == first) std::swap(first, second);
        const uint16_t a = ids[first], b = ids[second];
        const uint8_t pair[4] = {static_cast<uint8_t>(a & 0xFF), static_cast<uint8_t>(a >> 8),
                                 static_cast<uint8_t>(b & 0xFF), static_cast<uint8_t>(b >> 8)};
        out.Record(kTagBond, pair, 4);
        out.Byte(kTagBondOrder, atom->bondOrders[i]);
        if (ChiralityReference(first) == second && AllNeighboursWritten(first, ids)) {
          if (const uint8_t sense = StereoSense(first, second, picture)) out.Byte(kTagStereo, sense);
        }
      }
    }
    const uint16_t group = nextId++;
    for (size_t at : groupFields) out.PatchWord(at, group);
    out.Byte(kTagObject, kObjectGroup);
    out.Byte(kTagGroupEnd, 0);
  }
  out.Record(kTagCloseGroup, nullptr, 0);
  out.PatchWord(objectCountAt, nextId);
  return std::move(out.bytes);
}

int32_t ReadSketchChunks(const std::vector<std::string_view>& chunks, const char* name, ReadMonitor& monitor) {
  SketchReadState s;
  s.monitor = &monitor;
  s.name = name != nullptr ? name : "";
  s.chunks = &chunks;
  ReadMonitorScope reading(monitor, s.name);
  // "No change" is no style of an atom: new atoms take sticks then.
  int32_t method = ViewOfDocument()->NewAtomRenderMethod();
  if (method == kRenderNoChange) method = kRenderSticks;
  int32_t result = 0;
  ErrorFrame frame;
  try {
    s.workspace = NewWorkspace();
    s.molecule = NewMolecule(s.workspace, nullptr);
    if (ReadAtoms(s)) {
      int64_t objects = 0;
      for (int32_t count : s.objectCounts) objects += count;
      if (objects == 0) RaiseError(kKvnNoData, s.name, "SKC");
      s.tables.resize(s.objectCounts.size());
      for (size_t g = 0; g < s.objectCounts.size(); ++g)
        s.tables[g].assign(static_cast<size_t>(s.objectCounts[g]), nullptr);
      for (const auto& [atom, place] : s.places)
        s.tables[static_cast<size_t>(place.first)][static_cast<size_t>(place.second)] = atom;
      Rewind(s);
      if (ReadBonds(s)) {
        TreeWalker w;
        BeginWalk(&w, s.molecule, kWalkPreOrder, kMaskAtoms);
        while (TreeNode* node = NextWalkNode(&w)) {
          auto* atom = static_cast<AtomNode*>(node);
          atom->point.x = (atom->point.x - s.minX) / kSketchUnitsPerAngstrom;
          atom->point.y = (atom->point.y - s.minY) / kSketchUnitsPerAngstrom;
          atom->point.z = (atom->point.z - s.minZ) / kSketchUnitsPerAngstrom;
          atom->renderMethod = method;
        }
        if (GetKvnSwitches().translateMolecules) PlaceBesideOtherMolecules(s.molecule, 1.0);
        RebuildMolecules(s.workspace);
        CheckStereoItems(s);
        AppendMoleculesFrom(GetWorkspace(), s.workspace);
        UpdateAllCentresOfMass();
        ApplyStereoItems(s);
        if (s.atoms > 0) AddTreeChangeFlags(s.changes, 0);
        result = 1;
      }
    }
  } catch (const NumberedError&) {
  }
  // Only a sketch that arrived changes the document (a refused or cancelled
  // one leaves it as it was, modified flag included).
  if (result == 1) MarkStructureChanged();
  ViewOfDocument()->ScaleToFit();
  if (s.workspace != nullptr) FreeWorkspace(s.workspace);
  PopErrorFrame(0);
  return result;
}

int32_t ReadSketchFile(const char* path, ReadMonitor& monitor) {
  // A regular file only, and within the bound of an input file.
  std::string bytes;
  std::string why;
  std::FILE* probe = platform::OpenRegularFile(path, "rb", &why);
  if (probe == nullptr && errno == EINVAL) RaiseError(kErrNotRegularFile, path, why.c_str());
  if (probe == nullptr) RaiseError(kErrOpenFile, path);
  std::fclose(probe);
  if (!platform::ReadRegularFile(path, &bytes, &why)) RaiseError(kErrReadFile, path);
  // The file is taken in the slices a chunked reader would see.
  std::vector<std::string_view> chunks;
  for (size_t at = 0; at < bytes.size(); at += kSketchChunkBytes)
    chunks.push_back(std::string_view(bytes).substr(at, kSketchChunkBytes));
  return ReadSketchChunks(chunks, path, monitor);
}

bool WriteSketchFile(const char* path, ReadMonitor& monitor) {
  ReadMonitorScope writing(monitor, path);
  std::vector<uint8_t> stream = MakeSketchStream(false, monitor);
  if (stream.empty()) return false;
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) RaiseError(kErrCreateFile, path);
  const bool written = std::fwrite(stream.data(), 1, stream.size(), file) == stream.size();
  if ((std::fclose(file) != 0) || !written) RaiseError(kErrWriteFile, path);
  return true;
}

std::vector<std::vector<uint8_t>> SplitSketchStream(const std::vector<uint8_t>& stream) {
  std::vector<std::vector<uint8_t>> chunks;
  size_t at = 0;
  while (at + 3 <= stream.size()) {
    const size_t size = static_cast<size_t>(stream[at + 1] | (stream[at + 2] << 8)) + 1;
    const size_t end = std::min(stream.size(), at + size);
    if (chunks.empty() || chunks.back().size() + (end - at) >= kSketchChunkBytes) {
      chunks.emplace_back(kSketchChunkHeader, kSketchChunkHeader + kSketchChunkHeaderBytes);
    }
    chunks.back().insert(chunks.back().end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                         stream.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
  }
  return chunks;
}

bool IsSketchChunk(uint16_t escape, uint32_t recordWords, const std::vector<uint8_t>& data) {
  return escape == kSketchCommentEscape && recordWords * 2 > 10 && data.size() > 6 &&
         std::memcmp(data.data(), kSketchChunkHeader, kSketchChunkHeaderBytes) == 0;
}

}  // namespace files
