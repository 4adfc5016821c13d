/*
 * Makes fields of atoms, residues and molecules readable and partly writable as items of the
 * command language, and formats the labels drawn on atoms. RegisterAtomVariables ties each item to
 * its callbacks. A read finds the node by its numbers and appends the value to a ValueBuffer; a
 * write parses the buffer, checks the value, stores it in the atom and then raises change flags
 * for what depends on it. Refused input raises a numbered error, which the write callback catches
 * so that the view is refreshed either way. Default label mode, custom labels and the colour
 * announcement flags live in one shared state object.
 */
#include "command/atom_items.h"
#include "core/structure_building.h"
#include "core/selections.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_map>

#include "command/change_delivery.h"
#include "command/command_roles.h"
#include "command/item_values.h"
#include "command/state_variable_table.h"
#include "core/atom_numbering.h"
#include "core/atoms_bonds.h"
#include "core/change_mask.h"
#include "core/element_access.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/node_transforms.h"
#include "core/object_heap.h"
#include "core/rings.h"
#include "core/string_pool.h"
#include "core/structure_helpers.h"
#include "core/tree_walker.h"
#include "core/value_buffer.h"
#include "core/vector_math.h"
#include "core/view_requests.h"
#include "lexory/ids.h"

namespace command {

namespace {

// The size counts the terminator, which leaves 255 characters for the text itself.
constexpr int kTextSize = 256;         // texts of up to 255 characters
constexpr int kMaxAtomNameLength = 4;  // atom names and type names
// Bounds each of the three numbers in both directions. ReadTriple serves coordinates, gradients
// and velocities alike, so the same limit holds for all three.
constexpr double kCoordinateLimit = 3200.0;

// The two int32_t settings that serve as item variables are registered by address, so the command
// language reads and writes them here directly. The setters must therefore cope with a value that
// has already changed.
struct AtomItemState {
  int32_t defaultLabelMode = 0;
  int32_t knownResidueCheck = 0;
  int32_t hitMargin = 8;
  // While an assignment runs, atom colour changes are announced once at its
  // end rather than once per atom.
  bool assigning = false;
  // Set by SetAtomColour during an assignment and cleared by the outermost SetAtomVariableCallback
  // once it has sent the one notification.
  bool colourChanged = false;
  // Kept beside the atoms rather than in them: an atom without an entry has no custom label, and
  // an empty text is never stored.
  std::unordered_map<uint64_t, std::string> customLabels;  // by atom serial
};

// The object is a function static, so its address stays the same for the whole run.
// RegisterAtomVariables hands out pointers to its fields and depends on that.
AtomItemState& AtomItemsState() {
  static AtomItemState state;
  return state;
}

// ---- Hooks with their defaults ------------------------------------------------------------

const char* BasisSetName(int32_t index) {
  // Both the index -1 and an index the role has no name for read as "None", so callers get a text
  // that can be printed.
  if (index == -1) return "None";
  const char* name = BasisSetNamesRole()->Name(index);
  return name ? name : "None";
}

int32_t FindBasisSet(const char* name) { return BasisSetNamesRole()->Find(name); }

const char* ShellTypeName(int32_t type) {
  const char* name = ShellTypesRole()->Name(type);
  return name ? name : "?";
}

int32_t FindShellType(const char* name) { return ShellTypesRole()->Find(name); }

TypeNameTable CurrentTypeNames() { return TypeNameTablesRole()->Current(); }

// The view helpers look up their role on each call instead of keeping a pointer, so a role filled
// in later is picked up.
void InvalidateView() { ViewRequestsRole()->InvalidateView(); }

void RequestViewRedraw() { ViewRequestsRole()->RequestRedraw(); }

// ---- Small helpers --------------------------------------------------------------------------

[[noreturn]] void RaiseWithItemName(int32_t id, int32_t item) { RaiseError(id, GetItemName(item).c_str()); }

// The type name of entry `index`, without its terminator or trailing blanks.
std::string TypeNameAt(const TypeNameTable& table, int32_t index) {
  // Entries lie end to end, each kTypeNameEntrySize bytes wide, so entry 3 starts at 3 *
  // kTypeNameEntrySize. The index isn't checked here; callers compare it with table.count first.
  const char* entry = table.entries + static_cast<size_t>(index) * kTypeNameEntrySize;
  // A name may fill its entry completely and then has no terminator, hence strnlen with the entry
  // size as its limit.
  std::string name(entry, strnlen(entry, kTypeNameEntrySize));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// Linear search for an exact, case-sensitive match; the first of two equal names wins. Gives -1
// when there is no table or no match. Trailing blanks are dropped from the table's names but not
// from the name sought.
int32_t FindTypeName(const TypeNameTable& table, const std::string& name) {
  if (table.entries == nullptr) return -1;
  for (int32_t i = 0; i < table.count; ++i)
    if (TypeNameAt(table, i) == name) return i;
  return -1;
}

char StereoLabel(AtomNode* atom) { return StructureBuildingRole()->AtomChirality(atom); }

// Atoms as the command language numbers them: hidden united-atom hydrogens
// have no number.
int32_t CountNumberedAtoms(TreeNode* node) {
  // Counted by a walk each time, so the cost grows with the size of the subtree. The atom count
  // item and the gradient label both use this number.
  int32_t count = 0;
  TreeWalker walker;
  BeginWalk(&walker, node, kWalkPreOrder, kMaskShownAtoms);
  while (NextWalkNode(&walker) != nullptr) ++count;
  return count;
}

// The format must take exactly one double. A result longer than 63 characters is cut by snprintf
// instead of overrunning the array.
std::string Formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// ---- Reading values --------------------------------------------------------------------------

// A text of at most 255 characters; none raises `errorId` with the item's name.
std::string ReadText(ValueBuffer* buffer, int32_t item, int32_t errorId) {
  char text[kTextSize];
  if (!ReadValueString(buffer, text, sizeof text)) RaiseWithItemName(errorId, item);
  return text;
}

// Tells two failures apart: an empty buffer raises the missing argument error, while text that
// isn't an integer raises the caller's own error.
int32_t ReadInteger(ValueBuffer* buffer, int32_t item, int32_t errorId) {
  if (IsValueBufferAtEnd(buffer)) RaiseWithItemName(kErrArgumentMissing, item);
  int32_t value = 0;
  if (!ReadValueLong(buffer, &value)) RaiseWithItemName(errorId, item);
  return value;
}

double ReadReal(ValueBuffer* buffer, int32_t item, double minimum, double maximum) {
  return ReadDoubleArgument(item, buffer, minimum, maximum, 0);
}

// Three reals separated by the argument separator; all are read before any
// is stored.
void ReadTriple(ValueBuffer* buffer, int32_t item, double out[3]) {
  // Callers pass the atom's own array as `out`. With the local copy, an input such as "1,2,x"
  // raises at the third number while the atom still holds its three old values.
  double values[3];
  for (int k = 0; k < 3; ++k) {
    if (k > 0) SkipArgumentSeparator(buffer);
    values[k] = ReadReal(buffer, item, -kCoordinateLimit, kCoordinateLimit);
  }
  for (int k = 0; k < 3; ++k) out[k] = values[k];
}

void AppendTriple(ValueBuffer* buffer, double x, double y, double z) {
  AppendValueDouble(buffer, x);
  AppendValueSeparator(buffer);
  AppendValueDouble(buffer, y);
  AppendValueSeparator(buffer);
  AppendValueDouble(buffer, z);
}

std::string UpperCased(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char above 127 may have.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  // Comparing the lengths first keeps the loop inside both strings and stops a mere prefix such as
  // "non" from matching "none".
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// ---- Setting single fields ---------------------------------------------------------------------

void SetAtomColour(ValueBuffer* buffer, int32_t item, AtomNode* atom) {
  // Holds -1 until a valid choice is found, so an unknown word and a number out of range end in
  // the same error below. `given` keeps what was entered for that message.
  int32_t word = -1;
  std::string given;
  if (IsTextValueBuffer(buffer)) {
    if (IsValueBufferAtEnd(buffer)) RaiseWithItemName(kErrArgumentMissing, item);
    char text[kTextSize];
    if (!ReadValueWord(buffer, text, sizeof text)) RaiseWithItemName(kErrArgumentMissing, item);
    given = text;
    word = FindEnumName(kColourWordsList, text);
  } else {
    if (!ReadValueLong(buffer, &word)) RaiseWithItemName(kErrArgumentMissing, item);
    given = std::to_string(word);
    if (word < 0 || word > CountEnumNames(kColourWordsList, 0)) word = -1;
  }
  if (word < 0) RaiseError(kErrColourWordUnknown, given.c_str(), GetItemName(item).c_str());
  // Choice 0 means the element's colour, and the others are one above the colour index: choice 3
  // stores index 2. GetAtomVariable adds the one back when it reads.
  const uint32_t colour = word == 0 ? kColourByElement : static_cast<uint32_t>(word - 1);
  const uint32_t old = atom->point.colourWord;
  // An unchanged colour returns before any notification. Only the index bits are compared and
  // replaced, so the other bits of the colour word survive.
  if ((old & kColourIndexMask) == colour) return;
  atom->point.colourWord = (old & ~kColourIndexMask) | colour;
  if (AtomItemsState().assigning)
    AtomItemsState().colourChanged = true;
  else
    NotifyStateVariableChanged(item);
}

void SetExtraBasis(ValueBuffer* buffer, int32_t item, AtomNode* atom, int32_t errorId) {
  const std::string shell = ReadText(buffer, item, errorId);
  // "none" takes no value after it and clears both fields. Any other shell name must be followed
  // by a separator and a number from 1e-8 to 1e8.
  if (EqualsIgnoringCase(shell, "none")) {
    atom->extraFunction = 0;
    atom->extraFunctionValue = 0.0;
    return;
  }
  const int32_t type = FindShellType(shell.c_str());
  // The type is stored plus one in a byte, with 0 kept for "no extra function". Type 254 becomes
  // 255, the largest that fits; 255 would wrap to 0 and read as none.
  if (type < 0 || type > 254) RaiseWithItemName(errorId, item);
  SkipArgumentSeparator(buffer);
  const double value = ReadReal(buffer, item, 1e-8, 1e8);
  // Stored only after the number has been read, so a bad number leaves the old shell and value
  // together.
  atom->extraFunction = static_cast<uint8_t>(type + 1);
  atom->extraFunctionValue = value;
}

void SetAtomName(ValueBuffer* buffer, int32_t item, AtomNode* atom, int32_t errorId) {
  const std::string name = ReadText(buffer, item, errorId);
  if (name.size() > static_cast<size_t>(kMaxAtomNameLength))
    RaiseError(kErrTextTooLong, GetItemName(item).c_str(), kMaxAtomNameLength);
  // The molecule files keep a name as one word: a blank would cut it there.
  if (name.find_first_of(" \t\r\n") != std::string::npos)
    RaiseError(kErrAtomNameBlank, GetItemName(item).c_str(), name.c_str());
  // Offset 0 stands for "no name". GetAtomVariable shows such an atom as "-", so accepting "-"
  // here lets a listed value be assigned back unchanged.
  const uint32_t offset = name.empty() || name == "-" ? 0 : InternString(name.c_str());
  // The residue is marked as modified only when the stored offset really changes.
  if (offset != atom->nameOffset) {
    atom->nameOffset = offset;
    MarkResidueModified(atom);
  }
}

void SetAtomType(ValueBuffer* buffer, int32_t item, AtomNode* atom, int32_t errorId) {
  // The search is case-sensitive, so the input is raised to upper case first: "ca" finds an entry
  // "CA". The table's own names aren't converted.
  const std::string name = UpperCased(ReadText(buffer, item, errorId));
  if (name.size() > static_cast<size_t>(kMaxAtomNameLength))
    RaiseError(kErrTextTooLong, GetItemName(item).c_str(), kMaxAtomNameLength);
  const int32_t index = FindTypeName(CurrentTypeNames(), name);
  // The index goes into one byte of the atom, so a match beyond entry 255 is refused just like an
  // unknown name instead of being cut to a different type.
  if (index < 0 || index > 255) RaiseError(kErrTypeNameUnknown, name.c_str(), GetItemName(item).c_str());
  atom->typeIndex = static_cast<uint8_t>(index);
}

// False when the element is the atom's own (nothing changes).
bool SetAtomicNumber(ValueBuffer* buffer, int32_t item, AtomNode* atom, int32_t errorId) {
  const int32_t element = ReadInteger(buffer, item, errorId);
  if (element < 0 || element >= kElementCount) RaiseWithItemName(errorId, item);
  // Leaving here also keeps a mass the user has set: assigning the element an atom already has
  // doesn't reset it.
  if (element == atom->element) return false;
  // An atom with more neighbours than the new element can bond is refused, unless the item that
  // allows ions is switched on. Nothing has been stored at this point.
  if (element_access::MaxValence(element) < atom->neighbourCount && GetIntVariable(kItemAllowIons) == 0)
    RaiseError(kValenceExceededMessage);
  atom->element = static_cast<int8_t>(element);
  // A mass set by hand belonged to the old element, so the mark is removed and the new element's
  // table mass taken.
  atom->flags &= ~kAtomMassSet;
  atom->mass = element_access::Mass(element);
  MarkResidueModified(atom);
  return true;
}

// The centre of mass depends on masses and positions. The atomic number belongs here because
// changing it replaces the mass as well.
bool MovesCentres(int32_t item) {
  return item == kItemAtomMass || item == kItemAtomicNumber || item == kItemCoordinates;
}

// Runs after failed assignments too, and with a null workspace, when only the marking of nodes for
// projection is left out.
void RefreshAfterAtomChange(WorkspaceNode* workspace) {
  InvalidateView();
  if (workspace != nullptr) MarkNodesForProjection(workspace, true);
  RequestViewRedraw();
}

// ---- Residues ----------------------------------------------------------------------------------

AtomNode* FindResidueAtom(TreeNode* residue, const char* name) {
  // Null and nodes of other kinds are accepted and give null, so callers can pass a neighbouring
  // sibling without checking that there is one.
  if (residue == nullptr || residue->kind != kResidueNodeType) return nullptr;
  for (TreeNode* n = residue->firstChild; n != nullptr; n = n->nextSibling) {
    if (n->kind != kAtomNodeType) continue;
    auto* atom = static_cast<AtomNode*>(n);
    // An exact, case-sensitive comparison; the first child atom with the name is returned if
    // several share it.
    if (std::strcmp(GetPooledString(atom->nameOffset), name) == 0) return atom;
  }
  return nullptr;
}

Vector3 PointOf(const AtomNode* atom) { return {atom->point.x, atom->point.y, atom->point.z}; }

// The torsion of four atoms in degrees, as a measurement shows it; 0 when
// one is missing.
double TorsionOfAtoms(AtomNode* a, AtomNode* b, AtomNode* c, AtomNode* d) {
  if (!a || !b || !c || !d) return 0.0;
  double degrees = TorsionAngle(PointOf(a), PointOf(b), PointOf(c), PointOf(d)) * 180.0 / M_PI;
  // -180 and 180 are the same angle, and rounding could make a flat torsion flip between them. A
  // result of -179.999995 is within 1e-5 of -180 and is given as 180.
  if (std::fabs(degrees + 180.0) < 1e-5) degrees = 180.0;
  return degrees;
}

// ---- Registration helpers ------------------------------------------------------------------------

bool GetAtomArray(int32_t item, int32_t i, int32_t j, ValueBuffer* output) {
  return AtomVariableCallback(item, i, j, output);
}

bool GetResidueArray(int32_t item, int32_t i, int32_t j, ValueBuffer* output) {
  return ResidueVariableCallback(item, i, j, output);
}

// `argumentKinds`: the elements of an argument list, or an enumeration with
// its names list.
void RegisterAtomArray(int32_t item, bool writable, int32_t kind, std::initializer_list<int32_t> argumentKinds = {}) {
  // An item that isn't writable gets neither the writable flag nor a setter. SetAtomVariable also
  // refuses such items in its default case, so the two places need to agree when an item becomes
  // writable.
  const uint16_t flags = static_cast<uint16_t>(kItemVariable | (writable ? kItemWritable : 0) | kind);
  RegisterArrayItem(item, flags, writable ? SetAtomVariableCallback : nullptr, GetAtomArray);
  if (argumentKinds.size() > 0) SetItemArgumentKinds(item, argumentKinds);
}

void RegisterResidueArray(int32_t item, int32_t kind) {
  RegisterArrayItem(item, static_cast<uint16_t>(kItemVariable | kind), nullptr, GetResidueArray);
}

void ClearAtomCacheOnChange(int32_t) { ClearAtomCache(); }

// The mode is already stored when this runs. SetLabelModeCallback never announces kItemAtomLabels
// itself, so the relabelling doesn't trigger this callback again.
void RelabelOnChange(int32_t) { SetLabelModeCallback(AtomItemsState().defaultLabelMode); }

void AnswerMoleculeCount(int32_t, ValueBuffer* output) { MoleculeCountCallback(output); }

}  // namespace

// ---- Registration -------------------------------------------------------------------------------

void RegisterAtomVariables() {


  RegisterAtomArray(kItemAtomBasisSet, true, kElementString);
  RegisterAtomArray(kItemAtomCharge, true, kElementReal);
  RegisterAtomArray(kItemAtomColor, true, kElementEnum, {kElementEnum, kColourWordsList});
  // The atom and residue counts share MoleculeSizeCallback, which tells them apart by the item
  // number passed through.
  RegisterVectorItem(
      kItemAtomCount, kItemVariable | kElementInteger, nullptr,
      [](int32_t item, int32_t index, ValueBuffer* out) { return MoleculeSizeCallback(item, index, out); });
  RegisterAtomArray(kItemAtomExtraBasis, true, kElementArgumentList, {kElementString, kElementReal});
  RegisterAtomArray(kItemAtomLabel, false, kElementString);
  RegisterEnumVariable(kItemAtomLabels, &AtomItemsState().defaultLabelMode, 0, kItemVariable | kItemWritable, nullptr,
                       kLabelModeWordsList);
  RegisterAtomArray(kItemAtomMass, true, kElementReal);
  RegisterAtomArray(kItemAtomName, true, kElementString);
  RegisterAtomArray(kItemAtomParameterA, true, kElementReal);
  RegisterAtomArray(kItemAtomParameterB, true, kElementReal);
  RegisterAtomArray(kItemAtomType, true, kElementString);
  RegisterAtomArray(kItemAtomicNumber, true, kElementInteger);
  RegisterAtomArray(kItemAtomicSymbol, false, kElementString);
  RegisterAtomArray(kItemChirality, true, kElementString);
  RegisterAtomArray(kItemCoordinates, true, kElementArgumentList, {kElementReal, kElementReal, kElementReal});
  RegisterAtomArray(kItemCoordination, false, kElementInteger);
  RegisterAtomArray(kItemFormalCharge, true, kElementInteger);
  RegisterAtomArray(kItemGradient, true, kElementArgumentList, {kElementReal, kElementReal, kElementReal});
  RegisterAtomArray(kItemIsUnitedAtom, false, kElementBoolean);
  RegisterAtomArray(kItemIsRingAtom, false, kElementBoolean);
  RegisterBooleanVariable(kItemKnownResidueCheck, &AtomItemsState().knownResidueCheck, kItemVariable | kItemWritable);
  RegisterScalarItem(kItemMoleculeCount, kItemVariable | kElementInteger, nullptr, AnswerMoleculeCount);
  RegisterAtomArray(kItemNeighbors, false, kElementArgumentList, {kElementInteger, kElementInteger, kElementString});
  RegisterResidueArray(kItemResidueAtomCharge, kElementReal);
  RegisterResidueArray(kItemResidueCenter, kElementArgumentList);
  // RegisterResidueArray takes no argument kinds, so the three reals of the centre are declared
  // separately.
  SetItemArgumentKinds(kItemResidueCenter, {kElementReal, kElementReal, kElementReal});
  RegisterVectorItem(
      kItemResidueCount, kItemVariable | kElementInteger, nullptr,
      [](int32_t item, int32_t index, ValueBuffer* out) { return MoleculeSizeCallback(item, index, out); });
  RegisterResidueArray(kItemResidueLabel, kElementString);
  RegisterResidueArray(kItemResidueName, kElementString);
  RegisterResidueArray(kItemResiduePhi, kElementReal);
  RegisterResidueArray(kItemResiduePsi, kElementReal);
  RegisterAtomArray(kItemVelocity, true, kElementArgumentList, {kElementReal, kElementReal, kElementReal});

  // A count that changed may have renumbered atoms: the lookups start afresh.
  AddChangeCallback(kItemAtomCount, ClearAtomCacheOnChange);
  AddChangeCallback(kItemMoleculeCount, ClearAtomCacheOnChange);
  AddChangeCallback(kItemResidueCount, ClearAtomCacheOnChange);
  // Assigning the label mode variable only changes the stored number; this callback carries it
  // over to the flags of the atoms.
  AddChangeCallback(kItemAtomLabels, RelabelOnChange);
}

// ---- Atoms -----------------------------------------------------------------------------------------

bool AtomVariableCallback(int32_t item, int32_t atomIndex, int32_t moleculeIndex, ValueBuffer* buffer) {
  WorkspaceNode* workspace = GetWorkspace();
  if (workspace == nullptr) return false;
  int32_t status = 0;
  AtomNode* atom = FindAtomByNumbers(moleculeIndex, atomIndex, workspace, &status);
  if (atom == nullptr) return false;
  GetAtomVariable(atom, buffer, item);
  return true;
}

void GetAtomVariable(AtomNode* atom, ValueBuffer* buffer, int32_t item) {
  switch (item) {
    case kItemAtomBasisSet: AppendValueString(buffer, BasisSetName(atom->basisSet)); break;
    case kItemAtomCharge: AppendValueDouble(buffer, atom->charge); break;
    case kItemAtomColor: {
      const uint32_t own = atom->point.colourWord & kColourIndexMask;
      // An atom coloured by its element reports the colour actually shown, not choice 0. Assigning
      // that answer back therefore gives the atom a fixed colour of its own.
      const int32_t colour =
          own == kColourByElement ? element_access::Colour(atom->element) : static_cast<int32_t>(own);
      AppendValueChoice(buffer, colour + 1, kColourWordsList);
      break;
    }
    case kItemAtomExtraBasis:
      if (atom->extraFunction == 0) {
        AppendValueString(buffer, "none");
      } else {
        AppendValueString(buffer, ShellTypeName(atom->extraFunction - 1));
        AppendValueSeparator(buffer);
        AppendValueDouble(buffer, atom->extraFunctionValue);
      }
      break;
    case kItemAtomLabel: AppendValueString(buffer, FormatAtomLabel(atom, CurrentTypeNames()).c_str()); break;
    case kItemAtomMass: AppendValueDouble(buffer, atom->mass); break;
    case kItemAtomName:
      AppendValueString(buffer, atom->nameOffset != 0 ? GetPooledString(atom->nameOffset) : "-");
      break;
    case kItemAtomParameterA: AppendValueDouble(buffer, atom->parameterA); break;
    case kItemAtomParameterB: AppendValueDouble(buffer, atom->parameterB); break;
    case kItemAtomType: {
      const TypeNameTable table = CurrentTypeNames();
      // The index may come from a table with more entries than the current one, so it is checked
      // before the lookup; otherwise the placeholder is written.
      const bool known = table.entries != nullptr && atom->typeIndex < table.count;
      AppendValueString(buffer, known ? TypeNameAt(table, atom->typeIndex).c_str() : " **");
      break;
    }
    case kItemAtomicNumber: AppendValueLong(buffer, atom->element); break;
    case kItemAtomicSymbol: AppendValueString(buffer, GetElementSymbol(atom->element)); break;
    case kItemChirality: {
      const char label = StereoLabel(atom);
      // An atom without a stereo label reads as 'A' here, while FormatAtomLabel shows an empty
      // label for the same atom.
      const char text[2] = {label == ' ' || label == '\0' ? 'A' : label, '\0'};
      AppendValueString(buffer, text);
      break;
    }
    case kItemCoordinates: AppendTriple(buffer, atom->point.x, atom->point.y, atom->point.z); break;
    case kItemCoordination: AppendValueLong(buffer, atom->neighbourCount); break;
    case kItemFormalCharge: AppendValueLong(buffer, atom->formalCharge); break;
    case kItemGradient: AppendTriple(buffer, atom->gradient[0], atom->gradient[1], atom->gradient[2]); break;
    case kItemIsUnitedAtom: AppendValueBool(buffer, IsHiddenUnitedHydrogen(atom) ? 1 : 0); break;
    case kItemIsRingAtom: {
      // Only the returned count matters; the array is just working space for the search, and its
      // contents are dropped.
      AtomNode* ring[kMaxRingAtoms * 8];
      AppendValueBool(buffer, FindSmallestRing(atom, ring, static_cast<int32_t>(std::size(ring))) > 0 ? 1 : 0);
      break;
    }
    case kItemNeighbors:
      // Each neighbour gives three values: atom number, molecule number and bond letter. A single
      // bond to atom 2 of molecule 1 adds "2", "1" and "s". An atom without neighbours appends
      // nothing.
      for (int i = 0; i < atom->neighbourCount; ++i) {
        int32_t atomNumber = 0;
        int32_t moleculeNumber = 0;
        GetAtomNumbers(atom->neighbours[i], &atomNumber, &moleculeNumber);
        const uint8_t order = atom->bondOrders[i];
        // The bond order indexes the string, so 0 gives 'h', 1 's' and 2 'd'. The test against
        // kBondAromatic keeps the index inside it, and higher orders give 'n'.
        const char letter[2] = {order <= kBondAromatic ? "hsdta"[order] : 'n', '\0'};
        if (i > 0) AppendValueSeparator(buffer);
        AppendValueLong(buffer, atomNumber);
        AppendValueSeparator(buffer);
        AppendValueLong(buffer, moleculeNumber);
        AppendValueSeparator(buffer);
        AppendValueString(buffer, letter);
      }
      break;
    case kItemVelocity: AppendTriple(buffer, atom->velocity[0], atom->velocity[1], atom->velocity[2]); break;
    default: break;
  }
}

bool SetAtomVariableCallback(int32_t item, int32_t atomIndex, int32_t moleculeIndex, ValueBuffer* buffer) {
  WorkspaceNode* workspace = GetWorkspace();
  // Only the call that found the flag clear may reset it and announce the colours. A nested call
  // leaves both to the outer one.
  const bool outerAssignment = !AtomItemsState().assigning;
  AtomItemsState().assigning = true;
  ErrorFrame frame;
  try {
    const bool parenthesised = OpenArgumentList(buffer);
    if (atomIndex == -1) {
      // Every numbered atom in turn, each taking the next value: the values
      // line up with the elements a listing of the item shows.
      TreeWalker walker;
      BeginWalk(&walker, workspace, kWalkPreOrder, kMaskShownAtoms);
      bool first = true;
      while (TreeNode* node = NextWalkNode(&walker)) {
        if (!first) SkipArgumentSeparator(buffer);
        first = false;
        // Values are stored as they are read. If three atoms get only two formal charges, the
        // first two keep their new values and the third raises the error that ends the loop.
        SetAtomVariable(buffer, item, static_cast<AtomNode*>(node), kErrEveryAtomValue);
      }
      if (MovesCentres(item) && workspace != nullptr) UpdateAllCentresOfMass();
      EndArgumentList(buffer, parenthesised);
    } else {
      // Starting from "no molecule" means that a missing workspace raises the molecule error
      // without any lookup.
      int32_t status = kLookupNoMolecule;
      AtomNode* atom = workspace != nullptr ? FindAtomByNumbers(moleculeIndex, atomIndex, workspace, &status) : nullptr;
      if (atom == nullptr) {
        if (status == kLookupNoMolecule) RaiseError(kErrNoMoleculeNumber, moleculeIndex);
        RaiseError(kErrNoAtomNumber, atomIndex);
      }
      // Text after the value refuses the whole assignment: the atom gets its
      // old value back before the error goes out.
      AtomNode before;
      // The whole node is copied because one item can change several fields: an atomic number also
      // replaces the mass and a flag. The byte copy requires AtomNode to stay free of members that
      // own memory.
      std::memcpy(&before, atom, sizeof before);
      SetAtomVariable(buffer, item, atom, kErrAtomValue);
      // The closing parenthesis has to be consumed before the test for leftover text, or it would
      // itself count as leftover.
      EndArgumentList(buffer, parenthesised);
      if (!IsValueBufferAtEnd(buffer)) {
        std::memcpy(atom, &before, sizeof before);
        RaiseWithItemName(kErrTextLeftOver, item);
      }
      // One changed atom needs only its parent's centre updated; the branch for all atoms
      // recomputes every centre once, after its loop.
      if (MovesCentres(item)) UpdateCentreOfMass(atom->parent, true);
    }
  } catch (const NumberedError&) {
    // The atoms set before the error keep their values: show them.
  }
  // Placed after the catch so that the flag is cleared, and changed colours announced, even when a
  // value was refused.
  if (outerAssignment) {
    AtomItemsState().assigning = false;
    if (AtomItemsState().colourChanged) {
      AtomItemsState().colourChanged = false;
      NotifyStateVariableChanged(kItemAtomColor);
    }
  }
  RefreshAfterAtomChange(workspace);
  PopErrorFrame(0);
  return true;
}

// Stores one value in one atom and collects the matching change flags in `bits`. A refused value
// raises before the flags are added at the end. The view and the centres of mass are left to the
// caller.
void SetAtomVariable(ValueBuffer* buffer, int32_t item, AtomNode* atom, int32_t errorId) {
  uint32_t bits = 0;
  switch (item) {
    case kItemAtomBasisSet:
      atom->basisSet = FindBasisSet(ReadText(buffer, item, errorId).c_str());
      bits = kChangeBasisSets;
      break;
    case kItemAtomCharge:
      atom->charge = ReadReal(buffer, item, -100.0, 100.0);
      SetChargesPresent(1);
      bits = kChangeCharges;
      break;
    case kItemAtomColor: SetAtomColour(buffer, item, atom); break;
    case kItemAtomExtraBasis:
      SetExtraBasis(buffer, item, atom, errorId);
      bits = kChangeBasisSets;
      break;
    case kItemAtomMass: {
      const double mass = ReadReal(buffer, item, 0.0, 1000.0);
      atom->mass = mass;
      // The flag marks a mass that differs from the element's. Entering exactly the table mass
      // clears it, so the atom counts as unmodified again.
      if (mass == element_access::Mass(atom->element))
        atom->flags &= ~kAtomMassSet;
      else
        atom->flags |= kAtomMassSet;
      bits = kChangeMasses;
      break;
    }
    case kItemAtomName:
      SetAtomName(buffer, item, atom, errorId);
      bits = kChangeAtomNames;
      break;
    case kItemAtomParameterA:
      atom->parameterA = ReadReal(buffer, item, -100.0, 100.0);
      SetParameterAPresent(1);
      bits = kChangeParameterA;
      break;
    case kItemAtomParameterB:
      atom->parameterB = ReadReal(buffer, item, -100.0, 100.0);
      SetParameterBPresent(1);
      bits = kChangeParameterB;
      break;
    case kItemAtomType:
      SetAtomType(buffer, item, atom, errorId);
      bits = kChangeAtomTypes;
      break;
    case kItemAtomicNumber:
      // Assigning the element the atom already has gives false and raises no change flags.
      if (SetAtomicNumber(buffer, item, atom, errorId)) bits = kChangeElements | kChangeMasses;
      break;
    case kItemChirality:
      SetAtomChiralityFromText(atom, item, buffer, errorId);
      bits = kChangeChirality;
      break;
    case kItemCoordinates: {
      double p[3];
      ReadTriple(buffer, item, p);
      atom->point.x = p[0];
      atom->point.y = p[1];
      atom->point.z = p[2];
      bits = kChangePositions;
      break;
    }
    case kItemFormalCharge: {
      const int32_t charge = ReadInteger(buffer, item, errorId);
      // The charge is checked before it is stored, so 4 is refused and the old charge stays. No
      // change flag is raised for this item; the residue is marked as modified instead.
      if (charge < -3 || charge > 3) RaiseWithItemName(errorId, item);
      atom->formalCharge = charge;
      MarkResidueModified(atom);
      break;
    }
    case kItemGradient: ReadTriple(buffer, item, atom->gradient); break;
    case kItemVelocity:
      ReadTriple(buffer, item, atom->velocity);
      bits = kChangeVelocities;
      break;
    default: RaiseWithItemName(kErrReadOnly, item);
  }
  // Colour, formal charge and gradient leave `bits` at zero and so add no flags here. Colour sends
  // its own notification.
  if (bits != 0) AddChangeFlags(bits, 0);
}

// ---- Residues and molecules ----------------------------------------------------------------------

bool ResidueVariableCallback(int32_t item, int32_t residueIndex, int32_t moleculeIndex, ValueBuffer* buffer) {
  WorkspaceNode* workspace = GetWorkspace();
  if (workspace == nullptr) return false;
  int32_t status = 0;
  ResidueNode* residue = FindResidueByNumbers(moleculeIndex, residueIndex, workspace, &status);
  if (residue == nullptr) return false;
  GetResidueVariable(residue, buffer, item);
  return true;
}

void GetResidueVariable(ResidueNode* residue, ValueBuffer* buffer, int32_t item) {
  switch (item) {
    case kItemResidueAtomCharge: AppendValueDouble(buffer, SumCharges(residue)); break;
    case kItemResidueCenter: AppendTriple(buffer, residue->point.x, residue->point.y, residue->point.z); break;
    case kItemResidueLabel: {
      std::string label = ResidueLabelsRole()->LabelText(residue);
      AppendValueString(buffer, label.empty() ? "-" : label.c_str());
      break;
    }
    case kItemResidueName:
      AppendValueString(buffer, residue->nameOffset != 0 ? GetPooledString(residue->nameOffset) : "-");
      break;
    case kItemResiduePhi: AppendValueDouble(buffer, GetResiduePhi(residue)); break;
    case kItemResiduePsi: AppendValueDouble(buffer, GetResiduePsi(residue)); break;
    default: break;
  }
}

void MoleculeCountCallback(ValueBuffer* buffer) { AppendValueLong(buffer, GetNodeCount(kMoleculeNodeType)); }

bool MoleculeSizeCallback(int32_t item, int32_t moleculeIndex, ValueBuffer* buffer) {
  MoleculeNode* molecule = GetMoleculeByNumber(moleculeIndex, GetWorkspace());
  if (molecule == nullptr) return false;
  // The residue count is a stored field, but atoms are counted afresh so that hidden hydrogens are
  // left out.
  AppendValueLong(buffer, item == kItemResidueCount ? molecule->residueCount : CountNumberedAtoms(molecule));
  return true;
}

// The torsions are measured on the four atoms directly, so that asking for
// them leaves the user's selection as it was.
double GetResiduePhi(ResidueNode* residue) {
  // Phi needs the C of the preceding residue. For the first one there is none, FindResidueAtom
  // gives null and the answer is 0, which reads the same as a real torsion of 0.
  return TorsionOfAtoms(FindResidueAtom(GetPreviousSibling(residue), "C"), FindResidueAtom(residue, "N"),
                        FindResidueAtom(residue, "CA"), FindResidueAtom(residue, "C"));
}

double GetResiduePsi(ResidueNode* residue) {
  // Psi needs the N of the following residue, so the last residue of a chain answers 0 in the same
  // way.
  return TorsionOfAtoms(FindResidueAtom(residue, "N"), FindResidueAtom(residue, "CA"), FindResidueAtom(residue, "C"),
                        FindResidueAtom(residue->nextSibling, "N"));
}

// ---- Labels ----------------------------------------------------------------------------------------

void SetLabelModeCallback(int32_t mode) {
  // Reduced to the label bits, so that a mode outside their range can't disturb the other atom
  // flags.
  const uint32_t bits = static_cast<uint32_t>(mode) & kAtomLabelModeMask;
  TreeNode* selection = GetCurrentSelection();
  TreeWalker walker;
  bool anySelected = false;
  if (selection != nullptr) {
    // This first walk only finds out whether the selection holds an atom. It uses up the first
    // one, so the walk is begun again below; otherwise that atom would keep its old label.
    BeginWalk(&walker, selection, kWalkListMembers, kMaskAtoms);
    anySelected = NextWalkNode(&walker) != nullptr;
  }
  if (anySelected) {
    BeginWalk(&walker, selection, kWalkListMembers, kMaskAtoms);
  } else {
    // The default changes only when the whole workspace is relabelled. With atoms selected, just
    // those are relabelled and this function leaves the default alone.
    AtomItemsState().defaultLabelMode = mode;
    BeginWalk(&walker, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  }
  while (TreeNode* node = NextWalkNode(&walker)) {
    auto* atom = static_cast<AtomNode*>(node);
    atom->flags = (atom->flags & ~kAtomLabelModeMask) | bits;
  }
  NotifyStateVariableChanged(kItemAtomLabel);
  InvalidateView();
  RequestViewRedraw();
}

int32_t GetDefaultLabelMode() { return AtomItemsState().defaultLabelMode; }

void SetDefaultLabelMode(int32_t mode) {
  // Returning early on an equal mode avoids a notification, and with it a relabelling that would
  // overwrite labels chosen for single atoms.
  if (mode == AtomItemsState().defaultLabelMode) return;
  AtomItemsState().defaultLabelMode = mode;
  NotifyStateVariableChanged(kItemAtomLabels);
}

std::string FormatAtomLabel(const AtomNode* atom, const TypeNameTable& typeNames) {
  // The label mode is held in each atom's flags, so neighbouring atoms can show different kinds of
  // label. An unknown mode gives an empty text.
  switch (static_cast<int32_t>(atom->flags & kAtomLabelModeMask)) {
    case kLabelSymbol: {
      std::string text = GetElementSymbol(atom->element);
      for (int32_t k = 0; k < std::abs(atom->formalCharge); ++k) text += atom->formalCharge > 0 ? "+" : "- ";
      return text;
    }
    case kLabelName: return GetPooledString(atom->nameOffset);
    // Numbers are stored from 0 and shown from 1, so the atom with number 0 is labelled "1".
    case kLabelNumber: return std::to_string(atom->number + 1);
    case kLabelType:
      if (typeNames.entries == nullptr || atom->typeIndex >= typeNames.count) return "**";
      return TypeNameAt(typeNames, atom->typeIndex);
    case kLabelCharge: return Formatted("%.3f", atom->charge);
    case kLabelParameterB: return Formatted("%.3f", atom->parameterB);
    case kLabelMass: return Formatted("%.3f", atom->mass);
    case kLabelBasisSet: {
      std::string text = BasisSetName(atom->basisSet);
      if (atom->extraFunction != 0)
        text += std::string(" + ") + ShellTypeName(atom->extraFunction - 1) + ":" +
                Formatted("%.3f", atom->extraFunctionValue);
      return text;
    }
    case kLabelChirality: {
      const char label = StereoLabel(const_cast<AtomNode*>(atom));
      return label == ' ' || label == '\0' ? std::string() : std::string(1, label);
    }
    case kLabelGradient: {
      // Single precision, as the value is shown with three decimals only.
      const float gx = static_cast<float>(atom->gradient[0]);
      const float gy = static_cast<float>(atom->gradient[1]);
      const float gz = static_cast<float>(atom->gradient[2]);
      TreeNode* molecule = FindAncestorOfType(const_cast<AtomNode*>(atom), kMoleculeNodeType);
      // Falls back to 1 for an atom outside a molecule or a molecule with no numbered atoms, so
      // the division below never has a zero divisor.
      const int32_t n = std::max<int32_t>(1, molecule ? CountNumberedAtoms(molecule) : 1);
      // The atom's squared gradient is scaled by the size of its molecule. With a gradient of (3,
      // 0, 0) and 6 numbered atoms this is sqrt(2 * 9 / 18), shown as 1.000.
      const float rms = std::sqrt(2.0f * (gx * gx + gy * gy + gz * gz) / (3.0f * static_cast<float>(n)));
      return Formatted("%.3f", static_cast<double>(rms));
    }
    case kLabelCustom: return GetAtomCustomLabel(atom);
    default: return std::string();
  }
}

void FormatAtomLabel(char* text, size_t size, const AtomNode* atom, const TypeNameTable& typeNames) {
  // With size 0 there is no room even for a terminator, so `text` is left untouched.
  if (size == 0) return;
  CopyText(text, size, FormatAtomLabel(atom, typeNames).c_str());
}

// A null or empty text removes the entry. The label is stored but not switched on: it appears once
// the atom's label mode is kLabelCustom.
void SetAtomCustomLabel(const AtomNode* atom, const char* text) {
  if (text == nullptr || *text == '\0')
    AtomItemsState().customLabels.erase(atom->serial);
  else
    AtomItemsState().customLabels[atom->serial] = text;
}

std::string GetAtomCustomLabel(const AtomNode* atom) {
  // Uses find rather than operator[], which would add an empty entry for each atom that is merely
  // asked about.
  auto it = AtomItemsState().customLabels.find(atom->serial);
  return it == AtomItemsState().customLabels.end() ? std::string() : it->second;
}

// ---- Other state -------------------------------------------------------------------------------------

int32_t GetHitMargin() { return AtomItemsState().hitMargin; }

bool GetKnownResidueCheck() { return AtomItemsState().knownResidueCheck != 0; }

RoleSlot<ShellTypes>& ShellTypesRole() {
  // Declared before the slot so that it is built first and destroyed last; the slot holds its
  // address.
  static ShellTypes standIn;
  static RoleSlot<ShellTypes> slot("shell types", "shell", &standIn);
  return slot;
}

RoleSlot<TypeNameTables>& TypeNameTablesRole() {
  static TypeNameTables standIn;
  static RoleSlot<TypeNameTables> slot("type name tables", "forcefield", &standIn);
  return slot;
}

// Assigns over the existing object, so the pointers registered for its fields stay valid. Custom
// labels are dropped and the settings return to their initial values, without a notification and
// without changing the label flags already set in atoms.
void ResetAtomItems() { AtomItemsState() = AtomItemState{}; }

}  // namespace command
