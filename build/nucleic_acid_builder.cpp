#include "build/nucleic_acid_builder.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <strings.h>
#include <vector>

#include "build/chain_building.h"
#include "build/nucleotide_chains.h"
#include "build/residue_templates.h"
#include "command/script_commands.h"
#include "command/state_variable_table.h"
#include "core/checked_files.h"
#include "core/error_frames.h"
#include "core/item_changes.h"
#include "core/object_heap.h"
#include "core/string_pool.h"
#include "lexory/ids.h"

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;
constexpr int32_t kPaletteSize = 24;

// Torsion presets in degrees: alpha, beta, gamma, delta, epsilon, zeta, chi.
constexpr double kAForm[7] = {-74.82, -179.1, 58.9, 78.42, -154.98, -67.21, -158.97};
constexpr double kBForm[7] = {-39.17, -151.44, 30.89, 156.56, 159.19, -98.97, -95.44};
constexpr double kZFirst[7] = {47, 179, -165, 99, -104, -69, 68};
constexpr double kZSecond[7] = {-137, -139, 56, 138, -94, 80, -150};

const int32_t kTorsionItems[7] = {kItemNucleicAlpha,   kItemNucleicBeta, kItemNucleicGamma, kItemNucleicDelta,
                                  kItemNucleicEpsilon, kItemNucleicZeta, kItemNucleicChi};

struct BuilderState {
  double torsions[7] = {kBForm[0] * kDeg, kBForm[1] * kDeg, kBForm[2] * kDeg, kBForm[3] * kDeg,
                        kBForm[4] * kDeg, kBForm[5] * kDeg, kBForm[6] * kDeg};
  int32_t backward = 0;
  int32_t doubleStranded = 0;
  int32_t sugarForm = 0;
  int32_t helixForm = kRadioBForm;
  bool zSecondNext = false;
  AtomNode* chainEnd = nullptr;
  std::vector<ResidueButtonEntry> palette;
  bool indexRead = false;
};

BuilderState& S() {
  static BuilderState state;
  return state;
}

void SetTorsions(const double* degrees) {
  for (int32_t i = 0; i < 7; ++i) SetNucleicTorsion(i, degrees[i] * kDeg);
}

// The next of the two Z sets in turn.
void TakeNextZSet() {
  SetTorsions(S().zSecondNext ? kZSecond : kZFirst);
  S().zSecondNext = !S().zSecondNext;
}

void ReadPalette() {
  if (S().indexRead) return;
  std::FILE* file = OpenStreamChecked(ResidueTemplateFilePath(0).c_str(), "r");
  S().palette = ReadResidueTemplateIndex(file, kPaletteSize, 'N');
  std::fclose(file);
  S().indexRead = true;
}

}  // namespace

void SetNucleicTorsion(int32_t index, double radians) {
  if (index < 0 || index > 6 || S().torsions[index] == radians) return;
  S().torsions[index] = radians;
  AnnounceItemChange(kTorsionItems[index]);
}

void SetNucleicSugarForm(int32_t form) {
  if (S().sugarForm == form) return;
  S().sugarForm = form;
  AnnounceItemChange(kItemNucleicSugarForm);
}

void SelectNucleicForm(int32_t radio) {
  switch (radio) {
    case kRadioAForm:
      SetTorsions(kAForm);
      SetNucleicSugarForm(1);
      break;
    case kRadioBForm:
      SetTorsions(kBForm);
      SetNucleicSugarForm(0);
      break;
    case kRadioZForm:
      SetTorsions(kZFirst);
      break;
    default: break;
  }
  S().helixForm = radio;
}

ResidueNode* AddNucleotideResidue(const char* name) {
  std::string upper = name != nullptr ? std::string(name).substr(0, 10) : "";
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ReadPalette();
  BuilderState& s = S();
  const ResidueButtonEntry* entry = nullptr;
  for (const ResidueButtonEntry& e : s.palette)
    if (entry == nullptr && strcasecmp(GetPooledString(e.name), upper.c_str()) == 0) entry = &e;
  if (entry == nullptr) RaiseError(kErrNotNucleotideTemplate, upper.c_str());
  const bool z = s.helixForm == kRadioZForm;
  if (z) TakeNextZSet();
  uint32_t flags = 0;
  if (s.backward != 0) flags |= kGrowBackwards;
  if (s.doubleStranded != 0) flags |= kGrowDoubleStrand;
  if (z) flags |= kGrowZForm;
  double torsions[7];
  for (int i = 0; i < 7; ++i) torsions[i] = s.torsions[i];
  return AddResidueFromTemplate(entry->name, &s.chainEnd, s.sugarForm, flags, kResidueNucleotide, torsions,
                                &s.palette, kClassHelix, false);
}

void ClearNucleicChainEnd() { S().chainEnd = nullptr; }

const double* NucleicTorsions() { return S().torsions; }
int32_t NucleicSugarForm() { return S().sugarForm; }
int32_t NucleicHelixForm() { return S().helixForm; }

void SetNucleicDoubleStranded(bool on) {
  if ((S().doubleStranded != 0) == on) return;
  S().doubleStranded = on ? 1 : 0;
  AnnounceItemChange(kItemNucleicDoubleStranded);
}

void SetNucleicBackward(bool on) {
  if ((S().backward != 0) == on) return;
  S().backward = on ? 1 : 0;
  AnnounceItemChange(kItemNucleicBackward);
}

void RegisterNucleicAcidVariables() {
  BuilderState& s = S();
  for (int i = 0; i < 7; ++i) RegisterDoubleAngleVariable(kTorsionItems[i], &s.torsions[i], -360, 360, 0xE00, 0);
  RegisterBooleanVariable(kItemNucleicBackward, &s.backward, 0xE00);
  RegisterBooleanVariable(kItemNucleicDoubleStranded, &s.doubleStranded, 0xE00);
  RegisterEnumVariable(kItemNucleicSugarForm, &s.sugarForm, 0, 0xE00, nullptr, kSugarFormList);
  RegisterHeapPointer(&s.chainEnd);
  BindArglessCommand(kItemNucleicAForm, [](int32_t) { SelectNucleicForm(kRadioAForm); });
  BindArglessCommand(kItemNucleicBForm, [](int32_t) { SelectNucleicForm(kRadioBForm); });
  BindArglessCommand(kItemNucleicZForm, [](int32_t) { SelectNucleicForm(kRadioZForm); });
  BindStringArgCommand(kItemAddNucleicAcid, [](int32_t, const char* name) { AddNucleotideResidue(name); });
}

void ResetNucleicAcidBuilder() { S() = BuilderState{}; }
