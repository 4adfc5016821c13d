#include "engine/backend/backend.h"

#include <map>
#include <mutex>

namespace engine {

std::vector<Vec3> Job::Positions() const {
  std::vector<Vec3> out;
  out.reserve(atoms.size());
  for (const JobAtom& a : atoms) out.push_back(a.position);
  return out;
}

namespace {
struct Registry {
  std::mutex lock;
  std::map<std::string, BackEndFactory> factories;
};
Registry& BackEnds() {
  static Registry registry;
  return registry;
}
}  // namespace

void RegisterEnergyModel(const std::string& model, BackEndFactory factory) {
  Registry& r = BackEnds();
  std::lock_guard<std::mutex> hold(r.lock);
  if (!factory) {
    r.factories.erase(model);
    return;
  }
  r.factories[model] = std::move(factory);
}

std::optional<BackEnd> MakeBackEnd(const protocol::catalogue::MethodRow& row, const std::string& model) {
  Registry& r = BackEnds();
  BackEndFactory factory;
  {
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.factories.find(model.empty() ? std::string(row.model) : model);
    if (it == r.factories.end()) return std::nullopt;
    factory = it->second;
  }
  BackEnd made = factory(row);
  made.method = &row;
  return made;
}

std::vector<std::string> RegisteredEnergyModels() {
  Registry& r = BackEnds();
  std::lock_guard<std::mutex> hold(r.lock);
  std::vector<std::string> names;
  for (const auto& [name, factory] : r.factories) names.push_back(name);
  return names;
}

}  // namespace engine
