#include "build/amino_acid_builder.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "build/chain_building.h"
#include "build/residue_templates.h"
#include "command/change_delivery.h"
#include "command/script_commands.h"
#include "command/state_variable_table.h"
#include "core/checked_files.h"
#include "core/error_frames.h"
#include "core/object_heap.h"
#include "core/string_pool.h"
#include "lexory/ids.h"

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;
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

struct BuilderState {
  double phi = 180 * kDeg;
  double psi = 180 * kDeg;
  double omega = 180 * kDeg;
  int32_t isomer = 0;
  int32_t conformation = kRadioOther;
  double other[3] = {180 * kDeg, 180 * kDeg, 180 * kDeg};
  AtomNode* chainEnd = nullptr;
  std::vector<ResidueButtonEntry> palette;
  bool indexRead = false;
};

BuilderState& S() {
  static BuilderState state;
  return state;
}

const Preset* FindPreset(int32_t radio) {
  for (const Preset& p : kPresets)
    if (p.radio == radio) return &p;
  return nullptr;
}

int32_t ClassOf(int32_t radio) {
  const Preset* p = FindPreset(radio);
  return p != nullptr ? p->cls : kClassOther;
}

void ReadPalette() {
  if (S().indexRead) return;
  std::FILE* file = OpenStreamChecked(ResidueTemplateFilePath(0).c_str(), "r");
  S().palette = ReadResidueTemplateIndex(file, kPaletteSize, 'A');
  std::fclose(file);
  S().indexRead = true;
}

void AddAminoAcidItem(int32_t, const char* text) { AddAminoAcidResidue(text); }

}  // namespace

int32_t ClassifyAminoAcidAngles(double phi, double psi, double omega) {
  if (std::fabs(omega - 180 * kDeg) < 1e-4 || std::fabs(omega + 180 * kDeg) < 1e-4) {
    auto near = [](double a, double b) {
      const double d = std::remainder(a - b, 360 * kDeg);
      return std::fabs(d) < 1e-4;
    };
    for (const Preset& p : kPresets)
      if (near(phi, p.phi * kDeg) && near(psi, p.psi * kDeg)) return p.radio;
  }
  return kRadioOther;
}

void SelectAlphaHelixConformation() {
  S().phi = -58 * kDeg;
  S().psi = -47 * kDeg;
  S().conformation = kRadioAlphaHelix;
}

void SelectBetaSheetConformation() {
  S().phi = 180 * kDeg;
  S().psi = 180 * kDeg;
  S().conformation = kRadioBetaSheet;
}

ResidueNode* AddAminoAcidResidue(const char* name) {
  std::string upper = name != nullptr ? std::string(name).substr(0, 10) : "";
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const uint32_t id = InternString(upper.c_str());
  ReadPalette();
  bool found = false;
  for (const ResidueButtonEntry& e : S().palette)
    if (e.name == id) found = true;
  if (!found) RaiseError(kErrNotAminoAcidTemplate, upper.c_str());
  BuilderState& s = S();
  s.conformation = ClassifyAminoAcidAngles(s.phi, s.psi, s.omega);
  if (s.conformation == kRadioOther) {
    s.other[0] = s.phi;
    s.other[1] = s.psi;
    s.other[2] = s.omega;
  }
  const double torsions[3] = {s.phi, s.psi, s.omega};
  ResidueNode* added = AddResidueFromTemplate(id, &s.chainEnd, s.isomer, 0, kTemplateAminoAcid, torsions,
                                              &s.palette, ClassOf(s.conformation), false);
  // A beta turn is two residues: the second with phi -90, psi 0.
  if (added != nullptr && s.conformation == kRadioBetaTurn) {
    const double second[3] = {-90 * kDeg, 0, s.omega};
    AddResidueFromTemplate(id, &s.chainEnd, s.isomer, 0, kTemplateAminoAcid, second, &s.palette, kClassTurn, false);
  }
  return added;
}

void ClearAminoChainEnd() { S().chainEnd = nullptr; }

double* AminoAcidTorsions() { return &S().phi; }
int32_t* AminoAcidIsomer() { return &S().isomer; }

void RegisterAminoAcidVariables() {
  BuilderState& s = S();
  RegisterEnumVariable(kItemAminoIsomer, &s.isomer, 0, 0xE00, nullptr, kIsomerList);
  RegisterDoubleAngleVariable(kItemAminoPhi, &s.phi, -360, 360, 0xE00, 0);
  RegisterDoubleAngleVariable(kItemAminoPsi, &s.psi, -360, 360, 0xE00, 0);
  RegisterDoubleAngleVariable(kItemAminoOmega, &s.omega, -360, 360, 0xE00, 0);
  RegisterHeapPointer(&s.chainEnd);
  BindArglessCommand(kItemAminoAlphaHelix, [](int32_t) { SelectAlphaHelixConformation(); });
  BindArglessCommand(kItemAminoBetaSheet, [](int32_t) { SelectBetaSheetConformation(); });
  BindStringArgCommand(kItemAddAminoAcid, AddAminoAcidItem);
}

void ResetAminoAcidBuilder() { S() = BuilderState{}; }
