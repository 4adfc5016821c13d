// The energy models the server computes with, and the back end a server
// makes for a job's catalogue row once the method's parameters are in.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/backend/backend.h"

namespace engine {

// Registers the factories of every method family (OpenMM, the
// semi-empirical models, psi4, the reference well of the tests); the ab
// initio family takes its threads from the server's command line.
void RegisterEnergyModels(const std::vector<std::string>& commandLine);

// The back end of the row `server` serves for the parameters received (the
// semi-empirical method they were sent for), made by the row's own model or
// by `modelOverride` when that is not empty. Nothing, with the reason,
// when the server serves no such row, computes the row not yet, or no
// factory makes the model.
std::optional<BackEnd> ServedBackEnd(const protocol::catalogue::Server& server, int32_t semiEmpiricalMethod,
                                     const std::string& modelOverride, std::string* why);

}  // namespace engine
