// The kinds of node in the object tree and the record of each kind.
//
// The molecular system is a tree: one workspace root holds the molecules, a
// molecule holds residues and atoms (atoms of a molecule without residues hang
// directly under it), a residue holds atoms; aromatic ring records and mode
// sets hang under the workspace. Selections, constraints and a few program
// lists are trees of their own in the same heap (core/object_heap.h).
//
// Every record is a plain struct that begins with the TreeNode head. Records
// are allocated zero-filled from the object heap and are never constructed or
// destroyed, so they must stay trivial: no constructors, no default member
// values, no owning members. Names are string-pool offsets (core/string_pool.h),
// never pointers, because the pool may move when it grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include "core/core_namespace.h"

namespace core {

// NodeType: the kind stored in every node head, set at allocation.
enum NodeType : uint32_t {
  kWorkspaceNodeType = 0,
  kMoleculeNodeType = 1,
  kResidueNodeType = 2,
  kAtomNodeType = 3,
  kNamedSelectionNodeType = 4,
  kConstraintNodeType = 5,           // constraint record (structure building)
  kAtomConstraintListNodeType = 6,   // the constraints of one atom
  kAtomVectorSetNodeType = 7,        // per-mode vectors hung under an atom
  kModeSetNodeType = 8,
  kAnnotationNodeType = 9,
  kAromaticRingNodeType = 10,
  kUnusedNodeType = 11,              // never allocated; has a mask bit only
  kHolderNodeType = 12,
};
inline constexpr uint32_t kNodeTypeCount = 13;

// The common head of every node.
struct TreeNode {
  uint32_t kind;          // NodeType, never changed after allocation
  TreeNode* parent;       // null for a root
  TreeNode* nextSibling;  // next child of the same parent
  int32_t childCount;     // always the length of the firstChild list
  TreeNode* firstChild;
  uint32_t walkStamp;     // stamp of the last stamped walk that reached the node
  int32_t walkLevel;      // breadth-first distance; also a scratch index
  TreeNode* queueLink;    // breadth-first queue and path link
  // Creation serial, unique and increasing for the life of the process. Code
  // that needs a stable order of nodes (where an address would differ from run
  // to run) orders by it.
  uint64_t serial;
};

// Colour word of a projected point.
inline constexpr uint32_t kColourIndexMask = 0x7F;
inline constexpr uint32_t kColourByElement = 127;
inline constexpr uint32_t kProjectAgain = 0x80;

// The part that workspace, molecule, residue and atom nodes carry right after
// the head.
struct ProjectedPoint {
  double x, y, z;      // model coordinates in Angstrom (a centre of mass above atoms)
  int32_t screenX;     // projected position in view pixels
  int32_t screenY;
  int32_t depth;       // projected depth in tenths
  uint32_t colourWord; // low 7 bits colour index (127 by element); 0x80 project again
};

// Nodes made one after the other (a file read, a structure built residue by
// residue) lie in memory in the order a descent visits them, a few hundred
// bytes each. A descent over a large structure calls this at each node: the
// memory some nodes ahead is then on its way while the node is worked on,
// where waiting for it node by node would cost most of the descent. An atom
// spans several cache lines and a descent reads fields of most of them, so
// the first four lines there are asked for. Asking for memory that is not
// the heap's does nothing.
inline void PrefetchNodesAhead(const TreeNode* node) {
  const char* ahead = reinterpret_cast<const char*>(node) + 8192;
  for (int line = 0; line < 4; ++line) __builtin_prefetch(ahead + 64 * line);
}

// The head of kinds 0-3: code that reads the point of any structural node
// (centres of mass, projection) goes through this type.
struct PointNode : TreeNode {
  ProjectedPoint point;
};

struct WorkspaceNode : PointNode {  // point: the system's centre of mass
  double sysValue;              // system temperature in kelvin
  int32_t chargesPresent;
  int32_t atomResultsPresent;   // atoms carry computedValue
  int32_t parameterBPresent;
  int32_t parameterAPresent;
  void* spectrumBlock;          // AllocateMemory block with the spectrum data, or null
  int32_t transitionCount;
  int32_t selectedTransition;   // 0-based
};

struct MoleculeNode : PointNode {  // point: centre of mass
  uint32_t nameOffset;   // string-pool offset, 0 = no name
  double mass;           // hidden united-atom hydrogens left out
  int32_t residueCount;  // number of residues and the next residue number
};

// Residue flag bits.
inline constexpr uint32_t kResidueLabelModeMask = 0x7;
inline constexpr uint32_t kResidueMatchesPlusTemplate = 0x8;
inline constexpr uint32_t kResidueMatchesMinusTemplate = 0x10;
inline constexpr uint32_t kResidueModified = 0x100;

// Secondary structure codes of a residue.
inline constexpr int32_t kSecondaryNone = 0;
inline constexpr int32_t kSecondaryHelix = 1;
inline constexpr int32_t kSecondarySheet = 2;
inline constexpr int32_t kSecondaryTurn = 6;

// Residue kinds: what its template says it is, and whether it matches it.
inline constexpr int32_t kResidueOther = 0;
inline constexpr int32_t kResidueAminoAcid = 1;
inline constexpr int32_t kResidueNucleotide = 2;
inline constexpr int32_t kResidueAminoAcidUnmatched = 3;
inline constexpr int32_t kResidueNucleotideUnmatched = 4;

struct ResidueNode : PointNode {  // point: centre of mass
  uint32_t flags;              // low 3 bits label mode, 0x8 "+" form, 0x10 "-" form, 0x20 D / 2' endo, 0x100 modified
  int32_t number;              // 0-based number in the molecule
  uint32_t nameOffset;         // string-pool offset, 0 = no name
  int32_t sequenceNumber;
  char insertionCode;
  char chainId;
  int32_t secondaryStructure;  // kSecondary*
  double mass;
  int32_t residueKind;         // kResidue*
  int32_t ribbonStyle;         // 4128 none, 4130 turn, 4131 sheet, 4134 helix, 4135 coil
  int32_t structureSerial;     // number of the helix, sheet or turn it belongs to
  int32_t torsionsValid;       // 1 when torsions hold the backbone torsions
  double torsions[8];          // phi, psi, omega; or (from the second) the seven nucleic torsions
  ResidueNode* partner;        // the base-paired residue of the other strand
  int32_t filePlace;           // 1-based place among the residues of the file it was read from; 0 when
                               // built or added; negative when the file ended its chain (TER) after it
};

// Atom flag bits (flags).
inline constexpr uint32_t kAtomLabelModeMask = 0xF;
inline constexpr uint32_t kAtomMassSet = 0x20;        // mass set apart from the element's
inline constexpr uint32_t kAtomHidden = 0x40;
inline constexpr uint32_t kAtomSelected = 0x80;       // member of the current selection
inline constexpr uint32_t kAtomBondChanged = 0x100;   // cleared on both ends when a bond changes
inline constexpr uint32_t kAtomUnited = 0x200;        // united atom, or hidden hydrogen on H/element 0
inline constexpr uint32_t kAtomMark = 0x8000;
// Atom flag bits (flags2).
inline constexpr uint32_t kAtomFixed = 0x1;
inline constexpr uint32_t kAtomMechanical = 0x2;

inline constexpr int kMaxNeighbours = 12;

// Rendering methods an atom can carry.
inline constexpr int32_t kRenderSticks = 4096;
inline constexpr int32_t kRenderBalls = 4097;
inline constexpr int32_t kRenderBallsAndCylinders = 4098;
inline constexpr int32_t kRenderOverlappingSpheres = 4099;
inline constexpr int32_t kRenderTubes = 4100;

// Bond order bytes.
inline constexpr uint8_t kBondHydrogen = 0;
inline constexpr uint8_t kBondSingle = 1;
inline constexpr uint8_t kBondDouble = 2;
inline constexpr uint8_t kBondTriple = 3;
inline constexpr uint8_t kBondAromatic = 4;

struct AtomNode : PointNode {
  int32_t renderMethod;
  int32_t dotSurface;
  double scale[4];
  uint32_t flags;
  uint32_t flags2;
  uint32_t nameOffset;     // string-pool offset, 0 = no name
  uint8_t listCount;       // named selections that hold the atom
  int8_t element;          // 0-103
  uint8_t typeIndex;       // force-field type index
  int8_t neighbourCount;   // 0-12
  int32_t number;          // 0-based pre-order position in its molecule, -1 unnumbered
  AtomNode* neighbours[kMaxNeighbours];
  double charge;
  double computedValue;
  double parameterA;
  double parameterB;
  double gradient[3];
  double mass;
  double velocity[3];
  int32_t basisSet;        // -1 = the default
  uint8_t extraFunction;   // 0 none, else shell type + 1
  double extraFunctionValue;
  uint8_t bondOrders[kMaxNeighbours];
  int32_t formalCharge;
};

// An atom of element 0 or 1 with the united flag: folded into its carbon,
// left out of counts, numbering indexes and walks with mask bit 0x1000.
inline bool IsHiddenUnitedHydrogen(const AtomNode* atom) {
  return (atom->flags & kAtomUnited) != 0 && atom->element <= 1;
}

// A bond order byte read as a signed 8-bit number: covalent when 1 to 127.
inline bool IsCovalentOrder(uint8_t order) { return static_cast<int8_t>(order) > 0; }

// Restraint bits of a named selection.
inline constexpr uint32_t kRestraintOff = 0x1;
inline constexpr uint32_t kRestraintDefined = 0x2;
inline constexpr uint32_t kRestraintCurrentValue = 0x4;
inline constexpr uint32_t kRestraintTether = 0x10;

// NamedSelection (kind 4): every atom list of the selection code. Its first
// two fields (member count and the member array) are what the list walks read.
struct NamedSelection : TreeNode {
  int32_t count;
  AtomNode** atoms;        // count atom pointers in list order; null when count is 0
  uint32_t restraintFlags; // 1 at creation
  double forceConstant;
  double restraintValue;
  double tetherPoint[3];
  char name[24];
};

// Constraint record (kind 5): what a few atoms' geometry must be. The
// structure-building code creates, orders and deletes them
// (building/constraints.h); every record hangs under the constraint root, never
// in the molecular system. Types: 1 torsion, 2 atom geometry, 3 bond angle,
// 4 bond length, 5 chirality.
inline constexpr int kMaxConstraintAtoms = 13;
union ConstraintValue {
  double real;        // types 1 and 3: radians; type 4: Angstrom
  int32_t words[2];   // type 2: geometry code and a second word; type 5: 1 'R', 0 'S'
};
struct ConstraintRecord : TreeNode {
  uint32_t type;
  int32_t key;           // priority: 256 * level + 16 * sublevel + type; larger wins
  uint32_t flags;        // bit 0: temporary (made by a build step)
  ConstraintValue value;
  int32_t count;         // atoms in use, 2 to 13
  AtomNode* atoms[kMaxConstraintAtoms];
};

// Atom constraint list (kind 6), the first child of an atom that has listed
// constraints: the entries sorted by descending key.
inline constexpr int kMaxAtomConstraints = 200;
struct AtomConstraintList : TreeNode {
  int32_t topKey;  // key of the first entry
  int32_t count;   // 0 to 200
  ConstraintRecord* entries[kMaxAtomConstraints];
};

// Atom vector set (kind 7), hung under an atom: a count and one 3-D vector per
// normal mode in place after the record. Laid out and filled by the vibration code.
struct AtomVectorSetNode : TreeNode {
  int32_t count;
  double (*Vectors())[3] { return reinterpret_cast<double (*)[3]>(this + 1); }
};
inline constexpr size_t AtomVectorSetBytes(size_t count) {
  return sizeof(AtomVectorSetNode) + count * 3 * sizeof(double);
}

// Mode set (kind 8): a mode count and that many mode entries in place after
// the record; an entry is laid out by the vibration code.
inline constexpr size_t kModeEntrySize = 56;
struct ModeSetNode : TreeNode {
  int32_t modeCount;
  unsigned char* EntryBytes(int32_t i) {
    return reinterpret_cast<unsigned char*>(this + 1) + static_cast<size_t>(i) * kModeEntrySize;
  }
};

// Aromatic ring record (kind 10): up to eight ring atoms in place.
inline constexpr int kMaxRingAtoms = 8;
struct AromaticRingNode : TreeNode {
  int32_t atomCount;
  AtomNode* atoms[kMaxRingAtoms];
};

// Holder (kind 12): the head followed by a payload of the owner's choice
// (allocate sizeof(HolderNode) + payload bytes).
struct HolderNode : TreeNode {
  unsigned char* Payload() { return reinterpret_cast<unsigned char*>(this + 1); }
};

// Annotation nodes (kind 9) are the head followed by the fields of the
// annotation code, which defines its record as a struct derived from TreeNode.

static_assert(std::is_trivially_default_constructible_v<AtomNode> &&
              std::is_trivially_destructible_v<AtomNode>);
static_assert(std::is_trivially_default_constructible_v<WorkspaceNode>);
static_assert(std::is_trivially_default_constructible_v<NamedSelection>);
static_assert(std::is_trivially_default_constructible_v<ConstraintRecord>);
static_assert(std::is_trivially_default_constructible_v<AtomConstraintList>);
static_assert(sizeof(AtomVectorSetNode) % alignof(double) == 0);

// ---------------------------------------------------------------------------
// Constructors and workspace accessors.

// An empty workspace, not linked.
WorkspaceNode* NewWorkspace();
// A molecule appended as last child of `workspace`, residueCount 0, the name
// (null or empty for none) interned. Change bit 0x400 when `workspace` is the
// current one. A failure frees the half-made node and passes the error on.
MoleculeNode* NewMolecule(WorkspaceNode* workspace, const char* name);
// A mode set record with room for `count` entries; raises 12464 for a count
// outside 0..GetMaxModeCount().
ModeSetNode* NewModeSet(int32_t count);
// An empty aromatic ring record, not linked.
AromaticRingNode* NewAromaticRing();
// Links `node` as last child of the current workspace.
void AppendToWorkspace(TreeNode* node);
void DeleteNodeRecord(TreeNode* node);
NodeType GetNodeType(const TreeNode* node);
// Frees the workspace's spectrum block, then the whole workspace subtree.
void FreeWorkspace(WorkspaceNode* workspace);
// First mode set among the current workspace's children, or null.
ModeSetNode* FindModeSet();
int32_t GetMaxModeCount();

WorkspaceNode* GetWorkspace();
void SetWorkspace(WorkspaceNode* workspace);
WorkspaceNode* GetUndoWorkspace();
void SetUndoWorkspace(WorkspaceNode* workspace);
WorkspaceNode* GetRedoWorkspace();
void SetRedoWorkspace(WorkspaceNode* workspace);
// Copies the current workspace's x, y, z (zeros without a workspace).
void GetWorkspaceCentre(double centre[3]);
double GetSysValue();
void SetSysValue(double kelvin);
void SetChargesPresent(int32_t present);
bool HasCharges();
void SetAtomResultsPresent(int32_t present);
void SetParameterBPresent(int32_t present);
void SetParameterAPresent(int32_t present);
// The live count of molecule nodes (empty ones included).
int32_t GetMoleculeCount();

// ORs change bits into the pending change mask (core/change_mask.h).
void AddTreeChangeFlags(uint32_t bits, int32_t markChanged);

// Registers the workspace root with the heap pointer registry, so that a heap
// reset leaves it null (start-up does this once).
void RegisterWorkspaceRoot();

// Puts the records module back to its start state (tests): no current, undo or
// redo workspace, default hooks.
void ResetNodeRecords();

}  // namespace core
