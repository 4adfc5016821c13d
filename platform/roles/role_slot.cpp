#include "platform/roles/role_slot.h"

#include <algorithm>

namespace roles {
namespace {

std::vector<const SlotBase*>& Slots() {
  static std::vector<const SlotBase*> slots;
  return slots;
}

}  // namespace

SlotBase::SlotBase(const char* role, const char* owner) : role_(role), owner_(owner) {
  Slots().push_back(this);
}

SlotBase::~SlotBase() {
  auto& slots = Slots();
  slots.erase(std::remove(slots.begin(), slots.end(), this), slots.end());
}

std::vector<SlotReport> ReportSlots() {
  std::vector<SlotReport> report;
  for (const SlotBase* slot : Slots()) report.push_back({slot->Role(), slot->Owner(), slot->IsInstalled()});
  return report;
}

}  // namespace roles
