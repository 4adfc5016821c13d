/*
 * Registers the back-end factories and picks the one back end that serves a server's catalogue
 * row. RegisterEnergyModels has to run before ServedBackEnd can find a registered model.
 */
#include "engine/server/energy_models.h"

#include "engine/abinitio/abinitio_backend.h"
#include "engine/backend/reference_well.h"
#include "engine/mm/mm_backend.h"
#include "engine/semiempirical/se_backend.h"

namespace engine {

void RegisterEnergyModels(const std::vector<std::string>& commandLine) {
  RegisterReferenceBackEnd();
  mm::RegisterMolecularMechanicsBackEnd();
  abinitio::RegisterAbInitioBackEnd(commandLine);
  se::RegisterSemiEmpiricalBackEnd();
}

// Writes the reason only on failure, so a caller must look at the result and not at the text.
std::optional<BackEnd> ServedBackEnd(const protocol::catalogue::Server& server, int32_t semiEmpiricalMethod,
                                     const std::string& modelOverride, std::string* why) {
  const protocol::catalogue::MethodRow* row = protocol::catalogue::FindServedMethod(server, semiEmpiricalMethod);
  if (row == nullptr) {
    *why = std::string(server.local) + " serves no semi-empirical method " + std::to_string(semiEmpiricalMethod);
    return std::nullopt;
  }
  // An override skips this check, so a row without a model of its own can still be computed.
  if (modelOverride.empty() && row->model[0] == 0) {
    *why = std::string(row->name) + " is not computed by this server yet";
    return std::nullopt;
  }
  std::optional<BackEnd> made = MakeBackEnd(*row, modelOverride);
  if (!made) *why = "no back end computes for " + std::string(server.local) + " yet";
  return made;
}

}  // namespace engine
