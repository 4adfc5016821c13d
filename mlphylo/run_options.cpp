#include "mlphylo/engine_state.h"
#include "mlphylo/run_entry.h"
#include "mlphylo/run_report.h"

namespace mlphylo {

int ReadCodemlOptions(const std::string& seqFile, const std::string& treeFile, const std::string& outFile,
                      int runmode, int seqtype, int /*reserved*/, int RateAncestor, char cleandata,
                      int fix_blength) {
  EngineState& e = Engine();
  MLRunOptions& com = e.com;

  for (const std::string* path : {&seqFile, &treeFile, &outFile})
    if (path->size() > static_cast<size_t>(kMaxPathLength))
      CodemlFail("path longer than %d characters: %.60s...", kMaxPathLength, path->c_str());
  // The engine carries out one analysis only; other option values would ask
  // for steps it does not have.
  if (runmode != 0 || seqtype != 2 || RateAncestor != 2 || cleandata != 0 || fix_blength != 2)
    CodemlFail("unsupported options (runmode %d, seqtype %d, RateAncestor %d, cleandata %d, fix_blength %d)",
               runmode, seqtype, RateAncestor, cleandata, fix_blength);

  // The option table, in the order of its keywords.
  com.seqfile = seqFile;          // 0 seqfile
  com.outfile = outFile;          // 1 outfile
  com.treefile = treeFile;        // 2 treefile
  com.seqtype = seqtype;          // 3 seqtype
  com.noisy = 3;                  // 4 noisy
  e.data.cleandata = cleandata;   // 5 cleandata
  com.runmode = runmode;          // 6 runmode
  com.method = 0;                 // 7 method
  com.clock = 0;                  // 8 clock
  com.getSE = 0;                  // 9 getSE
  com.RateAncestor = RateAncestor;  // 10 RateAncestor
  com.CodonFreq = 0;              // 11 CodonFreq
  com.verbose = 1;                // 12 verbose
  com.model = 0;                  // 13 model
  com.hkyREV = 0;                 // 14 hkyREV
  com.aaDist = 0;                 // 15 aaDist
  // 16 aaRatefile: nothing to set
  com.NSsites = 0;                // 17 NSsites
  com.NShmm = 0;                  // 18 NShmm
  com.icode = 0;                  // 19 icode
  com.Mgene = 0;                  // 20 Mgene
  com.fix_kappa = 0;              // 21 fix_kappa
  com.kappa = 0.3;                // 22 kappa
  com.fix_omega = 0;              // 23 fix_omega
  com.omega = 1.3;                // 24 omega
  com.fix_alpha = 1;              // 25 fix_alpha
  com.alpha = 0;                  // 26 alpha
  com.Malpha = 0;                 // 27 Malpha
  com.ncatG = 10;                 // 28 ncatG
  com.fix_rho = 1;                // 29 fix_rho
  com.rho = 0;                    // 30 rho
  com.ndata = 1;                  // 31 ndata
  com.bootstrap = 0;              // 32 bootstrap
  com.Small_Diff = 4.5e-7;        // 33 Small_Diff
  com.fix_blength = fix_blength;  // 34 fix_blength
  com.readpattf = 0;              // 35 readpattf

  // Consistency rules.
  if (com.noisy) StdOut("\n");
  if (com.seqtype == 2) {
    com.ncode = kStates;
    if (com.model == 0) {
      com.fix_kappa = 1;
      com.kappa = 0;
      com.nrate = 0;
    }
    if (com.model != 7) {
      com.fix_kappa = com.fix_omega = 1;
      com.kappa = com.omega = 0;
    }
  }
  if (com.fix_alpha && com.alpha == 0) {
    com.fix_rho = 1;
    com.rho = 0;
  }
  if (com.alpha == 0 && com.NSsites == 0 && com.ncatG > 1) com.ncatG = 1;
  if (com.ndata < 1) com.ndata = 1;
  return 0;
}

}  // namespace mlphylo
