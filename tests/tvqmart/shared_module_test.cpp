// The shared library as the workbench loads it: by full path, the twenty
// entry points, and a molecule through them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "orbital_fixture.h"
#include "tvqmart/exports.h"

namespace {

// Loads the library at run time, resolves its entry points by name and sends the water fixture
// through them. The same molecule goes into a ModuleState linked into the test, whose grid gives
// the values the library must reproduce. The order counts: system, basis parameters, orbitals,
// then evaluation, and clearing before the library is closed.
TEST(SharedModule, ServesTheMoleculeThroughItsEntryPoints) {
  void* module = dlopen(TVQMART_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(module) << dlerror();
  for (const char* name : kTvqmartExports) EXPECT_TRUE(dlsym(module, name)) << name;
  auto get = [module](const char* name) { return dlsym(module, name); };
  auto setSystem = reinterpret_cast<FxyzSetSystemFn>(get("FxyzSetSystem"));
  auto setAb = reinterpret_cast<FxyzSetAbParamsFn>(get("FxyzSetAbParams"));
  auto setOrbitals = reinterpret_cast<FxyzSetOrbitalsFn>(get("FxyzSetOrbitals"));
  auto count = reinterpret_cast<FxyzBasisCountFn>(get("FxyzBasisCount"));
  auto hasOrbitals = reinterpret_cast<FxyzHasFn>(get("FxyzHasOrbitals"));
  auto clearSystem = reinterpret_cast<FxyzClearFn>(get("FxyzClearSystem"));
  auto point = reinterpret_cast<FxyzEvalPointFn>(get("FxyzEvalPoint"));
  auto grid = reinterpret_cast<FxyzEvalGridFn>(get("FxyzEvalGrid"));
  auto bond = reinterpret_cast<FxyzBondOrderFn>(get("FxyzBondOrder"));
  reinterpret_cast<FxyzInitFn>(get("FxyzInit"))();

  fixture::Molecule m = fixture::Read("water");
  fixture::Records r = fixture::Encode(m, false);
  ASSERT_EQ(setSystem(3, r.atoms.data(), r.quantum.data(), 2, 0), 1);
  ASSERT_EQ(setAb(r.path.data(), r.abInitio.data(), r.blocks.data(), int64_t(r.blocks.size()), r.atomBasis.data(), 3), 1);
  ASSERT_EQ(count(), m.functions);
  ASSERT_EQ(setOrbitals(m.orbitals, m.coefficients.data(), m.occupancies.data()), 1);
  EXPECT_EQ(hasOrbitals(), 1);

  tvqmart::ModuleState local;
  ASSERT_TRUE(fixture::Load(local, m));
  const double p[3] = {0.2, 0.3, 0.4};
  EXPECT_DOUBLE_EQ(point(p[0], p[1], p[2], tvqmart::kOrbitalSquared, 5), local.Grid().Evaluate(p, 3, 5));
  // The entry point numbers atoms from 1, the fixture's matrix from 0.
  EXPECT_NEAR(bond(1, 2), m.mayer[0][1], 1e-6);

  // A grid reports its z-sheets and stops when told.
  struct Seen {
    int32_t calls = 0, last = 0;
  } seen;
  std::vector<double> out(4 * 5 * 6);
  const double origin[3] = {-1, -1, -1};
  auto progress = [](void* context, int32_t sheets) -> int32_t {
    auto* s = static_cast<Seen*>(context);
    ++s->calls;
    s->last = sheets;
    // Gives 0 from the second sheet on, which asks the grid to stop; hence the result 0 and a last
    // report of 2 out of 6 sheets.
    return sheets < 2;
  };
  EXPECT_EQ(grid(origin, 0.4, 4, 5, 6, tvqmart::kTotalDensity, 0, out.data(), progress, &seen), 0);
  EXPECT_EQ(seen.last, 2);
  EXPECT_EQ(grid(origin, 0.4, 4, 5, 6, tvqmart::kTotalDensity, 0, out.data(), nullptr, nullptr), 1);
  // The far corner, point (3, 4, 5). Here x runs fastest, unlike in the cube files: 3 + 4 * (4 + 5
  // * 5) = 119, the last of 120 values.
  const double q[3] = {-1 + 3 * 0.4, -1 + 4 * 0.4, -1 + 5 * 0.4};
  EXPECT_DOUBLE_EQ(out[3 + 4 * (4 + 5 * 5)], local.Grid().Evaluate(q, tvqmart::kTotalDensity, 0));

  clearSystem();
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(hasOrbitals(), 0);
  EXPECT_EQ(point(0, 0, 0, tvqmart::kTotalDensity, 0), 0.0);
  dlclose(module);
}

}  // namespace
