// The records that the native molecule text carries besides the molecules,
// and the small pieces the reader and the writer share.
//
// The annotation node is laid out here as far as the file needs it (its
// drawing and dialogs come with the view). What the format reads or writes of
// the subsystems above this one (charge and multiplicity, the run record,
// snapshot files, basis sets, the view's fit) goes through the roles of
// files/file_roles.h; atom types through the force fields; the document's
// comment and snapshot name through files/document_state.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/node_records.h"
#include "files/files_namespace.h"

namespace files {

// ---- Message numbers -------------------------------------------------------------


// Atom flag bits that the file carries beyond those of core/node_records.h.
inline constexpr uint32_t kAtomHetero = 0x400;
inline constexpr uint32_t kAtomFlagA = 0x2000;
inline constexpr uint32_t kAtomFlagD = 0x4000;

// Change bits added after molecules were read (velocities add 0x10).
inline constexpr uint32_t kKvnReadChangeBits = 0xFEF;

// ---- Annotations ------------------------------------------------------------------

// The logical font of a text annotation, field for field as the file writes
// it.
inline constexpr int kAnnotationFaceSize = 32;
inline constexpr int kAnnotationTextSize = 200;
inline constexpr uint8_t kSymbolCharset = 2;
struct AnnotationFont {
  int32_t height;
  int32_t width;
  int32_t escapement;
  int32_t orientation;
  int32_t weight;
  uint8_t italic;
  uint8_t underline;
  uint8_t strikeOut;
  uint8_t charSet;
  uint8_t outPrecision;
  uint8_t clipPrecision;
  uint8_t quality;
  uint8_t pitchAndFamily;
  char faceName[kAnnotationFaceSize];
};

// Annotation kinds and flags.
inline constexpr int32_t kAnnotationText = 0;
inline constexpr int32_t kAnnotationLine = 1;
inline constexpr int32_t kAnnotationEllipse = 2;
inline constexpr int32_t kAnnotationRectangle = 3;
inline constexpr uint32_t kAnnotationSelected = 0x10;
inline constexpr uint32_t kAnnotationCentred = 0x40;
inline constexpr uint32_t kAnnotationFilled = 0x80;

// Annotation node (kind 9): a 2-D text or shape in window pixels.
struct AnnotationNode : TreeNode {
  int32_t x1, y1, x2, y2;
  char text[kAnnotationTextSize];  // at most 199 characters; line breaks are CR LF
  AnnotationFont font;
  uint32_t colour;                 // red in the low byte, then green, then blue
  int32_t penWidth;                // texts: position in the text dialog's colour list
  int32_t penStyle;                // texts: point size
  uint32_t flags;
  int32_t kind;
};
static_assert(std::is_trivially_default_constructible_v<AnnotationNode>);

// What new shapes take (the annotation options own these values).
struct AnnotationDefaults {
  uint32_t shapeColour = 0xFFFFFF;
  int32_t penWidth = 1;
  int32_t penStyle = 0;
  bool filled = false;
};
AnnotationDefaults& GetAnnotationDefaults();

// A text annotation (kind 0), not linked; the text is cut to 199 characters.
AnnotationNode* NewTextAnnotation(const char* text);
// A shape annotation (kinds 1-3), not linked, its points ordered by the kind's
// rule, with the colour, pen and fill of the defaults.
AnnotationNode* NewShapeAnnotation(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t kind);
// CR LF written as backslash and "n"; the destination needs the text's length
// plus one (`size` bounds it).
void EscapeAnnotationText(char* destination, size_t size, const char* text);
std::string EscapeAnnotationText(const std::string& text);
// In place, backslash and "n" become CR LF (the text grows by nothing: both
// are two characters); a backslash followed by anything else stays.
void UnescapeAnnotationText(char* text);

// ---- What the reader gathers ----------------------------------------------------------------------

// A named selection as the reader gathers it; it is made a real list only
// after the whole text has been read.
struct KvnSelectionData {
  std::string name;
  std::vector<AtomNode*> atoms;
  bool restraintRead = false;
  uint32_t restraintFlags = 1;
  double forceConstant = 0;
  double restraintValue = 0;
  double tetherPoint[3] = {0, 0, 0};
};

// The view as the file carries it: zoom, slab middle and half depth, and the
// view transform without the screen scale.
struct KvnView {
  double zoom = 1;
  double middle = 0;
  double half = 0;
  double matrix[4][3] = {};
};

// The view of the view matrix module as the file writes it, and the view of
// a file installed there (zoom, transform and slab).
KvnView ReadKvnView();
void InstallKvnView(const KvnView& view);

// A named list of the selection model made from what the reader gathered
// (nothing while there is no current selection).
void StoreKvnSelection(const KvnSelectionData& selection);

// Switches of the format that belong to the command language's items
// (velocity-in-file, view-in-file, translate-molecules) and to the runs
// (the write-dynamics switch).
// The first three are the items' storage (words, as the items keep them).
struct KvnSwitches {
  int32_t velocityInFile = 0;
  int32_t viewInFile = 1;
  int32_t translateMolecules = 0;
  bool writeDynamicsRecord = true;
};
KvnSwitches& GetKvnSwitches();
void SetWriteDynamicsRecord(int32_t flag);
int32_t GetWriteDynamicsRecord();

// The name of force field `index` (word of list 8528), "" when none.
std::string GetKvnForceFieldName(int32_t index);
// The index of a force-field name, compared without case; -1 when absent.
int32_t FindKvnForceField(const char* name);

// Bond letters by stored order; 'n' for an order outside 0..4.
char KvnBondLetter(uint8_t order);
// The words of the secondary structure codes and the shell words.
const char* KvnSecondaryWord(int32_t code);
int32_t KvnShellType(const char* word);  // 0 for an unknown word
const char* KvnShellWord(int32_t type);  // "" for 0 and unknown

// Puts the switches and the annotation defaults back to their start (tests).
void ResetKvnRecords();

}  // namespace files
