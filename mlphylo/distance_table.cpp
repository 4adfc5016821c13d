/*
 * Writes the lower triangle of pairwise distances, weighting each differing site pattern by its
 * frequency.
 */
#include "mlphylo/distance_table.h"

#include "mlphylo/engine_state.h"

namespace mlphylo {

int WriteAaDistanceTable(FILE* fout) {
  const SitePatterns& d = Engine().data;
  std::fputs("\nAA distances (raw proportions of different sites)\n", fout);
  double total = 0;
  for (int h = 0; h < d.npatt; h++) total += d.fpatt[h];
  for (int i = 0; i < d.ns; i++) {
    std::fprintf(fout, "\n%-15s", d.spname[i].c_str());
    for (int j = 0; j < i; j++) {
      double differing = 0;
      // Entries are compared as stored, so a gap against a residue differs. Differences at 3 of 12
      // sites print 0.2500.
      for (int h = 0; h < d.npatt; h++)
        if (d.z[i][h] != d.z[j][h]) differing += d.fpatt[h];
      std::fprintf(fout, " %7.4f", differing / total);
    }
  }
  std::fputc('\n', fout);
  return 0;
}

}  // namespace mlphylo
