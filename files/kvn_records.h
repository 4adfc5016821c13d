// The records that the native molecule text carries besides the molecules,
// and the services through which the reader and writer reach the parts of the
// workbench around them.
//
// The annotation node and the run record are laid out here as far as the
// file needs them (their drawing, dialogs and engine use come with the view
// and the computations). Everything else the format reads or writes (force
// field and atom types, charge and multiplicity, the run record, the
// snapshot file, basis sets, residue templates, named selections, the view
// fit, the busy state, the Cancel handler and the message pump) goes through
// KvnHooks, whose defaults keep the value in this module so that a system
// can be written and read back before those subsystems exist.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command/message_sink.h"
#include "core/node_records.h"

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

// ---- Computation settings -------------------------------------------------------------

// The run options that the file reads and writes, in the record's order.
struct MechanicsRunRecord {
  int32_t runKind = 0;
  int32_t periodic = 0;       // 1: periodic boundary conditions
  int32_t seed = -1111;       // random seed of dynamics
  double box[3] = {0, 0, 0};  // periodic box size, Angstrom
};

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

using KvnCancelHandler = void (*)();

// The missing-type question is answered with the message-box answers of
// command/message_sink.h (kAnswerAbort, kAnswerRetry, kAnswerIgnore).

struct KvnHooks {
  // User interface. Defaults: nothing; the previous handler is none; Retry;
  // nothing; nothing; 96 dots per inch; nothing.
  void (*setWaitCursor)(bool on) = nullptr;
  void (*setReadingBusy)(int32_t on) = nullptr;  // greys the menus and sets the busy flag
  KvnCancelHandler (*installCancelHandler)(KvnCancelHandler handler) = nullptr;
  void (*pumpMessage)() = nullptr;  // lets one pending window message through
  int32_t (*askAbortRetryIgnore)(const char* caption, const char* text) = nullptr;
  void (*showMessageBox)(const char* text, const char* caption) = nullptr;
  void (*beep)() = nullptr;
  int32_t (*verticalPixelsPerInch)() = nullptr;
  void (*requestRedraw)() = nullptr;

  // Atom typing. Defaults: the force-field index kept here; the type tables
  // kept here, which take every new name (a stand-in until the force fields'
  // own tables exist). A lookup answers -1 for a name the field lacks; index 0
  // is the untyped entry "**".
  int32_t (*getForceField)() = nullptr;
  void (*setForceField)(int32_t index) = nullptr;
  int32_t (*lookUpAtomType)(int32_t forceField, const char* upperName) = nullptr;
  const char* (*getAtomTypeName)(int32_t forceField, int32_t index) = nullptr;

  // System values. Defaults: kept here (charge 0, multiplicity 1). With
  // `announce` the setters announce the change of their item.
  int32_t (*getTotalCharge)() = nullptr;
  void (*setTotalCharge)(int32_t charge, int32_t announce) = nullptr;
  int32_t (*getMultiplicity)() = nullptr;
  void (*setMultiplicity)(int32_t multiplicity, int32_t announce) = nullptr;

  // Computations. Defaults: the run record kept here; cut-offs kept here; the
  // box exists while periodic conditions are on; nothing; the snapshot name
  // kept here; playback fails; nothing; basis-set names kept here.
  MechanicsRunRecord (*getRunRecord)() = nullptr;
  void (*setRunRecord)(const MechanicsRunRecord& record) = nullptr;
  void (*setCutoffs)(int32_t type, double outer, double inner) = nullptr;
  bool (*hasPeriodicBox)() = nullptr;
  void (*rebuildPeriodicBox)() = nullptr;
  const char* (*getSnapshotFileName)() = nullptr;
  void (*setSnapshotFileName)(const char* name) = nullptr;
  // Opens the snapshot file for playback and installs its run record (with
  // its warning and the switch to molecular mechanics); 0 when it fails.
  int32_t (*openSnapshotPlayback)() = nullptr;
  void (*switchRestraintsOn)() = nullptr;
  int32_t (*findBasisSet)(const char* name) = nullptr;  // -1 when absent
  const char* (*getBasisSetName)(int32_t index) = nullptr;

  // Structure building. Defaults: a plain residue record; no template, so
  // nothing matches.
  ResidueNode* (*createResidue)(MoleculeNode* molecule, uint32_t nameOffset, int32_t sequenceNumber,
                                char insertionCode, char chainId, int32_t secondary) = nullptr;
  int32_t (*classifyResidue)(ResidueNode* residue) = nullptr;

  // View. Defaults: the view of core/view_matrix; nothing.
  void (*readView)(KvnView* view) = nullptr;
  void (*installView)(const KvnView& view) = nullptr;
  void (*scaleToFit)() = nullptr;

  // Named selections. Defaults: a named list of the selection model (dropped
  // while there is no current selection); its merge of equal names.
  void (*storeNamedSelection)(const KvnSelectionData& selection) = nullptr;
  void (*mergeSameNamedSelections)() = nullptr;

  // Document state. Defaults: the comment kept here.
  const char* (*getCommentText)() = nullptr;
  void (*appendCommentLine)(const char* line) = nullptr;
};

void SetKvnHooks(const KvnHooks& hooks);
// Every field set.
const KvnHooks& GetKvnHooks();

// Switches of the format that belong to the command language's items
// (velocity-in-file, view-in-file, translate-molecules) and to the runs
// (the write-dynamics switch).
struct KvnSwitches {
  bool velocityInFile = false;
  bool viewInFile = true;
  bool translateMolecules = false;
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

// Formats numbered message `id` with its arguments.
std::string FormatKvnMessage(int32_t id, ...);

// Puts hooks, switches, defaults and the values kept here back to their start
// (tests).
void ResetKvnRecords();
