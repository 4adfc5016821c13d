#include "mlphylo/aa_model.h"

#include <cmath>
#include <new>

#include "mlphylo/engine_state.h"
#include "mlphylo/likelihood.h"
#include "mlphylo/run_report.h"
#include "mlphylo/tree_io.h"

namespace mlphylo {

int PrepareModelParameters(double* /*x*/, int& fromFile) {
  EngineState& e = Engine();
  MLRunOptions& com = e.com;
  const SitePatterns& d = e.data;

  // 1.
  e.lk.lfunCount = e.lk.eigenQcCount = e.lk.eigenPtCount = 0;
  // 2.
  SetTimeParameters();
  // 3. One rate for all sites: the plain likelihood function.
  // 4. The inner store grows to the tree's size, never shrinks.
  size_t needed = static_cast<size_t>(e.tree.nnode - d.ns) * com.ncode * d.npatt;
  if (e.lk.conP1.size() < needed) {
    StdOut("\n%9d bytes for conP1, adjusted\n", static_cast<int>(needed * sizeof(double)));
    try {
      e.lk.conP1.resize(needed);
    } catch (const std::bad_alloc&) {
      CodemlFail("oom conP1");
    }
  }
  // 5.
  SelectScaledNodes();
  // 6.
  com.nrgene = d.ngene - 1;
  com.np = com.ntime + com.nrgene + com.nrate;
  // 7.
  if (com.nrate == 0) EigenQaa();
  // 9. Nothing is read from "in.codeml": there is no free parameter.
  fromFile = 0;
  return 0;
}

int ApplyParameters(const double* /*x*/) {
  // Branch lengths are fixed and np is 0: nothing to copy.
  return 0;
}

int PoissonTransitionMatrix(double* P, double t, int n) {
  double e = std::exp(-n / (n - 1.0) * t);
  double diagonal = 1.0 / n + (1 - 1.0 / n) * e;
  double offDiagonal = (1 - diagonal) / (n - 1);
  for (int i = 0; i < n * n; i++) P[i] = offDiagonal;
  for (int i = 0; i < n; i++) P[i * n + i] = diagonal;
  return 0;
}

int EigenQaa() {
  Process().transitionMatrixStale = true;
  return 0;
}

}  // namespace mlphylo
