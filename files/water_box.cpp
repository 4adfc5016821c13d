#include "files/water_box.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "building/residues.h"
#include "core/error_frames.h"
#include "core/element_access.h"
#include "core/molecule_ops.h"
#include "core/node_records.h"
#include "core/object_heap.h"
#include "core/read_monitor.h"
#include "core/string_library.h"
#include "core/string_pool.h"
#include "core/tree_walker.h"
#include "core/view_matrix.h"
#include "core/atoms_bonds.h"
#include "files/document_state.h"
#include "files/file_roles.h"
#include "forcefield/atom_typing.h"
#include "lexory/ids.h"
#include "platform/files/atomic_file.h"
#include "platform/files/program_folders.h"

namespace {

constexpr int kHeaderBytes = 80;
constexpr int kMaxAtomsPerMolecule = 3;
// Change bits of water added to the system.
constexpr uint32_t kWaterChangeBits = 493;

struct WaterAtom {
  const char* name;
  int8_t element;
};
constexpr WaterAtom kWaterAtoms[kMaxAtomsPerMolecule] = {{"O", 8}, {"H1", 1}, {"H2", 1}};

struct Point {
  double x, y, z;
};

double LittleEndianDouble(const unsigned char* bytes) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[i];
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Outcome of reading one molecule's coordinates.
enum class Coordinates { Read, EndOfFile, ReadError };

Coordinates ReadCoordinates(std::FILE* file, int n, Point* points) {
  unsigned char bytes[24];
  for (int i = 0; i < n; ++i) {
    size_t got = std::fread(bytes, 1, sizeof bytes, file);
    if (got < sizeof bytes) return std::ferror(file) ? Coordinates::ReadError : Coordinates::EndOfFile;
    points[i] = {LittleEndianDouble(bytes), LittleEndianDouble(bytes + 8), LittleEndianDouble(bytes + 16)};
  }
  return Coordinates::Read;
}

struct Closer {
  std::FILE* file = nullptr;
  ~Closer() {
    if (file != nullptr) std::fclose(file);
  }
};

// What the filling builds apart from the system, freed whatever happens.
struct WaterWorkspace {
  WorkspaceNode* node = nullptr;
  ReadMonitor* monitor = nullptr;
  ~WaterWorkspace() {
    if (node == nullptr) return;
    std::vector<TreeNode*> molecules;
    TreeWalker walker;
    BeginWalk(&walker, node, kWalkChildren, kMaskEverything);
    while (TreeNode* child = NextWalkNode(&walker)) molecules.push_back(child);
    int32_t left = static_cast<int32_t>(molecules.size());
    for (TreeNode* molecule : molecules) {
      if (left % 100 == 0) ReportReadProgress(*monitor, kWaterDiscardStatus, left);
      FreeSubtree(molecule);
      --left;
    }
    FreeWorkspace(node);
  }
};

// The solute's atoms in cubic cells at least the minimum distance wide, so
// that a water is checked against the atoms of the 27 cells around it rather
// than against every atom: solvating a large molecule stays linear.
class SoluteCells {
 public:
  // No atom can be closer than a square of 0 (or not a number); an endless
  // one puts every atom in one cell.
  SoluteCells(const std::vector<Point>& points, double minimumSquared) : points_(points) {
    cell_ = minimumSquared > 0 ? std::sqrt(minimumSquared) : 1.0;
    for (size_t i = 0; i < points_.size(); ++i)
      cells_[Key(Cell(points_[i].x), Cell(points_[i].y), Cell(points_[i].z))].push_back(i);
  }

  // Whether any atom lies closer than the minimum distance (its square given).
  bool AnyCloserThan(const Point& o, double minimumSquared) const {
    const int64_t cx = Cell(o.x), cy = Cell(o.y), cz = Cell(o.z);
    for (int64_t i = cx - 1; i <= cx + 1; ++i)
      for (int64_t j = cy - 1; j <= cy + 1; ++j)
        for (int64_t k = cz - 1; k <= cz + 1; ++k) {
          auto found = cells_.find(Key(i, j, k));
          if (found == cells_.end()) continue;
          for (size_t index : found->second) {
            const Point& s = points_[index];
            const double dx = o.x - s.x, dy = o.y - s.y, dz = o.z - s.z;
            if (dx * dx + dy * dy + dz * dz < minimumSquared) return true;
          }
        }
    return false;
  }

 private:
  // Cells far out are clamped together: two points closer than a cell still
  // land in the same or neighbouring cells, and clamped cells share keys only
  // with cells that are clamped too.
  int64_t Cell(double v) const { return static_cast<int64_t>(std::clamp(std::floor(v / cell_), -1e5, 1e5)); }
  static uint64_t Key(int64_t i, int64_t j, int64_t k) {
    auto part = [](int64_t v) { return static_cast<uint64_t>(v + (int64_t{1} << 20)); };
    return part(i) | part(j) << 21 | part(k) << 42;
  }

  const std::vector<Point>& points_;
  double cell_ = 1.0;
  std::unordered_map<uint64_t, std::vector<size_t>> cells_;
};

}  // namespace

std::string WaterBoxFilePath(const double boxEdges[3]) {
  const bool large = boxEdges[0] > kSmallWaterBoxEdge || boxEdges[1] > kSmallWaterBoxEdge ||
                     boxEdges[2] > kSmallWaterBoxEdge;
  return platform::DataFilePath(LoadNumberedString(large ? kWaterBoxLargeFile : kWaterBoxSmallFile));
}

int32_t ReadWaterBoxFile(const char* path, const double inner[3], const double half[3], double minimumDistance,
                         ReadMonitor& monitor) {
  ReadMonitorScope reading(monitor, path);
  CheckFileName(path);
  Closer file;
  std::string why;
  file.file = platform::OpenRegularFile(path, "rb", &why);
  if (file.file == nullptr && errno == EINVAL) RaiseError(kErrNotRegularFile, path, why.c_str());
  if (file.file == nullptr) RaiseError(kErrOpenFile, path);

  const double reach = std::max({half[0], half[1], half[2]});
  const double minimumSquared = minimumDistance * minimumDistance;
  std::vector<Point> solute;
  TreeWalker walker;
  BeginWalk(&walker, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&walker)) {
    const ProjectedPoint& p = static_cast<AtomNode*>(node)->point;
    solute.push_back({p.x, p.y, p.z});
  }

  const SoluteCells soluteCells(solute, minimumSquared);

  // The header and the charges.
  char header[kHeaderBytes + 1] = {};
  if (std::fread(header, 1, kHeaderBytes, file.file) != kHeaderBytes) RaiseError(kWaterBoxDamaged, path);
  char title[kHeaderBytes + 1], w1[kHeaderBytes + 1], w2[kHeaderBytes + 1], w3[kHeaderBytes + 1],
      w4[kHeaderBytes + 1];
  int n = 0;
  int fields = std::sscanf(header, "%80s %d %80s %80s %80s %80s", title, &n, w1, w2, w3, w4);
  // Names, elements and bonds exist for a molecule of at most three atoms.
  if (fields < 5 || n < 1 || n > kMaxAtomsPerMolecule) RaiseError(kWaterBoxDamaged, path);
  double charges[kMaxAtomsPerMolecule];
  for (int i = 0; i < n; ++i) {
    unsigned char bytes[8];
    if (std::fread(bytes, 1, sizeof bytes, file.file) != sizeof bytes) RaiseError(kWaterBoxDamaged, path);
    charges[i] = LittleEndianDouble(bytes);
    if (!std::isfinite(charges[i])) RaiseError(kWaterBoxDamaged, path);
  }

  const uint32_t wat = InternString("WAT");
  const int32_t waterBefore = CountResiduesNamed(wat);
  ReportReadProgress(monitor, kWaterFillStatus);
  if (monitor.Cancelled()) return 0;

  WaterWorkspace water;
  water.monitor = &monitor;
  water.node = NewWorkspace();
  const int32_t method = ViewOfDocument()->NewAtomRenderMethod();
  const int32_t dots = ViewOfDocument()->NewAtomDots();
  std::vector<uint8_t> types;  // of the first molecule's atoms, once typed
  int32_t kept = 0;
  while (true) {
    Point points[kMaxAtomsPerMolecule];
    Coordinates read = ReadCoordinates(file.file, n, points);
    if (read == Coordinates::EndOfFile) break;
    if (read == Coordinates::ReadError) {
      ReportReadWarning(monitor, kErrReadFile, path);
      return 0;
    }
    for (int i = 0; i < n; ++i)
      if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y) || !std::isfinite(points[i].z))
        RaiseError(kWaterBoxDamaged, path);

    const Point& o = points[0];
    const double ax = std::fabs(o.x), ay = std::fabs(o.y), az = std::fabs(o.z);
    const bool outsideBox = ax > half[0] || ay > half[1] || az > half[2];
    // Molecules come outward from the centre: past the box's reach none can follow.
    if (outsideBox && (ax > reach || ay > reach || az > reach)) break;
    bool keep = !outsideBox;
    if (keep && ax < inner[0] && ay < inner[1] && az < inner[2] && soluteCells.AnyCloserThan(o, minimumSquared)) {
      keep = false;
    }
    if (keep || types.empty()) {
      // The first molecule is built even when it is not kept, so that it can
      // be typed for the others.
      MoleculeNode* molecule = NewMolecule(water.node, nullptr);
      ResidueNode* residue = CreateResidue(molecule, wat, waterBefore + kept + 1, 0, 0, 0, false);
      AtomNode* atoms[kMaxAtomsPerMolecule] = {};
      for (int i = 0; i < n; ++i) {
        AtomNode* atom = NewAtomNode(residue, false);
        atom->number = i;
        atom->nameOffset = InternString(kWaterAtoms[i].name);
        atom->element = kWaterAtoms[i].element;
        atom->mass = element_access::Mass(atom->element);
        atom->charge = charges[i];
        atom->basisSet = -1;
        atom->point.x = points[i].x;
        atom->point.y = points[i].y;
        atom->point.z = points[i].z;
        atom->point.colourWord = kColourByElement | kProjectAgain;
        atom->renderMethod = method;
        atom->dotSurface = dots;
        for (double& f : atom->scale) f = 1.0;
        atoms[i] = atom;
      }
      for (int i = 1; i < n; ++i) {
        AtomNode* oxygen = atoms[0];
        oxygen->neighbours[oxygen->neighbourCount] = atoms[i];
        oxygen->bondOrders[oxygen->neighbourCount++] = 1;
        atoms[i]->neighbours[0] = oxygen;
        atoms[i]->bondOrders[0] = 1;
        atoms[i]->neighbourCount = 1;
      }
      if (types.empty()) {
        AssignAtomTypes(molecule, false);
        for (int i = 0; i < n; ++i) types.push_back(atoms[i]->typeIndex);
      } else {
        for (int i = 0; i < n; ++i) atoms[i]->typeIndex = types[static_cast<size_t>(i)];
      }
      UpdateCentreOfMass(molecule, false);
      if (!keep) {
        FreeSubtree(molecule);
      } else if (++kept % 10 == 0) {
        ReportReadProgress(monitor, kWaterKeptStatus, kept);
      }
    }
    if (monitor.Cancelled()) return 0;
  }

  MechanicsRunSettings& run = MechanicsRun().Get();
  ReportReadProgress(monitor, kWaterDoneStatus, kept, run.InnerCutoff(), run.OuterCutoff());
  AppendMoleculesFrom(GetWorkspace(), water.node);
  if (kept > 0) AddTreeChangeFlags(kWaterChangeBits, 0);
  UpdateAllCentresOfMass();
  ResetView();
  ViewOfDocument()->ScaleToFit();
  ViewOfDocument()->RebuildPeriodicBox();
  return kept;
}
