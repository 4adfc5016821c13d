/*
 * Converts between the program's structures and what the text carries: view, named selections,
 * force-field names, annotations, and the words for bonds, secondary structure and shells. Several
 * conversions come in pairs that must stay inverse to each other, because one side serves writing
 * and the other reading: ReadKvnView with InstallKvnView, EscapeAnnotationText with
 * UnescapeAnnotationText, KvnShellWord with KvnShellType. The format's switches and the annotation
 * defaults live in one static state, and a change made through their getters is seen by later
 * callers at once.
 */
#include "files/kvn_records.h"

#include <cstdarg>
#include <cstring>

#include "core/error_frames.h"
#include "core/named_selections.h"
#include "core/object_heap.h"
#include "core/selections.h"
#include "core/settings_codecs.h"
#include "core/string_pool.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"
#include "core/numbered_text.h"

namespace files {

namespace {

struct KvnRecordState {
  KvnSwitches switches;
  AnnotationDefaults annotation;
};

// The state is built on first use and stays at one address, so references from the getters below
// remain valid even across ResetKvnRecords, which assigns into it.
KvnRecordState& KvnRecordsState() {
  static KvnRecordState state;
  return state;
}

}  // namespace

KvnView ReadKvnView() {
  KvnView view;
  AffineMatrix m = GetViewMatrix();
  RemoveViewScale(&m, false);
  std::memcpy(view.matrix, m.m, sizeof m.m);
  double nearPlane = 0, farPlane = 0;
  GetClipSlab(&nearPlane, &farPlane);
  view.zoom = GetZoomFactor();
  // Clip planes at 10 and 50 give a middle of 30 and a half depth of 20; InstallKvnView turns them
  // back into 30 - 20 and 30 + 20.
  view.middle = (nearPlane + farPlane) / 2;
  view.half = (farPlane - nearPlane) / 2;
  return view;
}

void InstallKvnView(const KvnView& view) {
  double current = GetZoomFactor();
  // The zoom is changed by a ratio: 2 now and 3 in the file asks for 1.5. A value of zero or less
  // on either side skips the step, which also keeps the division defined.
  if (current > 0 && view.zoom > 0) ZoomView(view.zoom / current, 0);
  AffineMatrix m;
  std::memcpy(m.m, view.matrix, sizeof m.m);
  ApplyViewScale(&m, false);
  SetViewMatrix(m);
  SetClipSlab(view.middle - view.half, view.middle + view.half, false);
  MarkViewChanged(false);
}

void StoreKvnSelection(const KvnSelectionData& data) {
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


KvnSwitches& GetKvnSwitches() { return KvnRecordsState().switches; }
void SetWriteDynamicsRecord(int32_t flag) { KvnRecordsState().switches.writeDynamicsRecord = flag != 0; }
int32_t GetWriteDynamicsRecord() { return KvnRecordsState().switches.writeDynamicsRecord ? 1 : 0; }

AnnotationDefaults& GetAnnotationDefaults() { return KvnRecordsState().annotation; }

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
    // strncpy adds no terminator when the text has 199 characters or more, so the last byte is set
    // by hand.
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
    // With first 100 and second 60, an ellipse gets 2 * 100 - 60 = 140, still 40 from its centre;
    // a rectangle gets 60 and 100; a line keeps 100 and 60.
    if (kind == kAnnotationEllipse) {
      *b = 2 * first - second;
    } else if (kind == kAnnotationRectangle) {
      *a = second;
      *b = first;
    }
  };
  order(firstX, secondX, &node->x1, &node->x2);
  order(firstY, secondY, &node->y1, &node->y2);
  const AnnotationDefaults& d = KvnRecordsState().annotation;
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
      // The pair goes in whole or not at all: with size 5 and "abc" before a line break, o is 3, 3
      // + 2 reaches 5, and the result is "abc".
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

// Types count from 1 in the order of kShellWords, so "sp" is 4 and KvnShellWord(4) gives it back.
// The 5 in both functions is the table's length and must change with it.
int32_t KvnShellType(const char* word) {
  for (int32_t i = 0; i < 5; ++i)
    if (std::strcmp(word, kShellWords[i]) == 0) return i + 1;
  return 0;
}

const char* KvnShellWord(int32_t type) { return type >= 1 && type <= 5 ? kShellWords[type - 1] : ""; }


void ResetKvnRecords() { KvnRecordsState() = KvnRecordState{}; }

}  // namespace files
