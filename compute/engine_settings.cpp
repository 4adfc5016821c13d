#include "compute/engine_settings.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "command/change_delivery.h"
#include "command/menu_dispatcher.h"
#include "command/registry_settings.h"
#include "command/settings_record.h"
#include "command/state_variable_table.h"
#include "compute/compute_state.h"
#include "lexory/ids.h"

namespace compute {

namespace {

constexpr uint16_t kSetting = 0xE00;
constexpr int32_t kHostLength = 64;

// Compute mode: 0 interactive, 1 batch, 2 the third mode; other values are
// ignored, and only a change is announced.
void SetComputeMode(int32_t item, int32_t value) {
  if (value < 0 || value > 2 || *ComputeModeStorage() == value) return;
  *ComputeModeStorage() = value;
  NotifyStateVariableChanged(item);
}

void CopyText(char* to, size_t size, const std::string& text) {
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(to, text.data(), n);
  to[n] = 0;
}

void CollectEngineSettings(SettingsRecord& record) {
  const ComputeState& s = Compute();
  record.SetInt("UseSockets", s.useSockets ? 1 : 0);
  record.SetInt("Networking", s.networking != 0 || s.engineKind == kEngineRemote ? 1 : 0);
  record.SetInt("BackendCommunications", s.engineKind);
  record.SetText("BackendEthernetServer", s.host);
  record.SetText("BackendUserId", s.userId);
  record.SetInt("BackendNodes", s.nodes);
  GetProgramPaths().batchIndex = s.batchIndex;
}

void ApplyEngineSettings(const SettingsRecord& record, bool) {
  ComputeState& s = Compute();
  if (record.IsKnown("UseSockets")) s.useSockets = record.GetInt("UseSockets") != 0;
  if (record.IsKnown("Networking")) s.networking = record.GetInt("Networking") != 0 ? 1 : 0;
  const int32_t kind = record.IsKnown("BackendCommunications") ? record.GetInt("BackendCommunications") : kEngineLocal;
  // Without networking the server is local whatever kind was stored; host
  // and user are taken over only with the remote kind.
  s.engineKind = s.networking != 0 && kind == kEngineRemote ? kEngineRemote : kEngineLocal;
  if (kind == kEngineRemote) {
    if (record.IsKnown("BackendEthernetServer")) CopyText(s.host, sizeof s.host, record.GetText("BackendEthernetServer"));
    if (record.IsKnown("BackendUserId")) CopyText(s.userId, sizeof s.userId, record.GetText("BackendUserId"));
  }
  if (record.IsKnown("BackendNodes")) s.nodes = std::clamp(record.GetInt("BackendNodes"), 1, 256);
  if (GetProgramPaths().batchIndex > 0) s.batchIndex = GetProgramPaths().batchIndex;
}

}  // namespace

void AddEngineSettingsOwner() {
  // The shell keeps owners for the life of the process.
  static bool added = false;
  if (added) return;
  added = true;
  class EngineSettingsOwner : public SettingsOwner {
   public:
    void Collect(SettingsRecord& record) override { CollectEngineSettings(record); }
    void Apply(const SettingsRecord& record, bool fromSnapshot) override { ApplyEngineSettings(record, fromSnapshot); }
  };
  static EngineSettingsOwner owner;
  AddSettingsOwner(&owner);
}

void RegisterEngineSettings() {
  ComputeState& s = Compute();
  RegisterLongEnumVariable(kItemBackendCommunications, &s.engineKind, kEngineLocal, kSetting, nullptr,
                           kBackendCommunicationsList);
  RegisterStringVariable(kItemBackendEthernetServer, s.host, kHostLength, kSetting);
  RegisterStringVariable(kItemBackendUserId, s.userId, kHostLength, kSetting);
  RegisterIntegerVariable(kItemBackendNodes, &s.nodes, 1, 256, kSetting);
  RegisterLongIntegerVariable(kItemBatchIndex, &s.batchIndex, std::nullopt, std::nullopt, kSetting);
  RegisterLongEnumVariable(kItemComputeMode, ComputeModeStorage(), 0, kSetting, SetComputeMode, kComputeModeList);
  AddEngineSettingsOwner();
}

}  // namespace compute
