/*
 * Adds amino acid residues with chosen backbone angles to a chain, from a modeless dialog or from
 * commands. Both routes share one static state: the angles in radians, the isomer, the
 * conformation, the chain end and the palette read from the template index. A dialog button copies
 * the fields into that state, while a command classifies the angles already stored. Both end in
 * AddWithAngles, which takes the residue class from the conformation, so that must be set first.
 * The palette must be read before a name or button can be looked up in it.
 */
#include "building/amino_acid_builder.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "building/chain_building.h"
#include "building/residue_templates.h"
#include "command/change_delivery.h"
#include "command/script_commands.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "core/checked_files.h"
#include "core/item_changes.h"
#include "core/error_frames.h"
#include "core/object_heap.h"
#include "core/string_pool.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/template_controls.h"
#include "platform/win/window_system.h"

namespace building {

namespace win = platform::win;

namespace {

constexpr double kAminoDeg = 3.14159265358979323846 / 180.0;
// Both the number of buttons in the dialog template and the limit passed to the index reader; the
// button ids run without a gap from kAminoFirstButton.
constexpr int32_t kPaletteSize = 36;

struct Preset {
  int32_t radio;
  double phi, psi;
  int32_t cls;
};

// The conformations (degrees) and the class each gives its residues. A pi
// helix has psi -70 degrees; the class is the same from the dialog and the
// command (a beta turn is a turn).
const Preset kPresets[] = {
    {kRadioAlphaHelix, -58, -47, kClassHelix},   {kRadioBetaSheet, 180, 180, kClassSheet},
    {kRadioBetaTurn, -60, -30, kClassTurn},      {kRadioBetaTurnSecond, -90, 0, kClassTurn},
    {kRadioParallelBeta, -119, 113, kClassSheet}, {kRadioAntiparallelBeta, -139, 135, kClassSheet},
    {kRadioLeftAlpha, 58, 47, kClassHelix},      {kRadio310Helix, -49, -26, kClassHelix},
    {kRadioPiHelix, -57, -70, kClassHelix},
};

// phi, psi and omega drive the next residue, while other keeps the angles to show when the user
// returns to "Other". The first three must stay in this order, because AminoAcidTorsions hands out
// the address of phi alone.
struct AminoAcidBuilderData {
  double phi = 180 * kAminoDeg;
  double psi = 180 * kAminoDeg;
  double omega = 180 * kAminoDeg;
  int32_t isomer = 0;
  int32_t conformation = kRadioOther;
  double other[3] = {180 * kAminoDeg, 180 * kAminoDeg, 180 * kAminoDeg};
  AtomNode* chainEnd = nullptr;
  std::vector<ResidueButtonEntry> palette;
  bool indexRead = false;
};

AminoAcidBuilderData& AminoAcidBuilderState() {
  static AminoAcidBuilderData state;
  return state;
}

const Preset* FindPreset(int32_t radio) {
  for (const Preset& p : kPresets)
    if (p.radio == radio) return &p;
  return nullptr;
}

// kRadioOther has no preset, so it falls through to kClassOther.
int32_t ClassOf(int32_t radio) {
  const Preset* p = FindPreset(radio);
  return p != nullptr ? p->cls : kClassOther;
}

void ReadPalette() {
  if (AminoAcidBuilderState().indexRead) return;
  std::FILE* file = OpenStreamChecked(ResidueTemplateFilePath(0).c_str(), "r");
  AminoAcidBuilderState().palette = ReadResidueTemplateIndex(file, kPaletteSize, 'A');
  std::fclose(file);
  // Set last, so a read that throws is tried again at the next call. After a success, later calls
  // return at once until ResetAminoAcidBuilder clears the flag.
  AminoAcidBuilderState().indexRead = true;
}

void AddAminoAcidItem(int32_t, const char* text) { AddAminoAcidResidue(text); }

// Adds a residue of the palette with the angles given; a beta turn adds its
// second residue with phi -90 and psi 0. The builder's angles are left as
// given, so that a later add-amino-acid takes them too.
ResidueNode* AddWithAngles(uint32_t name, const double angles[3]) {
  AminoAcidBuilderData& s = AminoAcidBuilderState();
  ResidueNode* added = AddResidueFromTemplate(name, &s.chainEnd, s.isomer, 0, kTemplateAminoAcid, angles, &s.palette,
                                              ClassOf(s.conformation), false);
  // The preset for -90 and 0 has its own radio value, so those angles given directly add one
  // residue of the turn class, not two. The second residue keeps the caller's omega, and the
  // caller gets the first one back.
  if (added != nullptr && s.conformation == kRadioBetaTurn) {
    const double second[3] = {-90 * kAminoDeg, 0, angles[2]};
    AddResidueFromTemplate(name, &s.chainEnd, s.isomer, 0, kTemplateAminoAcid, second, &s.palette, kClassTurn, false);
  }
  return added;
}

// ---- Dialog 99 ----

constexpr int32_t kDialogRadios[] = {kRadioAlphaHelix, kRadioBetaSheet,   kRadioBetaTurn,
                                     kRadioParallelBeta, kRadioAntiparallelBeta, kRadioLeftAlpha,
                                     kRadio310Helix,   kRadioPiHelix,     kRadioOther};
// A text from Degrees such as -1.234567e-05 just fits.
constexpr int kFieldLength = 13;

std::string Degrees(double radians) {
  char text[32];
  // Seven significant digits hide the rounding of the trip through radians, so -58 degrees shows
  // as -58 without a tail of digits.
  std::snprintf(text, sizeof text, "%.7g", radians / kAminoDeg);
  return text;
}

// ALA becomes Ala. The casts are needed because toupper and tolower are undefined for negative
// char values.
std::string ButtonCaption(uint32_t name) {
  std::string text = GetPooledString(name);
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char>(i == 0 ? std::toupper(static_cast<unsigned char>(text[i]))
                                       : std::tolower(static_cast<unsigned char>(text[i])));
  return text;
}

// Checks a conformation and shows its angles; phi and psi can be typed only
// for "Other".
void ShowConformation(win::WindowHandle dialog, int32_t radio) {
  AminoAcidBuilderData& s = AminoAcidBuilderState();
  // Stores the choice but not the angles: phi and psi of the builder change when a residue button
  // is pressed.
  s.conformation = radio;
  double phi = s.other[0], psi = s.other[1];
  if (const Preset* p = FindPreset(radio)) {
    phi = p->phi * kAminoDeg;
    psi = p->psi * kAminoDeg;
    // Choosing a preset puts omega back to 180, but its field stays enabled, so another omega can
    // be typed without leaving the preset or its class.
    win::SetDlgItemText(dialog, kAminoOmegaField, "180");
    s.other[2] = 180 * kAminoDeg;
  }
  win::CheckRadioButton(dialog, kRadioAlphaHelix, kRadioOther, radio);
  win::SetDlgItemText(dialog, kAminoPhiField, Degrees(phi));
  win::SetDlgItemText(dialog, kAminoPsiField, Degrees(psi));
  const bool other = radio == kRadioOther;
  for (int id : {kAminoPhiField, kAminoPsiField, kAminoPhiLabel, kAminoPsiLabel}) win::EnableDlgItem(dialog, id, other);
}

void InitAminoAcidsDialog(win::WindowHandle dialog) {
  AminoAcidBuilderData& s = AminoAcidBuilderState();
  PlaceWindow(dialog, false, true, kAminoAcidsDialog);
  // Comes first because the palette decides which of the hidden buttons get a caption and appear.
  ReadPalette();
  for (int32_t i = 0; i < kPaletteSize; ++i) {
    const bool used = i < static_cast<int32_t>(s.palette.size());
    if (used) win::SetDlgItemText(dialog, kAminoFirstButton + i, ButtonCaption(s.palette[static_cast<size_t>(i)].name));
    win::ShowDlgItem(dialog, kAminoFirstButton + i, used);
  }
  const int32_t radio = ClassifyAminoAcidAngles(s.phi, s.psi, s.omega);
  // other and the omega field are filled before ShowConformation, which takes phi and psi from
  // other and does not write omega when the choice is "Other".
  s.other[0] = s.phi;
  s.other[1] = s.psi;
  s.other[2] = s.omega;
  win::SetDlgItemText(dialog, kAminoOmegaField, Degrees(s.omega));
  ShowConformation(dialog, radio);
  // Isomer 0 is L and 1 is D, so the id of D must directly follow that of L.
  win::CheckRadioButton(dialog, kAminoIsomerL, kAminoIsomerD, kAminoIsomerL + s.isomer);
  for (int id : {kAminoPhiField, kAminoPsiField, kAminoOmegaField}) LimitDialogItemText(dialog, id, kFieldLength);
}

// A residue button: the angles and isomer of the dialog become the builder's
// (announced when they changed), then the residue is added.
void PressResidueButton(win::WindowHandle dialog, size_t index) {
  AminoAcidBuilderData& s = AminoAcidBuilderState();
  double angles[3];
  const int fields[3] = {kAminoPhiField, kAminoPsiField, kAminoOmegaField};
  // All three fields are read before anything is stored, so one bad entry leaves the builder as it
  // was.
  for (int i = 0; i < 3; ++i)
    if (!GetDialogItemAngle(dialog, &angles[i], fields[i], -360, 360, true)) return;
  double* stored[3] = {&s.phi, &s.psi, &s.omega};
  const int32_t items[3] = {kItemAminoPhi, kItemAminoPsi, kItemAminoOmega};
  for (int i = 0; i < 3; ++i) {
    if (*stored[i] == angles[i]) continue;
    *stored[i] = angles[i];
    AnnounceItemChange(items[i]);
  }
  const int32_t isomer = win::IsDlgButtonChecked(dialog, kAminoIsomerD) == win::BST_CHECKED ? 1 : 0;
  if (isomer != s.isomer) {
    s.isomer = isomer;
    AnnounceItemChange(kItemAminoIsomer);
  }
  // Kept for a return to "Other": after a press with -70 and -40, choosing the alpha helix shows
  // -58 and -47, and choosing "Other" again brings back -70 and -40. Values typed without a press
  // are not kept.
  if (s.conformation == kRadioOther)
    for (int i = 0; i < 3; ++i) s.other[i] = angles[i];
  // A numbered error ends here instead of leaving through the window procedure, and the frame is
  // popped on that path too. The angles and isomer stored above stay changed even if no residue
  // was added.
  ErrorFrame frame;
  try {
    AddWithAngles(s.palette[index].name, angles);
  } catch (const NumberedError&) {
  }
  PopErrorFrame(1);
}

intptr_t AminoAcidsDlgProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  switch (message) {
    case win::WM_INITDIALOG: InitAminoAcidsDialog(dialog); return 1;
    case win::WM_COMMAND: {
      const int id = static_cast<int>(w & 0xFFFF);
      for (int32_t radio : kDialogRadios)
        if (id == radio) {
          ShowConformation(dialog, radio);
          return 1;
        }
      if (id == kAminoIsomerL || id == kAminoIsomerD) {
        win::CheckRadioButton(dialog, kAminoIsomerL, kAminoIsomerD, id);
        return 1;
      }
      // Turns the control id into a palette index. The test uses the palette's size, not
      // kPaletteSize, so the id of an unused button cannot index past the vector.
      const int index = id - kAminoFirstButton;
      if (index >= 0 && index < static_cast<int>(AminoAcidBuilderState().palette.size())) {
        PressResidueButton(dialog, static_cast<size_t>(index));
        return 1;
      }
      if (id == win::IDCANCEL) {
        // PlaceWindow needs a live window, so it goes before DestroyWindow. WM_DESTROY then makes
        // the modeless dialog forgotten, whichever way it was closed.
        PlaceWindow(dialog, false, false, kAminoAcidsDialog);
        win::DestroyWindow(dialog);
        return 1;
      }
      return 0;
    }
    case win::WM_CLOSE:
      PlaceWindow(dialog, false, false, kAminoAcidsDialog);
      win::DestroyWindow(dialog);
      return 1;
    case win::WM_DESTROY: ForgetModelessDialog(kAminoAcidsDialog); return 0;
    // A low word of zero means the window is losing activation.
    case win::WM_ACTIVATE: SetActiveDialogWindow((w & 0xFFFF) != 0 ? dialog : 0); return 0;
    default: return 0;
  }
}

}  // namespace

void RegisterAminoAcidsDialog() {
  win::DialogTemplate t;
  t.number = kAminoAcidsDialog;
  t.caption = "Amino Acids";
  // Six residue buttons per column, the choices to their right.
  for (int i = 0; i < kPaletteSize; ++i) {
    // The last two arguments are row and column: button 8 lands in row 2, column 1.
    win::ControlTemplate b = win::TemplateControl(kAminoFirstButton + i, win::ControlKind::Button, "", i % 6, i / 6);
    b.hidden = true;
    t.controls.push_back(b);
  }
  const char* captions[] = {"&Alpha helix", "&Beta sheet", "Beta &Turn", "&Parallel beta", "&Antiparallel beta",
                            "&Left-hand alpha", "310 helix", "Pi helix", "&Other"};
  // captions and kDialogRadios are matched by position, so a new conformation needs an entry at
  // the same place in both, and a higher count here.
  for (int i = 0; i < 9; ++i) {
    win::ControlTemplate r = win::TemplateControl(kDialogRadios[i], win::ControlKind::RadioButton, captions[i], i, 6);
    r.groupStart = i == 0;
    t.controls.push_back(r);
  }
  t.controls.push_back(win::TemplateControl(kAminoPhiLabel, win::ControlKind::StaticText, "P&hi:", 0, 7));
  t.controls.push_back(win::TemplateControl(kAminoPhiField, win::ControlKind::Edit, "", 0, 8));
  t.controls.push_back(win::TemplateControl(kAminoPsiLabel, win::ControlKind::StaticText, "P&si:", 1, 7));
  t.controls.push_back(win::TemplateControl(kAminoPsiField, win::ControlKind::Edit, "", 1, 8));
  t.controls.push_back(win::TemplateControl(0, win::ControlKind::StaticText, "O&mega:", 2, 7));
  t.controls.push_back(win::TemplateControl(kAminoOmegaField, win::ControlKind::Edit, "", 2, 8));
  win::ControlTemplate l = win::TemplateControl(kAminoIsomerL, win::ControlKind::RadioButton, "&L", 4, 7);
  // Begins a second group, so L and D are chosen independently of the conformations.
  l.groupStart = true;
  t.controls.push_back(l);
  t.controls.push_back(win::TemplateControl(kAminoIsomerD, win::ControlKind::RadioButton, "&D", 4, 8));
  win::RegisterDialogTemplate(t);
}

void OpenAminoAcidsDialog() {
  if (GetModelessDialogWindow(kAminoAcidsDialog) != 0) RaiseError(kErrAminoAcidsOpen);
  // Opened and closed just to test the file, so a failure shows before the dialog exists and not
  // while it is being set up.
  std::fclose(OpenStreamChecked(ResidueTemplateFilePath(0).c_str(), "r"));
  CreateModelessDialog(kAminoAcidsDialog, AminoAcidsDlgProc, 0);
}

int32_t ClassifyAminoAcidAngles(double phi, double psi, double omega) {
  // The tolerance is in radians, about 0.006 degrees: 179.995 passes and 179.99 does not. Omega is
  // tested at both signs because 180 and -180 are the same angle.
  if (std::fabs(omega - 180 * kAminoDeg) < 1e-4 || std::fabs(omega + 180 * kAminoDeg) < 1e-4) {
    auto near = [](double a, double b) {
      // Compares around the circle: 302 against -58 differs by 360, which leaves a remainder of 0
      // and matches the alpha helix.
      const double d = std::remainder(a - b, 360 * kAminoDeg);
      return std::fabs(d) < 1e-4;
    };
    for (const Preset& p : kPresets)
      if (near(phi, p.phi * kAminoDeg) && near(psi, p.psi * kAminoDeg)) return p.radio;
  }
  return kRadioOther;
}

// The open dialog shows the preset; the fields are read at the next press.
void PressConformation(int32_t radio) {
  // Stored directly so that the choice also holds with the dialog closed; when it is open, the
  // click arrives at ShowConformation as a WM_COMMAND.
  AminoAcidBuilderState().conformation = radio;
  if (win::WindowHandle dialog = GetModelessDialogWindow(kAminoAcidsDialog)) win::ClickDialogItem(dialog, radio);
}

// Sets phi and psi but not omega. AddAminoAcidResidue classifies all three again, so the residue
// gets the helix class if omega is 180 or -180.
void SelectAlphaHelixConformation() {
  AminoAcidBuilderState().phi = -58 * kAminoDeg;
  AminoAcidBuilderState().psi = -47 * kAminoDeg;
  PressConformation(kRadioAlphaHelix);
}

void SelectBetaSheetConformation() {
  AminoAcidBuilderState().phi = 180 * kAminoDeg;
  AminoAcidBuilderState().psi = 180 * kAminoDeg;
  PressConformation(kRadioBetaSheet);
}

ResidueNode* AddAminoAcidResidue(const char* name) {
  // A null name becomes empty and a long one is cut to ten characters. Upper case lets "ala" find
  // ALA, since the palette is compared by string pool id and not by text.
  std::string upper = name != nullptr ? std::string(name).substr(0, 10) : "";
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const uint32_t id = InternString(upper.c_str());
  ReadPalette();
  bool found = false;
  for (const ResidueButtonEntry& e : AminoAcidBuilderState().palette)
    if (e.name == id) found = true;
  // Raised before the conformation is touched, so an unknown name leaves the chosen conformation
  // as it was.
  if (!found) RaiseError(kErrNotAminoAcidTemplate, upper.c_str());
  AminoAcidBuilderData& s = AminoAcidBuilderState();
  // The angles can be set through variables without any preset being chosen, so the conformation
  // is worked out from them here. Stored values of -60, -30 and 180 therefore count as a beta turn
  // and add two residues.
  s.conformation = ClassifyAminoAcidAngles(s.phi, s.psi, s.omega);
  if (s.conformation == kRadioOther) {
    s.other[0] = s.phi;
    s.other[1] = s.psi;
    s.other[2] = s.omega;
  }
  const double torsions[3] = {s.phi, s.psi, s.omega};
  return AddWithAngles(id, torsions);
}

void ClearAminoChainEnd() { AminoAcidBuilderState().chainEnd = nullptr; }

double* AminoAcidTorsions() { return &AminoAcidBuilderState().phi; }
int32_t* AminoAcidIsomer() { return &AminoAcidBuilderState().isomer; }

void RegisterAminoAcidVariables() {
  // The table receives pointers into the static state, so these fields must keep their addresses
  // for as long as the variables are registered.
  AminoAcidBuilderData& s = AminoAcidBuilderState();
  RegisterEnumVariable(kItemAminoIsomer, &s.isomer, 0, 0xE00, nullptr, kIsomerList);
  RegisterDoubleAngleVariable(kItemAminoPhi, &s.phi, -360, 360, 0xE00, 0);
  RegisterDoubleAngleVariable(kItemAminoPsi, &s.psi, -360, 360, 0xE00, 0);
  RegisterDoubleAngleVariable(kItemAminoOmega, &s.omega, -360, 360, 0xE00, 0);
  RegisterHeapPointer(&s.chainEnd);
  RegisterAminoAcidsDialog();
  BindArglessCommand(kItemAminoAlphaHelix, [](int32_t) { SelectAlphaHelixConformation(); });
  BindArglessCommand(kItemAminoBetaSheet, [](int32_t) { SelectBetaSheetConformation(); });
  BindStringArgCommand(kItemAddAminoAcid, AddAminoAcidItem);
}

// Assigns over the existing object, so registered pointers stay valid. It also empties the
// palette, which the next ReadPalette fills again.
void ResetAminoAcidBuilder() { AminoAcidBuilderState() = AminoAcidBuilderData{}; }

}  // namespace building
