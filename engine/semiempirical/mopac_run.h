// The NDDO methods (MNDO, AM1, PM3, MNDO/d) computed by MOPAC: one process per
// evaluation in a private folder, started with an argument vector (never a
// shell), given the workbench's parameters through its external-parameter
// input, its results read from its auxiliary output.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/semiempirical/quantum_system.h"
#include "engine/semiempirical/se_parameters.h"

namespace engine::se {

// The MOPAC program: $QUELMAR_MOPAC when set, else "mopac" on the PATH.
std::string MopacProgram();

// The input MOPAC reads for one evaluation: its keywords and geometry, and
// the external-parameter text of the system's elements. Public for tests.
struct MopacInput {
  std::string job;         // the .mop file
  std::string parameters;  // the EXTERNAL= file
};
MopacInput MakeMopacInput(const MethodParameters& parameters, const QuantumSystem& system,
                          const std::vector<Vec3>& positions);

// The results of MOPAC's auxiliary output; `error` says what went wrong
// (MOPAC's own message when it gave one).
QuantumResult ReadMopacOutput(const std::string& aux, const std::string& out, const MethodParameters& parameters,
                              const QuantumSystem& system);

// Runs MOPAC once. `stop` is asked while it runs; when it answers true the
// process is ended and the result says so.
QuantumResult RunMopac(const MethodParameters& parameters, const QuantumSystem& system,
                       const std::vector<Vec3>& positions, const std::function<bool()>& stop);

}  // namespace engine::se
