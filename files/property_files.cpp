/*
 * Exports computed results to a text file of named sections between a begin and an end marker, and
 * reads such files back into the result items. Export asks each item for its text, wraps it into
 * continued lines and replaces the target file in one step. Reading maps each section name to an
 * item and assigns the value only if the gate of its group is open. The gates come from one static
 * state: four switches shared with the dialogs and script variables, and three that the caller
 * sets through SetPropertyImportGates before reading. The menu commands put an options dialog and
 * a file dialog in front of the same two paths.
 */
#include "files/property_files.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "command/item_values.h"
#include "command/menu_dispatcher.h"
#include "command/script_commands.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "core/status_line.h"
#include "core/value_buffer.h"
#include "files/file_dialogs.h"
#include "lexory/ids.h"
#include "platform/files/atomic_file.h"
#include "platform/win/dialogs.h"
#include "platform/win/file_dialog.h"
#include "platform/win/input_state.h"
#include "platform/win/window_types.h"

namespace files {

namespace win = platform::win;

namespace {

constexpr const char* kBeginMarker = "[TVH begin]";
// The longest value a section may hold (a normal mode of the largest system
// is a few megabytes): a longer one is a damaged or endless file.
constexpr size_t kMaxPropertyValueBytes = size_t{64} << 20;
constexpr const char* kEndMarker = "[TVH end]";
constexpr size_t kMarkerLineBytes = 256;
// Lines are read in pieces of at most 1023 characters, as fgets needs one byte for the terminator.
// Exported lines are normally far shorter, being wrapped soon after column 72.
constexpr size_t kValueLineBytes = 1024;
constexpr size_t kSectionNameBytes = 255;
// The column after which WrapPropertyValue looks for a place to break. It is no upper limit: a
// line runs on until the next blank or comma.
constexpr size_t kWrapColumn = 72;
constexpr uint16_t kSwitchFlags = 0xE00;

// The options dialogs and their check boxes.
constexpr int kImportDialog = 106;
constexpr int kExportDialog = 107;
constexpr int kImportOrbitals = 4096;
constexpr int kExportOrbitals = 4097;
constexpr int kImportDipole = 4098;
constexpr int kExportDipole = 4099;
constexpr int kImportUv = 4102;
constexpr int kExportUv = 4103;
constexpr int kImportIr = 4104;
constexpr int kExportIr = 4105;

// The result items that the file carries (owned by the computations).
constexpr int32_t kAlphaOccupancy = 24595;
constexpr int32_t kAlphaEigenvector = 24596;
constexpr int32_t kBetaOccupancy = 24642;
constexpr int32_t kBetaEigenvector = 24643;
constexpr int32_t kCoordinates = 24682;
constexpr int32_t kDipoleComponents = 24707;
// The IR items run without a gap from 24847 to 24851, and GateOf tests them as a range between
// this one and kIrNormalMode. A new item in between would join the IR group by itself.
constexpr int32_t kIrBandCount = 24847;
constexpr int32_t kIrFrequency = 24848;
constexpr int32_t kIrIntensity = 24849;
constexpr int32_t kIrIntensityComponents = 24850;
constexpr int32_t kIrNormalMode = 24851;
constexpr int32_t kInertiaMoments = 24894;
constexpr int32_t kOrbitalCount = 24940;
constexpr int32_t kOrbitalEnergy = 25017;
constexpr int32_t kTotalEnergy = 25093;
constexpr int32_t kUnrestricted = 25111;
// The UV items are tested as a range too, from 25137 to 25143, so this must stay the lowest of
// them and kUvTransitionDipole the highest.
constexpr int32_t kUvBandCount = 25137;
constexpr int32_t kUvDipoleComponents = 25138;
constexpr int32_t kUvEnergy = 25139;
constexpr int32_t kUvOscillatorStrength = 25140;
constexpr int32_t kUvSpin = 25141;
constexpr int32_t kUvTotalDipole = 25142;
constexpr int32_t kUvTransitionDipole = 25143;
constexpr int32_t kSecondEnergy = 25152;

// Orbitals and dipole start switched on, the two spectra off. The switches are int32_t because
// they are registered as variables by address. The three gates start closed, so coordinates,
// energies and inertia moments are refused until a caller opens them.
struct PropertyFileState {
  int32_t importOrbitals = 1, exportOrbitals = 1;
  int32_t importDipole = 1, exportDipole = 1;
  int32_t importUv = 0, exportUv = 0;
  int32_t importIr = 0, exportIr = 0;
  bool coordinatesGate = false, energyGate = false, inertiaGate = false;
  // Set by an import that assigned an energy. Later imports without one do not clear it; only
  // ResetPropertyFiles does.
  bool energyImported = false;
  bool irStale = false;
};

PropertyFileState& PropertyFilesState() {
  static PropertyFileState state;
  return state;
}

// The wait cursor while a file is read or written.
struct WaitCursor {
  // The initializer sets the wait cursor and keeps the one it replaced. The destructor puts that
  // one back on every way out of the scope, an exception included.
  int previous = win::SetCursor(win::IDC_WAIT);
  ~WaitCursor() { win::SetCursor(previous); }
};

// ---- Values of the result items ----

bool IsRegistered(int32_t item) {
  // An item may have a table entry and still be unusable: type 0 counts as not registered.
  const StateVariableEntry* entry = GetItemEntry(item);
  return entry != nullptr && entry->type != 0;
}

// The length is given explicitly, so the text does not depend on a terminator in the buffer.
std::string TextOf(const ValueBuffer& buffer) { return std::string(buffer.data, buffer.write); }

std::string ScalarText(int32_t item) {
  ValueBuffer buffer(true);
  FormatItemValue(item, &buffer);
  return TextOf(buffer);
}

// Gives 0 for an unregistered item without asking for its value, and also for text that does not
// start with a number. The Has functions rely on this to mean "no results".
int32_t CountOf(int32_t item) {
  if (!IsRegistered(item)) return 0;
  return std::atoi(ScalarText(item).c_str());
}

// Elements 1 .. count of a vector item, joined by the list separator.
std::string VectorText(int32_t item, int32_t count) {
  StateVariableEntry* entry = GetItemEntry(item);
  ValueBuffer buffer(true);
  // Elements are numbered from 1. An item without an entry or without a vector getter gives an
  // empty text rather than an error.
  for (int32_t i = 1; i <= count && entry != nullptr && entry->getVector != nullptr; ++i) {
    if (i > 1) AppendValueSeparator(&buffer);
    if (!entry->getVector(item, i, &buffer)) break;
  }
  return TextOf(buffer);
}

// Rows 1 .. rows of an item whose elements are lists (an orbital's
// coefficients, a mode's vectors, a transition's dipole), rows separated by
// ",\" and a line feed; with a comment format, each row after its comment
// line. Each row is the item's element, as a query of that element answers.
std::string RowsText(int32_t item, int32_t rows, const char* comment) {
  StateVariableEntry* entry = GetItemEntry(item);
  std::string text;
  for (int32_t i = 1; i <= rows && entry != nullptr && entry->getVector != nullptr; ++i) {
    // Each row gets its own buffer, and separator and comment are added only after the getter has
    // answered. A refused row therefore ends the list without leaving a separator behind.
    ValueBuffer buffer(true);
    if (!entry->getVector(item, i, &buffer)) break;
    if (i > 1) text += ",\\\n";
    if (comment != nullptr) {
      char line[64];
      // The comment serves as a printf format and must hold exactly one %d. Its line ends with a
      // line feed and starts in the first column, which is where the reader looks for the ';' of a
      // line to skip.
      std::snprintf(line, sizeof line, comment, i);
      text += line;
    }
    text += TextOf(buffer);
  }
  return text;
}

// The wrapped value ends with a line feed, so the next header starts in the first column.
// ReadProperties recognizes a section only there.
void Section(std::string* out, const char* name, const std::string& value) {
  *out += std::string("[") + name + "]\n";
  *out += WrapPropertyValue(value);
}

bool HasOrbitals() { return CountOf(kOrbitalCount) > 0; }
// The dipole exists once a computation (or an import) gave it: until then
// its item refuses to answer, without a message here.
bool HasDipole() {
  if (!IsRegistered(kDipoleComponents)) return false;
  bool answered = false;
  ErrorFrame frame;
  try {
    // Reporting is switched off for the question alone. The two calls after the catch run whether
    // the item answered or raised, so messages come back in both cases.
    SetErrorReporting(0);
    ScalarText(kDipoleComponents);
    answered = true;
  } catch (const NumberedError&) {
  }
  SetErrorReporting(1);
  PopErrorFrame(1);
  return answered;
}
bool HasUv() { return CountOf(kUvBandCount) > 0; }
bool HasIr() { return CountOf(kIrBandCount) > 0; }

// Builds the whole file in memory. A group is written when its switch is on and results exist;
// with none the text is just the two marker lines. Within a group the count comes ahead of the
// lists, and reading assigns the sections in that same order.
std::string PropertyText() {
  const PropertyFileState& s = PropertyFilesState();
  std::string out = std::string(kBeginMarker) + "\n";
  if (s.exportOrbitals && HasOrbitals()) {
    const int32_t orbitals = CountOf(kOrbitalCount);
    // The item's text is compared with "true", so an unregistered item counts as a restricted
    // calculation and the beta sections are left out.
    const bool unrestricted = IsRegistered(kUnrestricted) && ScalarText(kUnrestricted) == "true";
    Section(&out, "uhf", unrestricted ? "true" : "false");
    Section(&out, "orbital-count", ScalarText(kOrbitalCount));
    // An unrestricted calculation has alpha and beta energies in one list: with 10 orbitals 20
    // values are asked for, against 10 for a restricted one. Occupancies and eigenvectors have
    // separate beta items instead.
    Section(&out, "scf-orbital-energy", VectorText(kOrbitalEnergy, orbitals * (unrestricted ? 2 : 1)));
    Section(&out, "alpha-orbital-occupancy", VectorText(kAlphaOccupancy, orbitals));
    Section(&out, "alpha-scf-eigenvector", RowsText(kAlphaEigenvector, orbitals, "; Orbital #%d:\n"));
    if (unrestricted) {
      Section(&out, "beta-orbital-occupancy", VectorText(kBetaOccupancy, orbitals));
      Section(&out, "beta-scf-eigenvector", RowsText(kBetaEigenvector, orbitals, "; Orbital #%d:\n"));
    }
  }
  if (s.exportDipole && HasDipole()) {
    // The components are one value of three reals, as the item answers a
    // query; the magnitude follows from them.
    const std::string components = ScalarText(kDipoleComponents);
    // The blanks in the scan format match any amount of space, so "1, 2, 2" and "1,2,2" both parse
    // and give the magnitude 3.000000. The components themselves are written as the item gave
    // them, without a round trip through double.
    double c[3] = {0, 0, 0};
    std::sscanf(components.c_str(), "%lf , %lf , %lf", &c[0], &c[1], &c[2]);
    char magnitude[64];
    std::snprintf(magnitude, sizeof magnitude, "%f", std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]));
    Section(&out, "dipole-moment", magnitude);
    Section(&out, "dipole-moment-components", components);
  }
  if (s.exportUv && HasUv()) {
    const int32_t bands = CountOf(kUvBandCount);
    Section(&out, "uv-band-count", ScalarText(kUvBandCount));
    Section(&out, "uv-energy", VectorText(kUvEnergy, bands));
    Section(&out, "uv-spin", VectorText(kUvSpin, bands));
    Section(&out, "uv-total-dipole", VectorText(kUvTotalDipole, bands));
    Section(&out, "uv-oscillator-strength", VectorText(kUvOscillatorStrength, bands));
    // These rows carry no comment lines; the passed nullptr leaves just the ",\" and line feed
    // between the bands.
    Section(&out, "uv-dipole-components", RowsText(kUvDipoleComponents, bands, nullptr));
    Section(&out, "uv-transition-dipole", RowsText(kUvTransitionDipole, bands, nullptr));
  }
  if (s.exportIr && HasIr()) {
    const int32_t modes = CountOf(kIrBandCount);
    Section(&out, "ir-band-count", ScalarText(kIrBandCount));
    Section(&out, "ir-frequency", VectorText(kIrFrequency, modes));
    Section(&out, "ir-intensity", VectorText(kIrIntensity, modes));
    Section(&out, "ir-intensity-components", RowsText(kIrIntensityComponents, modes, nullptr));
    Section(&out, "ir-normal-mode", RowsText(kIrNormalMode, modes, "; IR transition #%d:\n"));
  }
  out += std::string(kEndMarker) + "\n";
  return out;
}

// ---- Reading ----

// Closes the file on every way out.
struct OpenFile {
  std::FILE* file = nullptr;
  ~OpenFile() {
    if (file != nullptr) std::fclose(file);
  }
};

// Whether the line starts with the whole marker (letter case aside): the
// begin and end markers share their first characters, so a shorter test
// takes an end line for a begin line.
bool SameStart(const char* line, const char* marker) { return strncasecmp(line, marker, std::strlen(marker)) == 0; }

// Reads up to the line that starts as the begin marker does.
void SkipToMarkerLine(std::FILE* file, const char* path) {
  // Whatever stands ahead of the marker is passed over, so a file may open with free text.
  // Reaching the end of the file without a marker is an error, unlike a missing end marker, which
  // only gives a warning.
  char line[kMarkerLineBytes];
  while (std::fgets(line, sizeof line, file) != nullptr)
    if (SameStart(line, kBeginMarker)) return;
  RaiseError(kPropertyNoBeginMarker, kBeginMarker, path);
}

// The item name of a section line: from its first letter up to ']' or a blank.
std::string ParseSectionName(const char* line) {
  while (*line != '\0' && !std::isalpha(static_cast<unsigned char>(*line))) ++line;
  // The opening bracket is skipped along with everything else that is not a letter: "[uv-energy]"
  // gives "uv-energy". A line without a letter gives an empty name, which the caller turns into
  // item 0.
  std::string name;
  while (*line != '\0' && *line != ']' && *line != ' ' && *line != '\t' && *line != '\n' && *line != '\r' &&
         name.size() < kSectionNameBytes)
    name += *line++;
  return name;
}

// A section's value: its lines joined, comment lines skipped, a final
// backslash continuing the value on the next line.
std::string ReadPropertyValueLines(std::FILE* file, const char* path) {
  // An exported value spans many lines. "1.5, 2.5,\" followed by "3.5" comes back as "1.5,
  // 2.5,3.5": the backslash and the line end vanish and nothing is put in their place.
  std::string value;
  char line[kValueLineBytes];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    // Skipped without ending the value, so the comment between two rows of an eigenvector does not
    // break the continuation that the row before it announced.
    if (line[0] == ';') continue;
    size_t length = std::strlen(line);
    // A missing line feed means either a full buffer or the last line of a file that does not end
    // with one. The end-of-file test further down tells them apart, and such a last line is
    // treated as complete.
    const bool ended = length > 0 && line[length - 1] == '\n';
    if (ended) --length;
    // Files with CR LF line ends are accepted. The CR must go before the backslash test, as it
    // would otherwise stand last and hide the continuation.
    if (length > 0 && line[length - 1] == '\r') --length;
    // Tested before the append, so the string does not grow past 64 MiB even when a file continues
    // its lines without end.
    if (value.size() + length > kMaxPropertyValueBytes) RaiseError(kErrValueTooLong, path, static_cast<int>(kMaxPropertyValueBytes));
    if (!ended && !std::feof(file)) {
      // The read buffer is full: the rest of the line follows as more value.
      ShowWarning(kPropertyLongLine, path);
      value.append(line, length);
      continue;
    }
    if (length > 0 && line[length - 1] == '\\') {
      value.append(line, length - 1);
      continue;
    }
    // The first line without a final backslash closes the value, and an empty line does so too.
    value.append(line, length);
    break;
  }
  return value;
}

// The groups in which reading is allowed or refused. None stands for items that are not read at
// all, and IsOpen keeps it closed.
enum class Gate { None, Orbitals, Dipole, Uv, Ir, Coordinates, Inertia, Energy };

// Sorts an item into its group. The import flag matters for two items: coordinates and the second
// energy belong to a gate only in a user's import and are skipped when ReadPropertyFile is the
// caller.
Gate GateOf(int32_t item, bool import) {
  switch (item) {
    case kAlphaOccupancy:
    case kAlphaEigenvector:
    case kBetaOccupancy:
    case kBetaEigenvector:
    case kOrbitalCount:
    case kOrbitalEnergy:
    case kUnrestricted: return Gate::Orbitals;
    case kDipoleComponents: return Gate::Dipole;
    case kCoordinates: return import ? Gate::Coordinates : Gate::None;
    case kInertiaMoments: return Gate::Inertia;
    case kTotalEnergy: return Gate::Energy;
    case kSecondEnergy: return import ? Gate::Energy : Gate::None;
    default: break;
  }
  if (item >= kUvBandCount && item <= kUvTransitionDipole) return Gate::Uv;
  if (item >= kIrBandCount && item <= kIrNormalMode) return Gate::Ir;
  return Gate::None;
}

// The first four gates are the user's import switches, and they apply to ReadPropertyFile as well.
// The last three are the flags from SetPropertyImportGates.
bool IsOpen(Gate gate) {
  const PropertyFileState& s = PropertyFilesState();
  switch (gate) {
    case Gate::Orbitals: return s.importOrbitals != 0;
    case Gate::Dipole: return s.importDipole != 0;
    case Gate::Uv: return s.importUv != 0;
    case Gate::Ir: return s.importIr != 0;
    case Gate::Coordinates: return s.coordinatesGate;
    case Gate::Inertia: return s.inertiaGate;
    case Gate::Energy: return s.energyGate;
    case Gate::None: return false;
  }
  return false;
}

// The common path of import and plain reading; returns whether at least one item was assigned.
// Sections are assigned as they are met, so those before a later error have already taken effect.
bool ReadProperties(const char* path, bool import) {
  OpenFile in;
  std::string why;
  in.file = platform::OpenRegularFile(path, "r", &why);
  // errno is looked at straight after the open, before another call can change it. EINVAL gets its
  // own message with the reason text; other failures give the general open error.
  if (in.file == nullptr && errno == EINVAL) RaiseError(kErrNotRegularFile, path, why.c_str());
  if (in.file == nullptr) RaiseError(kErrOpenFile, path);
  ShowStructureStatus(kPropertyImportStatus, path);
  WaitCursor wait;
  SkipToMarkerLine(in.file, path);
  bool assigned = false;
  bool ended = false;
  char line[kValueLineBytes];
  while (std::fgets(line, sizeof line, in.file) != nullptr) {
    if (line[0] != '[') continue;  // empty lines, comments and stray text
    // The end marker opens with '[' like a section header, so it has to be recognized before the
    // line is parsed as a name.
    if (SameStart(line, kEndMarker)) {
      ended = true;
      break;
    }
    const std::string name = ParseSectionName(line);
    const int32_t item = name.empty() ? 0 : FindTableItemByName(name.c_str());
    // The value is read before it is known whether it is wanted. This moves the file past its
    // lines, so those of a skipped section are not searched for headers.
    const std::string value = ReadPropertyValueLines(in.file, path);
    // An empty name has become item 0, which falls to Gate::None and is skipped like any item
    // outside the listed groups. Sections from other sources therefore do no harm to the rest of
    // the reading.
    const Gate gate = GateOf(item, import);
    // Results of a computation this run does not have are skipped.
    if (!IsOpen(gate) || !IsRegistered(item)) continue;
    AssignItemFromText(item, value.c_str());
    if (gate == Gate::Ir) PropertyFilesState().irStale = !assigned;
    // Only an import by the user marks the energy as imported; ReadPropertyFile may assign the
    // total energy too but leaves the mark alone.
    if (gate == Gate::Energy && import) PropertyFilesState().energyImported = true;
    assigned = true;
  }
  // A file cut short still counts: what was assigned up to its end stays, and the user gets a
  // warning.
  if (!ended) ShowWarning(kPropertyNoEndMarker, path);
  ShowStructureStatus(assigned ? kPropertyImportedStatus : kPropertyNothingImportedStatus, path);
  return assigned;
}

// ---- Dialogs ----

struct SwitchBox {
  int control;
  int32_t PropertyFileState::*value;
  bool (*available)();
};

// For the import boxes: what a file holds is not known until it is read, so none of them is
// disabled.
bool Always() { return true; }

const SwitchBox kImportBoxes[] = {
    {kImportOrbitals, &PropertyFileState::importOrbitals, Always},
    {kImportDipole, &PropertyFileState::importDipole, Always},
    {kImportUv, &PropertyFileState::importUv, Always},
    {kImportIr, &PropertyFileState::importIr, Always},
};
// A box is enabled only if its results exist at that moment. A disabled box still shows its
// switch, and OK stores it unchanged.
const SwitchBox kExportBoxes[] = {
    {kExportOrbitals, &PropertyFileState::exportOrbitals, HasOrbitals},
    {kExportDipole, &PropertyFileState::exportDipole, HasDipole},
    {kExportUv, &PropertyFileState::exportUv, HasUv},
    {kExportIr, &PropertyFileState::exportIr, HasIr},
};

// The table is passed by reference to keep its length N, so the loops need no separate count. Zero
// is returned for messages it does not handle.
template <size_t N>
intptr_t OptionsProc(const SwitchBox (&boxes)[N], win::WindowHandle dialog, uint32_t message, win::WParam w) {
  switch (message) {
    case win::WM_INITDIALOG:
      for (const SwitchBox& box : boxes) {
        win::CheckDlgButton(dialog, box.control, PropertyFilesState().*box.value ? win::BST_CHECKED : win::BST_UNCHECKED);
        win::EnableDlgItem(dialog, box.control, box.available());
      }
      return 1;
    case win::WM_COMMAND: {
      const int id = static_cast<int>(win::LowWord(w));
      if (id == win::IDOK) {
        // The switches change only on OK, in one go; Cancel closes the dialog without touching
        // them.
        for (const SwitchBox& box : boxes)
          PropertyFilesState().*box.value = win::IsDlgButtonChecked(dialog, box.control) == win::BST_CHECKED ? 1 : 0;
        win::EndDialog(dialog, win::IDOK);
        return 1;
      }
      if (id == win::IDCANCEL) {
        win::EndDialog(dialog, win::IDCANCEL);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

// Both dialogs have the same layout and differ in number, caption and control ids. The ids must
// come in the order of the captions, orbitals, dipole, UV, IR, since the two arrays are matched by
// index.
void RegisterOptionsTemplate(int number, const char* caption, const int (&controls)[4]) {
  static const char* const kCaptions[4] = {"O&rbitals", "&Dipole moment", "&UV spectrum", "&IR spectrum"};
  win::DialogTemplate t;
  t.number = number;
  t.caption = caption;
  for (int i = 0; i < 4; ++i) {
    win::ControlTemplate box;
    box.id = controls[i];
    box.kind = win::ControlKind::CheckBox;
    box.caption = kCaptions[i];
    box.row = i;
    t.controls.push_back(box);
  }
  win::ControlTemplate ok;
  ok.id = win::IDOK;
  ok.kind = win::ControlKind::DefaultButton;
  ok.caption = "OK";
  ok.column = 1;
  t.controls.push_back(ok);
  // Copied from the OK button to share its column; id, kind, caption and row are then replaced.
  win::ControlTemplate cancel = ok;
  cancel.id = win::IDCANCEL;
  cancel.kind = win::ControlKind::Button;
  cancel.caption = "Cancel";
  cancel.row = 1;
  t.controls.push_back(cancel);
  win::RegisterDialogTemplate(t);
}

// The property file's name from the open or save dialog; empty on Cancel.
std::string ChoosePropertyFile(bool open) {
  win::FileDialogRequest request;
  request.save = !open;
  request.owner = GetMainWindowHandle();
  request.title = open ? "Property import" : "Property export";
  request.filters = {{"Property import/export files(*.EXT)", "*.ext"}, {"All files (*.*)", "*.*"}};
  request.initialName = "chem.ext";
  // Opening demands an existing file. Saving asks before it replaces one and demands that the
  // folder exists.
  request.flags = win::OFN_EXPLORER | win::OFN_HIDEREADONLY |
                  (open ? win::OFN_FILEMUSTEXIST : win::OFN_OVERWRITEPROMPT | win::OFN_PATHMUSTEXIST);
  if (!open) request.defaultExtension = "ext";
  win::FileDialogResult result = win::RunFileDialog(request);
  if (!result.ok) {
    // Reached on Cancel as well as on a failed dialog; the error code is passed on to tell them
    // apart. Callers take the empty name as "do nothing".
    ReportFileDialogError(result.errorCode);
    return std::string();
  }
  return result.path;
}

// These two fit the signature of a script command, which passes a number that is not used and
// takes no result, so the return values of the functions are dropped here.
void ExportPropertiesItem(int32_t, const char* path) { WritePropertyFile(path); }
void ImportPropertiesItem(int32_t, const char* path) { ImportPropertyFile(path); }

}  // namespace

// Breaks long values into lines ending with a backslash, the form ReadPropertyValueLines joins
// again. Line feeds already in the text, such as those between rows, restart the column count.
std::string WrapPropertyValue(const std::string& text) {
  std::string out;
  size_t column = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    out += c;
    column = c == '\n' ? 0 : column + 1;
    // Breaks only after a blank or comma, so a number is not split. With a comma in column 73 the
    // line ends there as ",\", the blanks after it are dropped, and "a, b" is read back as "a,b".
    if (column > kWrapColumn && (c == ' ' || c == ',')) {
      while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
      // No break at the very end, where the backslash would make the reader take the next
      // section's header as part of this value. None before a backslash either, since the row
      // separator already supplies a break there.
      if (i + 1 < text.size() && text[i + 1] != '\\') {
        out += "\\\n";
        column = 0;
      }
    }
  }
  out += '\n';
  return out;
}

int32_t WritePropertyFile(const char* path) {
  // The status line is set before the text is built, because collecting large eigenvectors is part
  // of the wait. The result is 1 whenever the function returns normally.
  ShowStructureStatus(kPropertyExportStatus, path);
  WaitCursor wait;
  std::string error;
  // The old file stays until the whole new text is on disk.
  if (!platform::WriteFileAtomically(path, PropertyText(), &error)) RaiseError(kErrWriteFile, path);
  ShowStructureStatus(kPropertyExportedStatus, path);
  return 1;
}

bool ImportPropertyFile(const char* path) { return ReadProperties(path, true); }
bool ReadPropertyFile(const char* path) { return ReadProperties(path, false); }

// Stays in force for later reads until it is called again or the state is reset, so a caller must
// set all three to what its own read needs.
void SetPropertyImportGates(bool coordinates, bool totalEnergy, bool inertia) {
  PropertyFilesState().coordinatesGate = coordinates;
  PropertyFilesState().energyGate = totalEnergy;
  PropertyFilesState().inertiaGate = inertia;
}

bool WasEnergyImported() { return PropertyFilesState().energyImported; }
bool IsIrImportStale() { return PropertyFilesState().irStale; }

void ExportPropertiesCommand() {
  // The lambda captures nothing, so it can be passed as a plain dialog procedure; its job is to
  // bind the table of export boxes. Any result but OK ends the command.
  if (win::DialogBoxParam(kExportDialog, GetMainWindowHandle(),
                          [](win::WindowHandle d, uint32_t m, win::WParam w, win::LParam) {
                            return OptionsProc(kExportBoxes, d, m, w);
                          },
                          0) != win::IDOK)
    return;
  const PropertyFileState& s = PropertyFilesState();
  // Asked before the file dialog, so the user is not made to choose a name for a file without
  // content. A switch that is on counts only together with existing results.
  if (!((s.exportOrbitals && HasOrbitals()) || (s.exportDipole && HasDipole()) || (s.exportIr && HasIr()) ||
        (s.exportUv && HasUv()))) {
    ShowStructureStatus(kPropertyNothingToExport);
    return;
  }
  const std::string path = ChoosePropertyFile(false);
  if (!path.empty()) WritePropertyFile(path.c_str());
}

void ImportPropertiesCommand() {
  if (win::DialogBoxParam(kImportDialog, GetMainWindowHandle(),
                          [](win::WindowHandle d, uint32_t m, win::WParam w, win::LParam) {
                            return OptionsProc(kImportBoxes, d, m, w);
                          },
                          0) != win::IDOK)
    return;
  // No test of the switches here: with all of them off the file is still read, and the status line
  // then reports that nothing was imported.
  const std::string path = ChoosePropertyFile(true);
  if (!path.empty()) ImportPropertyFile(path.c_str());
}

void RegisterPropertyFileVariables() {
  // The registered addresses point into the static state, so scripts, dialogs and the code above
  // see the same switches.
  PropertyFileState& s = PropertyFilesState();
  RegisterBooleanVariable(kItemImportOrbitals, &s.importOrbitals, kSwitchFlags);
  RegisterBooleanVariable(kItemExportOrbitals, &s.exportOrbitals, kSwitchFlags);
  RegisterBooleanVariable(kItemImportDipoleMoment, &s.importDipole, kSwitchFlags);
  RegisterBooleanVariable(kItemExportDipoleMoment, &s.exportDipole, kSwitchFlags);
  RegisterBooleanVariable(kItemImportUvSpectrum, &s.importUv, kSwitchFlags);
  RegisterBooleanVariable(kItemExportUvSpectrum, &s.exportUv, kSwitchFlags);
  RegisterBooleanVariable(kItemImportIrSpectrum, &s.importIr, kSwitchFlags);
  RegisterBooleanVariable(kItemExportIrSpectrum, &s.exportIr, kSwitchFlags);
  BindStringArgCommand(kItemExportProperties, ExportPropertiesItem);
  BindStringArgCommand(kItemImportProperties, ImportPropertiesItem);
  // The ids follow the caption order of RegisterOptionsTemplate. The commands open the dialogs by
  // these numbers, so this has to run before either command is used.
  RegisterOptionsTemplate(kImportDialog, "Import Properties", {kImportOrbitals, kImportDipole, kImportUv, kImportIr});
  RegisterOptionsTemplate(kExportDialog, "Export Properties", {kExportOrbitals, kExportDipole, kExportUv, kExportIr});
}

// The handlers take the menu's argument and ignore it; both entries run the same commands, dialogs
// included, whatever it is.
void InstallPropertyFileMenuHandlers() {
  RegisterMenuCommand({.id = kMenuFileImport,
                       .caption = "&Import...",
                       .place = {MenuBarMenu::File, 1, 0},
                       .handler = [](int32_t) { ImportPropertiesCommand(); }});
  RegisterMenuCommand({.id = kMenuFileExport,
                       .caption = "&Export...",
                       .place = {MenuBarMenu::File, 1, 1},
                       .handler = [](int32_t) { ExportPropertiesCommand(); }});
}

// Overwrites the state in place, which keeps the registered addresses valid. The three caller
// gates close again, and the marks left by earlier imports are cleared.
void ResetPropertyFiles() { PropertyFilesState() = PropertyFileState{}; }

}  // namespace files
