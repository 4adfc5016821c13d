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

namespace files {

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

// Points in cubic cells at least as wide as the largest distance asked
// about, so that a point is checked against the points of the 27 cells
// around it rather than against every point: the filling stays linear in the
// solute and in the water kept.
class PointCells {
 public:
  // A width of 0 (or not a number) would make every point a cell of its own.
  explicit PointCells(double width) : width_(width > 0 ? width : 1.0) {}

  void Add(const Point& p, int tag) {
    points_.push_back({p, tag});
    cells_[Key(Cell(p.x), Cell(p.y), Cell(p.z))].push_back(points_.size() - 1);
  }

  // Whether `near` holds for the squared distance from `o` and the tag of a
  // point in the cells around `o`.
  template <class Near>
  bool Any(const Point& o, Near&& near) const {
    const int64_t cx = Cell(o.x), cy = Cell(o.y), cz = Cell(o.z);
    for (int64_t i = cx - 1; i <= cx + 1; ++i)
      for (int64_t j = cy - 1; j <= cy + 1; ++j)
        for (int64_t k = cz - 1; k <= cz + 1; ++k) {
          auto found = cells_.find(Key(i, j, k));
          if (found == cells_.end()) continue;
          for (size_t index : found->second) {
            const Point& s = points_[index].point;
            const double dx = o.x - s.x, dy = o.y - s.y, dz = o.z - s.z;
            if (near(dx * dx + dy * dy + dz * dz, points_[index].tag)) return true;
          }
        }
    return false;
  }

 private:
  struct Tagged {
    Point point;
    int tag;
  };
  // Cells far out are clamped together: two points closer than a cell still
  // land in the same or neighbouring cells, and clamped cells share keys only
  // with cells that are clamped too.
  int64_t Cell(double v) const { return static_cast<int64_t>(std::clamp(std::floor(v / width_), -1e5, 1e5)); }
  static uint64_t Key(int64_t i, int64_t j, int64_t k) {
    auto part = [](int64_t v) { return static_cast<uint64_t>(v + (int64_t{1} << 20)); };
    return part(i) | part(j) << 21 | part(k) << 42;
  }

  double width_;
  std::vector<Tagged> points_;
  std::unordered_map<uint64_t, std::vector<size_t>> cells_;
};

// The box is periodic, but the block of water it is cut from repeats with its
// own edge: where the box's edge is not a multiple of the block's, a water by
// one face meets, across it, the image of a water by the opposite face that
// the block never placed beside it, and the two may overlap. A water is kept
// only when it keeps the closest contacts of liquid water from the image of
// every water kept before it: oxygens at least 2.5 Angstrom apart and any two
// atoms at least 1.5 (the shipped block's closest are 2.51 and 1.51, so where
// its own faces meet nothing is removed). The solute's images keep the
// minimum distance from the oxygen, as the solute itself does (checked, like
// it, within the solute's widened extents).
class PeriodicImages {
 public:
  static constexpr double kContact = 1.5;
  static constexpr double kOxygenContact = 2.5;
  static constexpr int kOxygen = 0, kHydrogen = 1;

  PeriodicImages(const double inner[3], const double half[3], double minimumDistance)
      : minimumSquared_(minimumDistance * minimumDistance),
        reach_(std::isfinite(minimumDistance) ? std::max(minimumDistance, kOxygenContact) : kOxygenContact),
        water_(kOxygenContact) {
    for (int a = 0; a < 3; ++a) {
      inner_[a] = inner[a];
      half_[a] = half[a];
    }
  }

  // Whether the molecule of `n` atoms (oxygen first) comes too near an image
  // of the water kept so far or of the solute.
  bool Clashes(const Point* atoms, int n, const PointCells& solute) const {
    // Only a molecule within reach of a face meets images across it; the
    // atoms of a water lie within a few Angstrom of its oxygen.
    const double spread = Spread(atoms, n) + keptSpread_;
    const double o[3] = {atoms[0].x, atoms[0].y, atoms[0].z};
    // Each axis: no shift, and a shift by the edge toward each face the
    // molecule is within reach of (both in a box only a few molecules wide).
    double shifts[3][3];
    int counts[3];
    for (int a = 0; a < 3; ++a) {
      shifts[a][0] = 0;
      counts[a] = 1;
      if (o[a] + reach_ + spread >= half_[a]) shifts[a][counts[a]++] = -2 * half_[a];
      if (o[a] - reach_ - spread <= -half_[a]) shifts[a][counts[a]++] = 2 * half_[a];
    }
    for (int i = 0; i < counts[0]; ++i)
      for (int j = 0; j < counts[1]; ++j)
        for (int k = 0; k < counts[2]; ++k) {
          if (i == 0 && j == 0 && k == 0) continue;
          const Point s = {shifts[0][i], shifts[1][j], shifts[2][k]};
          for (int m = 0; m < n; ++m) {
            const Point image = {atoms[m].x + s.x, atoms[m].y + s.y, atoms[m].z + s.z};
            const bool oxygen = m == 0;
            if (water_.Any(image, [&](double squared, int tag) {
                  return squared < kContact * kContact ||
                         (oxygen && tag == kOxygen && squared < kOxygenContact * kOxygenContact);
                }))
              return true;
            // As for the oxygen itself, no solute atom lies near an image
            // outside the solute's widened extents.
            if (oxygen && std::fabs(image.x) < inner_[0] && std::fabs(image.y) < inner_[1] &&
                std::fabs(image.z) < inner_[2] &&
                solute.Any(image, [&](double squared, int) { return squared < minimumSquared_; }))
              return true;
          }
        }
    return false;
  }

  void Keep(const Point* atoms, int n) {
    for (int i = 0; i < n; ++i) water_.Add(atoms[i], i == 0 ? kOxygen : kHydrogen);
    keptSpread_ = std::max(keptSpread_, Spread(atoms, n));
  }

 private:
  // How far the atoms of a molecule lie from its oxygen along any axis.
  static double Spread(const Point* atoms, int n) {
    double spread = 0;
    for (int i = 1; i < n; ++i)
      spread = std::max({spread, std::fabs(atoms[i].x - atoms[0].x), std::fabs(atoms[i].y - atoms[0].y),
                         std::fabs(atoms[i].z - atoms[0].z)});
    return spread;
  }

  double keptSpread_ = 0;
  double inner_[3];
  double half_[3];
  double minimumSquared_;
  double reach_;
  PointCells water_;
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

  // An endless distance puts every atom in one cell.
  PointCells soluteCells(std::isfinite(minimumDistance) ? minimumDistance : 0);
  for (const Point& p : solute) soluteCells.Add(p, 0);
  PeriodicImages images(inner, half, minimumDistance);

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
    if (keep && ax < inner[0] && ay < inner[1] && az < inner[2] &&
        soluteCells.Any(o, [&](double squared, int) { return squared < minimumSquared; })) {
      keep = false;
    }
    if (keep && images.Clashes(points, n, soluteCells)) keep = false;
    if (keep) images.Keep(points, n);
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

}  // namespace files
