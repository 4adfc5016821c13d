// The property-file tests' system: the file-command fixture with stand-ins
// for two result items of the computations that the property files carry.
#pragma once

#include <optional>
#include <vector>

#include "command/state_variable_table.h"
#include "core/value_buffer.h"
#include "file_commands_fixture.h"
#include "files/property_files.h"

namespace files_test {

// Stand-ins for two result items of the computations: the dipole components
// and the orbital energies (with the orbital count).
constexpr int32_t kDipoleComponents = 24707;
constexpr int32_t kOrbitalCount = 24940;
constexpr int32_t kOrbitalEnergy = 25017;

struct Results {
  std::vector<double> dipole{0, 0, 0};
  std::vector<double> energies;
  int32_t orbitals = 0;
};
inline Results& R() {
  static Results results;
  return results;
}

inline bool GetElement(std::vector<double>& values, int32_t index, ValueBuffer* output) {
  if (index < 1 || static_cast<size_t>(index) > values.size()) return false;
  AppendValueDouble(output, values[static_cast<size_t>(index - 1)]);
  return true;
}
// A whole list assigned as text: the first element's setter reads them all.
inline bool SetElements(std::vector<double>& values, ValueBuffer* arguments) {
  values.clear();
  double v = 0;
  while (ReadValueDouble(arguments, &v)) {
    values.push_back(v);
    SkipArgumentSeparator(arguments);
  }
  return true;
}

class PropertyResultsTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    R() = Results{};
    ResetPropertyFiles();
    RegisterPropertyFileVariables();
    // The components are one value of three reals, as the computations
    // register them.
    RegisterScalarItem(
        kDipoleComponents, 0xA00 | kElementArgumentList,
        [](int32_t, ValueBuffer* a) { SetElements(R().dipole, a); },
        [](int32_t, ValueBuffer* o) {
          for (size_t k = 0; k < R().dipole.size(); ++k) {
            if (k > 0) AppendValueSeparator(o);
            AppendValueDouble(o, R().dipole[k]);
          }
        });
    RegisterVectorItem(
        kOrbitalEnergy, 0x800, [](int32_t, int32_t, ValueBuffer* a) { return SetElements(R().energies, a); },
        [](int32_t, int32_t i, ValueBuffer* o) { return GetElement(R().energies, i, o); });
    RegisterLongIntegerVariable(kOrbitalCount, &R().orbitals, 0, std::nullopt, 0x800);
  }
  void TearDown() override {
    ResetPropertyFiles();
    FileTest::TearDown();
  }
};

}  // namespace files_test
