// The parameter layout of a section and the pattern of its spectral IP Jacobian.
#include <string>

#include "driver/merror.hpp"
#include "electrical/mip2djacobian.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"

namespace MIP2DJACOBIAN {

// Reads the layout from model 1 and stops the run if another model departs from it, so callers can
// compute a column from the model number alone.
TSECTIONLAYOUT section_layout(const char* routine) {
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  const MTMODID::TMODIDEXTENDED& id1 = mod.ID[0];
  TSECTIONLAYOUT s;
  s.NLay = id1.NLay;
  s.NPPL = id1.NParSec;
  // NLay = 3 and NPPL = 1 give 5 columns per model, so model 2 must start at ParOffset 6.
  s.NParM = s.NLay * s.NPPL + s.NLay - 1;
  const std::string tail = std::string(" Error in subroutine ") + routine;
  // The column numbering counts layer parameters and thicknesses, model after
  // model: every model of the section must have model 1's layout.
  for (int i = 1; i <= mod.NModels; ++i) {
    const MTMODID::TMODIDEXTENDED& id = mod.ID[static_cast<std::size_t>(i - 1)];
    if (id.NExtra != 0)
      MERROR::FATALEXIT(
          "Model " + std::to_string(i) + " has extra parameters, which a 2D section cannot have." + tail, 1);
    if (id.NLay != s.NLay || id.NParSec != s.NPPL || id.ParOffset != (i - 1) * s.NParM + 1)
      MERROR::FATALEXIT(
          "Model " + std::to_string(i) +
              " differs from model 1 in its layers or parameters per layer; a 2D section needs one "
              "layout." +
              tail,
          1);
  }
  return s;
}

// Registers a zero at each position the Jacobian may fill: every datum against the parameters of
// the models within N of its set's model.
void INIT2DSIPJACOB(MSMAT::TSPARSEMATCONTAINER& G) {
  const MDATA::TDAT& dat = MDATA::Dat;
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  const TSECTIONLAYOUT s = section_layout("Init2DSIPJacob");
  const int N = mIPNCloseModels;
  for (int j = 1; j <= dat.NDS; ++j) {
    const MDATA::TDATASET& set = dat.DataSet[static_cast<std::size_t>(j - 1)];
    if (set.IDataLast < set.IDataFirst) continue;
    const int u = dat.SetModel(1, j);
    for (int i = set.IDataFirst; i <= set.IDataLast; ++i)
      for (int k = std::max(1, u - N); k <= std::min(mod.NModels, u + N); ++k)
        for (int l = s.NLay; l >= 1; --l)
          for (int m = 1; m <= s.NPPL + (l < s.NLay ? 1 : 0); ++m) {
            // m = NPPL + 1 is the thickness column, reached only above the bottom layer. With NLay
            // = 3 and NPPL = 1, k = 2, l = 2, m = 2 gives 5 + 3 + 2 = 10.
            const int c = (k - 1) * s.NParM + (m - 1) * s.NLay + l;
            const double std = mod.StdPar[static_cast<std::size_t>(c - 1)];
            // Held parameters get no entry; the bounds must stay equal to those of held() in the
            // block code.
            if (std > 0.0 && std < 0.00101) continue;
            int status = 0;
            MSMAT::SMATADD_REAL(G, 0.0, i - 1, c - 1, status);
          }
  }
  // Layers run from the bottom up, so a row of a 3-layer model receives columns 3, 2, 5, 1, 4. The
  // flag has to be set before finalizing for them to be sorted.
  G.SortOnFinalize = true;
  MSMAT::SMATFINALIZE(G);
  MSMAT::SMATFILTER(G);
}

}  // namespace MIP2DJACOBIAN
