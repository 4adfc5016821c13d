#include "files/kvn_records.h"

#include <cstdarg>
#include <cstring>
#include <strings.h>

#include "core/error_frames.h"
#include "core/named_selections.h"
#include "core/object_heap.h"
#include "core/selections.h"
#include "core/settings_codecs.h"
#include "core/string_pool.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"

namespace {

// The values that the default hooks keep until their owners exist.
struct KvnRecordState {
  KvnHooks hooks;
  KvnSwitches switches;
  AnnotationDefaults annotation;
  int32_t forceField = 0;
  std::vector<std::vector<std::string>> typeTables;
  int32_t totalCharge = 0;
  int32_t multiplicity = 1;
  MechanicsRunRecord runRecord;
  int32_t cutoffType = 0;
  double outerCutoff = 0;
  double innerCutoff = 0;
  std::string snapshotName;
  std::vector<std::string> basisSets;
  std::string comment;
};

KvnRecordState& S() {
  static KvnRecordState state;
  return state;
}

// ---- Defaults of the hooks ----

void NoBool(bool) {}
void NoInt(int32_t) {}
KvnCancelHandler NoPreviousHandler(KvnCancelHandler) { return nullptr; }
void Nothing() {}
int32_t AnswerRetry(const char*, const char*) { return kAnswerRetry; }
void NoMessageBox(const char*, const char*) {}
int32_t NinetySixDpi() { return 96; }

int32_t DefaultGetForceField() { return S().forceField; }
void DefaultSetForceField(int32_t index) { S().forceField = index; }

std::vector<std::string>& TypeTable(int32_t forceField) {
  auto& tables = S().typeTables;
  if (forceField < 0) forceField = 0;
  if (static_cast<size_t>(forceField) >= tables.size()) tables.resize(forceField + 1);
  auto& table = tables[forceField];
  if (table.empty()) table.push_back("**");
  return table;
}

int32_t DefaultLookUpAtomType(int32_t forceField, const char* name) {
  auto& table = TypeTable(forceField);
  for (size_t i = 0; i < table.size(); ++i)
    if (strcasecmp(table[i].c_str(), name) == 0) return static_cast<int32_t>(i);
  // A type index is one byte.
  if (table.size() >= 256) return -1;
  table.push_back(name);
  return static_cast<int32_t>(table.size() - 1);
}

const char* DefaultGetAtomTypeName(int32_t forceField, int32_t index) {
  auto& table = TypeTable(forceField);
  if (index < 0 || static_cast<size_t>(index) >= table.size()) return "**";
  return table[index].c_str();
}

int32_t DefaultGetCharge() { return S().totalCharge; }
void DefaultSetCharge(int32_t c, int32_t) { S().totalCharge = c; }
int32_t DefaultGetMultiplicity() { return S().multiplicity; }
void DefaultSetMultiplicity(int32_t m, int32_t) { S().multiplicity = m; }
MechanicsRunRecord DefaultGetRunRecord() { return S().runRecord; }
void DefaultSetRunRecord(const MechanicsRunRecord& r) { S().runRecord = r; }
void DefaultSetCutoffs(int32_t type, double outer, double inner) {
  S().cutoffType = type;
  S().outerCutoff = outer;
  S().innerCutoff = inner;
}
bool DefaultHasPeriodicBox() { return S().runRecord.periodic != 0; }
const char* DefaultGetSnapshot() { return S().snapshotName.c_str(); }
void DefaultSetSnapshot(const char* name) { S().snapshotName = name != nullptr ? name : ""; }
int32_t NoPlayback() { return 0; }

int32_t DefaultFindBasisSet(const char* name) {
  auto& sets = S().basisSets;
  for (size_t i = 0; i < sets.size(); ++i)
    if (strcasecmp(sets[i].c_str(), name) == 0) return static_cast<int32_t>(i);
  sets.push_back(name);
  return static_cast<int32_t>(sets.size() - 1);
}
const char* DefaultGetBasisSetName(int32_t index) {
  auto& sets = S().basisSets;
  if (index < 0 || static_cast<size_t>(index) >= sets.size()) return "";
  return sets[index].c_str();
}

ResidueNode* DefaultCreateResidue(MoleculeNode* molecule, uint32_t nameOffset, int32_t sequenceNumber,
                                  char insertionCode, char chainId, int32_t secondary) {
  auto* residue = AllocateNodeOf<ResidueNode>(kResidueNodeType);
  LinkNode(residue, molecule, kLinkAppend);
  residue->nameOffset = nameOffset;
  residue->number = molecule->residueCount++;
  residue->sequenceNumber = sequenceNumber != 0 ? sequenceNumber : residue->number + 1;
  residue->insertionCode = insertionCode;
  residue->chainId = chainId;
  residue->secondaryStructure = secondary;
  residue->flags |= kResidueModified;
  return residue;
}
int32_t NoTemplate(ResidueNode*) { return 0; }

void DefaultReadView(KvnView* view) {
  AffineMatrix m = GetViewMatrix();
  RemoveViewScale(&m, false);
  std::memcpy(view->matrix, m.m, sizeof m.m);
  double nearPlane = 0, farPlane = 0;
  GetClipSlab(&nearPlane, &farPlane);
  view->zoom = GetZoomFactor();
  view->middle = (nearPlane + farPlane) / 2;
  view->half = (farPlane - nearPlane) / 2;
}

void DefaultInstallView(const KvnView& view) {
  double current = GetZoomFactor();
  if (current > 0 && view.zoom > 0) ZoomView(view.zoom / current, 0);
  AffineMatrix m;
  std::memcpy(m.m, view.matrix, sizeof m.m);
  ApplyViewScale(&m, false);
  SetViewMatrix(m);
  SetClipSlab(view.middle - view.half, view.middle + view.half, false);
  MarkViewChanged(false);
}

// A named list of the selection model, when there is one; without it the
// selection is dropped.
void StoreInSelectionModel(const KvnSelectionData& data) {
  if (GetCurrentSelection() == nullptr) return;
  NamedSelection* list = NewNamedSelection(data.name.c_str());
  for (AtomNode* atom : data.atoms) SelectAtomInList(list, 1, kSelectAtoms, 0, atom);
  if (data.restraintRead) {
    list->restraintFlags = data.restraintFlags;
    list->forceConstant = data.forceConstant;
    list->restraintValue = data.restraintValue;
    for (int i = 0; i < 3; ++i) list->tetherPoint[i] = data.tetherPoint[i];
  }
}

void MergeInSelectionModel() {
  if (GetCurrentSelection() != nullptr) MergeSameNamedSelections();
}
const char* DefaultGetComment() { return S().comment.c_str(); }
void DefaultAppendComment(const char* line) { S().comment += line; }

template <class F>
void Fill(F*& field, F* fallback) {
  if (field == nullptr) field = fallback;
}

void FillDefaults(KvnHooks& h) {
  Fill(h.setWaitCursor, NoBool);
  Fill(h.setReadingBusy, NoInt);
  Fill(h.installCancelHandler, NoPreviousHandler);
  Fill(h.pumpMessage, Nothing);
  Fill(h.askAbortRetryIgnore, AnswerRetry);
  Fill(h.showMessageBox, NoMessageBox);
  Fill(h.beep, Nothing);
  Fill(h.verticalPixelsPerInch, NinetySixDpi);
  Fill(h.requestRedraw, Nothing);
  Fill(h.getForceField, DefaultGetForceField);
  Fill(h.setForceField, DefaultSetForceField);
  Fill(h.lookUpAtomType, DefaultLookUpAtomType);
  Fill(h.getAtomTypeName, DefaultGetAtomTypeName);
  Fill(h.getTotalCharge, DefaultGetCharge);
  Fill(h.setTotalCharge, DefaultSetCharge);
  Fill(h.getMultiplicity, DefaultGetMultiplicity);
  Fill(h.setMultiplicity, DefaultSetMultiplicity);
  Fill(h.getRunRecord, DefaultGetRunRecord);
  Fill(h.setRunRecord, DefaultSetRunRecord);
  Fill(h.setCutoffs, DefaultSetCutoffs);
  Fill(h.hasPeriodicBox, DefaultHasPeriodicBox);
  Fill(h.rebuildPeriodicBox, Nothing);
  Fill(h.getSnapshotFileName, DefaultGetSnapshot);
  Fill(h.setSnapshotFileName, DefaultSetSnapshot);
  Fill(h.openSnapshotPlayback, NoPlayback);
  Fill(h.switchRestraintsOn, Nothing);
  Fill(h.findBasisSet, DefaultFindBasisSet);
  Fill(h.getBasisSetName, DefaultGetBasisSetName);
  Fill(h.createResidue, DefaultCreateResidue);
  Fill(h.classifyResidue, NoTemplate);
  Fill(h.readView, DefaultReadView);
  Fill(h.installView, DefaultInstallView);
  Fill(h.scaleToFit, Nothing);
  Fill(h.storeNamedSelection, StoreInSelectionModel);
  Fill(h.mergeSameNamedSelections, MergeInSelectionModel);
  Fill(h.getCommentText, DefaultGetComment);
  Fill(h.appendCommentLine, DefaultAppendComment);
}

bool g_filled = false;

void EnsureFilled() {
  if (!g_filled) {
    FillDefaults(S().hooks);
    g_filled = true;
  }
}

}  // namespace

void SetKvnHooks(const KvnHooks& hooks) {
  EnsureFilled();
  KvnHooks merged = hooks;
  KvnHooks& current = S().hooks;
  // Null fields keep what is installed.
  auto keep = [](auto& field, auto installed) {
    if (field == nullptr) field = installed;
  };
  keep(merged.setWaitCursor, current.setWaitCursor);
  keep(merged.setReadingBusy, current.setReadingBusy);
  keep(merged.installCancelHandler, current.installCancelHandler);
  keep(merged.pumpMessage, current.pumpMessage);
  keep(merged.askAbortRetryIgnore, current.askAbortRetryIgnore);
  keep(merged.showMessageBox, current.showMessageBox);
  keep(merged.beep, current.beep);
  keep(merged.verticalPixelsPerInch, current.verticalPixelsPerInch);
  keep(merged.requestRedraw, current.requestRedraw);
  keep(merged.getForceField, current.getForceField);
  keep(merged.setForceField, current.setForceField);
  keep(merged.lookUpAtomType, current.lookUpAtomType);
  keep(merged.getAtomTypeName, current.getAtomTypeName);
  keep(merged.getTotalCharge, current.getTotalCharge);
  keep(merged.setTotalCharge, current.setTotalCharge);
  keep(merged.getMultiplicity, current.getMultiplicity);
  keep(merged.setMultiplicity, current.setMultiplicity);
  keep(merged.getRunRecord, current.getRunRecord);
  keep(merged.setRunRecord, current.setRunRecord);
  keep(merged.setCutoffs, current.setCutoffs);
  keep(merged.hasPeriodicBox, current.hasPeriodicBox);
  keep(merged.rebuildPeriodicBox, current.rebuildPeriodicBox);
  keep(merged.getSnapshotFileName, current.getSnapshotFileName);
  keep(merged.setSnapshotFileName, current.setSnapshotFileName);
  keep(merged.openSnapshotPlayback, current.openSnapshotPlayback);
  keep(merged.switchRestraintsOn, current.switchRestraintsOn);
  keep(merged.findBasisSet, current.findBasisSet);
  keep(merged.getBasisSetName, current.getBasisSetName);
  keep(merged.createResidue, current.createResidue);
  keep(merged.classifyResidue, current.classifyResidue);
  keep(merged.readView, current.readView);
  keep(merged.installView, current.installView);
  keep(merged.scaleToFit, current.scaleToFit);
  keep(merged.storeNamedSelection, current.storeNamedSelection);
  keep(merged.mergeSameNamedSelections, current.mergeSameNamedSelections);
  keep(merged.getCommentText, current.getCommentText);
  keep(merged.appendCommentLine, current.appendCommentLine);
  current = merged;
}

const KvnHooks& GetKvnHooks() {
  EnsureFilled();
  return S().hooks;
}

KvnSwitches& GetKvnSwitches() { return S().switches; }
void SetWriteDynamicsRecord(int32_t flag) { S().switches.writeDynamicsRecord = flag != 0; }
int32_t GetWriteDynamicsRecord() { return S().switches.writeDynamicsRecord ? 1 : 0; }

AnnotationDefaults& GetAnnotationDefaults() { return S().annotation; }

std::string GetKvnForceFieldName(int32_t index) {
  std::string name;
  if (index >= 0) LoadListWord(&name, index, kKvnForceFieldList, 0);
  return name;
}

int32_t FindKvnForceField(const char* name) {
  if (name == nullptr || name[0] == '\0') return -1;
  return FindListWord(kKvnForceFieldList, name);
}

// ---- Annotations ----

AnnotationNode* NewTextAnnotation(const char* text) {
  auto* node = AllocateNodeOf<AnnotationNode>(kAnnotationNodeType);
  if (text != nullptr) {
    std::strncpy(node->text, text, kAnnotationTextSize - 1);
    node->text[kAnnotationTextSize - 1] = '\0';
  }
  node->kind = kAnnotationText;
  return node;
}

AnnotationNode* NewShapeAnnotation(int32_t firstX, int32_t firstY, int32_t secondX, int32_t secondY,
                                   int32_t kind) {
  auto* node = AllocateNodeOf<AnnotationNode>(kAnnotationNodeType);
  // Each axis is ordered on its own: an ellipse keeps its corner right of and
  // below its centre, a rectangle its corners sorted, a line its drawing order.
  auto order = [kind](int32_t first, int32_t second, int32_t* a, int32_t* b) {
    *a = first;
    *b = second;
    if (second >= first) return;
    if (kind == kAnnotationEllipse) {
      *b = 2 * first - second;
    } else if (kind == kAnnotationRectangle) {
      *a = second;
      *b = first;
    }
  };
  order(firstX, secondX, &node->x1, &node->x2);
  order(firstY, secondY, &node->y1, &node->y2);
  const AnnotationDefaults& d = S().annotation;
  node->colour = d.shapeColour;
  node->penWidth = d.penWidth;
  node->penStyle = d.penStyle;
  if (d.filled) node->flags |= kAnnotationFilled;
  node->kind = kind;
  return node;
}

void EscapeAnnotationText(char* destination, size_t size, const char* text) {
  if (size == 0) return;
  size_t o = 0;
  for (size_t i = 0; text[i] != '\0' && o + 1 < size; ++i) {
    if (text[i] == '\r' && text[i + 1] == '\n') {
      if (o + 2 >= size) break;
      destination[o++] = '\\';
      destination[o++] = 'n';
      ++i;
    } else {
      destination[o++] = text[i];
    }
  }
  destination[o] = '\0';
}

std::string EscapeAnnotationText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += "\\n";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

void UnescapeAnnotationText(char* text) {
  for (char* p = text; *p != '\0'; ++p) {
    if (p[0] == '\\' && p[1] == 'n') {
      p[0] = '\r';
      p[1] = '\n';
      ++p;
    }
  }
}

// ---- Small tables ----

char KvnBondLetter(uint8_t order) { return order <= 4 ? "hsdta"[order] : 'n'; }

const char* KvnSecondaryWord(int32_t code) {
  switch (code) {
    case kSecondaryNone: return "none";
    case kSecondaryHelix: return "helix";
    case kSecondarySheet: return "sheet";
    case kSecondaryTurn: return "turn";
    default: return "";
  }
}

namespace {
const char* const kShellWords[] = {"s", "p", "d", "sp", "spd"};
}

int32_t KvnShellType(const char* word) {
  for (int32_t i = 0; i < 5; ++i)
    if (std::strcmp(word, kShellWords[i]) == 0) return i + 1;
  return 0;
}

const char* KvnShellWord(int32_t type) { return type >= 1 && type <= 5 ? kShellWords[type - 1] : ""; }

std::string FormatKvnMessage(int32_t id, ...) {
  char text[1000];
  va_list args;
  va_start(args, id);
  FormatMessageV(id, text, args);
  va_end(args);
  return text;
}

void ResetKvnRecords() {
  S() = KvnRecordState{};
  g_filled = false;
}
