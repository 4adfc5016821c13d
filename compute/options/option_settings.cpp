// The computation options in the user's settings: the keys "Compute" and
// "AbInitio" of the registry. The readers store straight into the records
// (no change handler runs, no range applies: a value is kept as it was
// saved); a missing value or a word not in its list keeps the current one.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command/item_values.h"
#include "command/registry_settings.h"
#include "command/settings_record.h"
#include "command/state_variable_table.h"
#include "compute/options/option_state.h"
#include "core/settings_codecs.h"
#include "core/string_library.h"
#include "lexory/ids.h"
#include "platform/registry/registry.h"

namespace compute {

namespace {

enum class Form { Real, Integer, Long, Choice, Boolean };

struct Row {
  const char* name;
  Form form;
  int32_t* word;
  double* real;
  int32_t list;
};

Row R(const char* name, double* real) { return Row{name, Form::Real, nullptr, real, 0}; }
Row I(const char* name, int32_t* word) { return Row{name, Form::Integer, word, nullptr, 0}; }
Row L(const char* name, int32_t* word) { return Row{name, Form::Long, word, nullptr, 0}; }
Row C(const char* name, int32_t* word, int32_t list) { return Row{name, Form::Choice, word, nullptr, list}; }
Row B(const char* name, int32_t* word) { return Row{name, Form::Boolean, word, nullptr, 0}; }

// The overlap weights of the methods whose catalogue rows have their own,
// under the rows' setting names: every pi-pi weight, then every sigma-sigma.
std::vector<Row> OverlapWeightRows() {
  const std::vector<const protocol::catalogue::MethodRow*> rows = RowsWithOverlapWeights();
  std::vector<Row> out;
  for (const auto* row : rows)
    out.push_back(R(row->options.overlapWeights->piSetting, &Options().overlapWeights[size_t(row->variant)].pi));
  for (const auto* row : rows)
    out.push_back(
        R(row->options.overlapWeights->sigmaSetting, &Options().overlapWeights[size_t(row->variant)].sigma));
  return out;
}

// The quantum values of "Compute", in the order they are written.
std::vector<Row> QuantumRows() {
  auto& q = Options().quantum;
  std::vector<Row> rows = {
      R("SCFConvergence", &q.scfConvergence),
      I("SCFIteration", &q.scfIterations),
      C("Qpt", &q.graphKind, kGraphKindList),
      C("ExchangeFunctional", &q.exchangeFunctional, kExchangeFunctionalList),
      C("CorrelationFunctional", &q.correlationFunctional, kCorrelationFunctionalList),
      C("StateToOptimize", &q.stateToOptimize, kStateToOptimizeList),
      C("Orbital", &q.graphOrbitalKind, kGraphOrbitalList),
      I("HorizontalGrid", &q.horizontalGrid),
      I("VerticalGrid", &q.verticalGrid),
      I("GraphContours", &q.contourCount),
      B("UHF", &q.uhf),
      B("ExcitedState", &q.excitedState),
      B("ExtrapolateConvergence", &q.extrapolateConvergence),
      B("AccelerateConvergence", &q.accelerateConvergence),
      R("HuckelConstant", &q.huckelConstant),
      R("HuckelScalingFactor", &q.huckelScalingFactor),
      B("Weight", &q.huckelWeighted),
      B("DOrbitalsSecondRow", &q.dOrbitalsSecondRow),
      B("BetaOrbitals", &q.betaOrbitals),
      C("ConfigurationInteraction", &q.ciKind, kConfigurationInteractionList),
      L("QuantumLevelShift", &q.levelShift),
      C("CICriterion", &q.ciCriterion, kCiCriterionList),
      L("CIOccupied", &q.ciOccupied),
      L("CIUnoccupied", &q.ciUnoccupied),
      L("CIStateToOptimize", &q.ciStateToOptimize),
      R("CIExcitationEnergy", &q.ciExcitationEnergy),
      L("QuantumMultiplicity", &q.multiplicity),
      L("ZandorVersion", &q.zandorVersion),
      B("UseAuxilliaryBasis", &q.useAuxiliaryBasis),
      L("AuxilliaryBasis", &q.auxiliaryBasis),
      B("UseSmallDensityCutoff", &q.useSmallDensityCutoff),
      B("UseMullikanApproximationToDensity", &q.useMullikenDensity),
      B("ReadHCTHCoefficients", &q.readHcthCoefficients),
      R("SmallDensityCutoff", &q.smallDensityCutoff),
      B("UseElectricField", &q.useElectricField),
      B("UseMagneticField", &q.useMagneticField),
      L("ElectricFieldDirection", &q.fieldDirection),
      R("ElectricFieldStrength", &q.fieldStrength),
      L("MagneticFieldDirection", &q.magneticFieldDirection),
      R("MagneticFieldStrength", &q.magneticFieldStrength),
  };
  for (const Row& row : OverlapWeightRows()) rows.push_back(row);
  return rows;
}


// The optimiser and dynamics values of "Compute". "MechanicsComponentFlags"
// is read only: the shell writes it as -1 (every component) after the
// values of this key, so that every start includes all components.
std::vector<Row> DynamicsRows() {
  auto& r = Options().run;
  return {
      C("Optimizer", &r.optimizer, kOptimizerList),
      R("RMSGradientCriterion", &r.rmsGradient),
      R("HeatTime", &r.heatTime),
      R("RunTime", &r.runTime),
      R("CoolTime", &r.coolTime),
      R("TimeStep", &r.timeStep),
      R("StartingTemperature", &r.startingTemperature),
      R("SimulationTemperature", &r.simulationTemperature),
      R("FinalTemperature", &r.finalTemperature),
      R("TemperatureStep", &r.temperatureStep),
      B("ConstantTemperature", &r.constantTemperature),
      R("TemperatureRelaxationTime", &r.bathRelaxationTime),
      B("Restart", &r.restart),
  };
}

std::vector<Row> AbInitioRows() {
  auto& a = Options().abInitio;
  return {
      B("CalculateGradient", &a.calculateGradient),
      B("DirectSCF", &a.directScf),
      R("2ElectronCutoff", &a.twoElectronCutoff),
      R("GaussSCFConvergence", &a.scfConvergence),
      L("2ElectronBufferSize", &a.twoElectronBufferSize),
      B("FiveDOrbitals", &a.fiveDOrbitals),
      C("MOInitialGuess", &a.initialGuess, kInitialGuessList),
      C("IntegralFormat", &a.integralFormat, kIntegralFormatList),
      B("MP2CorrelationEnergy", &a.mp2),
      B("MP2FrozenCore", &a.mp2FrozenCore),
  };
}

void ReadRows(const platform::RegistryKey& key, const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    switch (row.form) {
      case Form::Real: ReadRegistryDouble(key, row.name, row.real, 1.0); break;
      case Form::Integer: ReadRegistryInt(key, row.name, row.word); break;
      case Form::Long: ReadRegistryLong(key, row.name, row.word); break;
      case Form::Choice: ReadRegistryChoice(key, row.name, row.word, row.list, 0); break;
      case Form::Boolean: ReadRegistryBool(key, row.name, row.word); break;
    }
  }
}

void WriteRows(platform::RegistryKey& key, const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    switch (row.form) {
      case Form::Real: WriteRegistryDouble(key, *row.real, row.name); break;
      case Form::Integer: WriteRegistryInt(key, *row.word, row.name); break;
      case Form::Long: WriteRegistryLong(key, *row.word, row.name); break;
      case Form::Choice: WriteRegistryChoice(key, *row.word, row.list, 0, row.name); break;
      case Form::Boolean: WriteRegistryBool(key, *row.word, row.name); break;
    }
  }
}

// The same rows in a section of the INI file.
void ReadIniRows(const std::string& iniPath, const std::string& section, const std::vector<Row>& rows) {
  const char* s = section.c_str();
  const char* file = iniPath.c_str();
  for (const Row& row : rows) {
    switch (row.form) {
      case Form::Real: ReadIniDouble(s, row.name, row.real, 1.0, file); break;
      case Form::Integer: ReadIniInt(s, row.name, row.word, file); break;
      case Form::Long: ReadIniLong(s, row.name, row.word, file); break;
      case Form::Choice: ReadIniChoice(s, row.name, row.word, row.list, 0, file); break;
      case Form::Boolean: ReadIniBool(s, row.name, row.word, file); break;
    }
  }
}

void WriteIniRows(const std::string& section, const std::vector<Row>& rows) {
  const char* s = section.c_str();
  for (const Row& row : rows) {
    switch (row.form) {
      case Form::Real: WriteIniDouble(s, *row.real, row.name); break;
      case Form::Integer: WriteIniInt(s, *row.word, row.name); break;
      case Form::Long: WriteIniLong(s, *row.word, row.name); break;
      case Form::Choice: WriteIniChoice(s, *row.word, row.list, 0, row.name); break;
      case Form::Boolean: WriteIniBool(s, *row.word, row.name); break;
    }
  }
}

// The annotation switches belong to the view; "Compute" keeps them. They are
// set through their items, so that the view takes them as a script's would.
struct SwitchRow {
  const char* name;
  int32_t item;
};

constexpr SwitchRow kViewSwitches[] = {{"AnnotationFilled", kItemAnnotationFilled},
                                       {"AnnotationLayerHidden", kItemAnnotationLayerHidden},
                                       {"AnnotationLayerInFront", kItemAnnotationLayerInFront}};

void TakeSwitch(const SwitchRow& row, int32_t value) {
  if (value != (GetBooleanVariable(row.item) != 0 ? 1 : 0)) SetVariableFromBoolean(row.item, value);
}

void ReadSwitches(const platform::RegistryKey& key) {
  for (const SwitchRow& row : kViewSwitches) {
    int32_t value = GetBooleanVariable(row.item) != 0 ? 1 : 0;
    ReadRegistryBool(key, row.name, &value);
    TakeSwitch(row, value);
  }
}

void WriteSwitches(platform::RegistryKey& key) {
  for (const SwitchRow& row : kViewSwitches) WriteRegistryBool(key, GetBooleanVariable(row.item) != 0, row.name);
}

void ReadIniSwitches(const std::string& iniPath, const std::string& section) {
  for (const SwitchRow& row : kViewSwitches) {
    int32_t value = GetBooleanVariable(row.item) != 0 ? 1 : 0;
    ReadIniBool(section.c_str(), row.name, &value, iniPath.c_str());
    TakeSwitch(row, value);
  }
}

void WriteIniSwitches(const std::string& section) {
  for (const SwitchRow& row : kViewSwitches) WriteIniBool(section.c_str(), GetBooleanVariable(row.item) != 0, row.name);
}

void ReadCompute(const platform::RegistryKey& key) {
  ReadRows(key, DynamicsRows());
  ReadRegistryLong(key, "MechanicsComponentFlags", &Options().run.mechanicsComponentFlags);
  ReadRows(key, QuantumRows());
  ReadSwitches(key);
}

void WriteCompute(platform::RegistryKey& key) {
  WriteRows(key, QuantumRows());
  WriteSwitches(key);
  WriteRows(key, DynamicsRows());
}

// The integral folder as saved; the parameter folder when none was saved.
void TakeIntegralPath(const char* saved) {
  const std::string path = saved != nullptr && *saved != 0 ? std::string(saved) : GetProgramPaths().parameterFolder;
  char* out = Options().integralPath;
  const size_t n = std::min(path.size(), sizeof Options().integralPath - 1);
  std::memcpy(out, path.data(), n);
  std::memset(out + n, 0, sizeof Options().integralPath - n);
}

void ReadAbInitio(const platform::RegistryKey& key) {
  ReadRows(key, AbInitioRows());
  char path[128] = {};
  int size = sizeof path;
  ReadRegistryString(key, "IntegralPath", "", path, &size);
  TakeIntegralPath(path);
}

void WriteAbInitio(platform::RegistryKey& key) {
  WriteRows(key, AbInitioRows());
  WriteRegistryString(Options().integralPath, key, "IntegralPath");
}

// The values the settings record keeps in "Compute" for the shell: each is
// the word an item stores (the force field's is the typing's, the periods of
// the snapshots, the averages and the screen refresh are the runs'). They
// are read back as they were saved, without the items' checks.
struct RecordValue {
  const char* name;
  int32_t item;
};

constexpr RecordValue kRecordValues[] = {{"MolecularMechanicsMethod", kItemMolecularMechanicsMethod},
                                         {"CalculationMethod", kItemCalculationMethod},
                                         {"SemiEmpiricalMethod", kItemSemiEmpiricalMethod},
                                         {"MechanicsPrintLevel", kItemMechanicsPrintLevel},
                                         {"QuantumPrintLevel", kItemQuantumPrintLevel},
                                         {"WarningType", kItemWarningType},
                                         {"DataFrequency", kItemDynamicsCollectionPeriod},
                                         {"SnapShotFrequency", kItemDynamicsSnapshotPeriod},
                                         {"AveragesFrequency", kItemDynamicsAveragesFrequency},
                                         {"RefreshFrequency", kItemScreenRefreshPeriod}};

int32_t* StoredWord(int32_t item) {
  StateVariableEntry* entry = GetItemEntry(item);
  return entry != nullptr ? entry->word : nullptr;
}

// The user colours a script set this session; the others keep what was read
// (the drawing starts from colours of its own, not the settings' defaults).
std::string UserField(int32_t user, const char* tail) { return "User" + std::to_string(user + 1) + tail; }

// The options in the settings: the record's values of "Compute"; the quantum
// and dynamics options in the key "Compute" and the ab initio options in
// "AbInitio" of the registry, or in the INI store the first in the
// application's section and the others in their own.
class OptionSettingsOwner : public SettingsOwner {
 public:
  void Collect(SettingsRecord& record) override {
    for (const RecordValue& v : kRecordValues)
      if (const int32_t* word = StoredWord(v.item)) record.SetInt(v.name, *word);
    for (int32_t user = 0; user < 4; ++user)
      if (Options().userColorAssigned[user]) record.SetText(UserField(user, "Color").c_str(), Options().userColors[user]);
  }
  void Apply(const SettingsRecord& record, bool) override {
    for (const RecordValue& v : kRecordValues)
      if (int32_t* word = StoredWord(v.item); word != nullptr && record.IsKnown(v.name)) *word = record.GetInt(v.name);
    // The method's word was stored without its handler: its overlap weights
    // still have to reach the quantum record.
    TakeMethodOverlapWeights();
    for (int32_t user = 0; user < 4; ++user) {
      const std::string field = UserField(user, "Color");
      if (record.IsKnown(field.c_str()))
        std::snprintf(Options().userColors[user], sizeof Options().userColors[user], "%s",
                      record.GetText(field.c_str()).c_str());
    }
  }
  void ReadRegistryKeys() override {
    platform::RegistryKey compute = OpenSettingsKey("Compute");
    if (compute.IsOpen()) ReadCompute(compute);
    platform::RegistryKey abInitio = OpenSettingsKey("AbInitio");
    if (abInitio.IsOpen())
      ReadAbInitio(abInitio);
    else
      TakeIntegralPath(nullptr);
    TakeMethodOverlapWeights();
  }
  void WriteRegistryKeys() override {
    platform::RegistryKey compute = CreateSettingsKey("Compute");
    if (compute.IsOpen()) WriteCompute(compute);
    platform::RegistryKey abInitio = CreateSettingsKey("AbInitio");
    if (abInitio.IsOpen()) WriteAbInitio(abInitio);
  }
  void WriteIniSections(const std::string&) override {
    const std::string section = SettingsIniSection();
    WriteIniRows(section, QuantumRows());
    WriteIniSwitches(section);
    WriteIniRows(section, DynamicsRows());
    const std::string abInitio = LoadNumberedString(kAbInitioIniSection);
    WriteIniRows(abInitio, AbInitioRows());
    WriteIniValue(abInitio.c_str(), Options().integralPath, "IntegralPath");
  }
  void ReadIniSections(const std::string& iniPath) override {
    const std::string section = SettingsIniSection();
    ReadIniRows(iniPath, section, DynamicsRows());
    ReadIniLong(section.c_str(), "MechanicsComponentFlags", &Options().run.mechanicsComponentFlags, iniPath.c_str());
    ReadIniRows(iniPath, section, QuantumRows());
    ReadIniSwitches(iniPath, section);
    const std::string abInitio = LoadNumberedString(kAbInitioIniSection);
    ReadIniRows(iniPath, abInitio, AbInitioRows());
    char path[sizeof Options().integralPath] = {};
    ReadIniString(abInitio.c_str(), "IntegralPath", "", path, sizeof path, iniPath.c_str());
    TakeIntegralPath(path);
    TakeMethodOverlapWeights();
  }
};

}  // namespace

void RegisterOptionSettings() {
  // The shell keeps sections and owners for the life of the process.
  static bool added = false;
  if (added) return;
  added = true;
  static OptionSettingsOwner owner;
  AddSettingsOwner(&owner);
}

}  // namespace compute
