// The DC and IP parts of the misfit norms of a DC/IP run. Read the DC/IP
// module data (electrical/mipstd.hpp): the masks DCOnes and IPOnes and the
// weight factors. Main thread.
#pragma once

#include <span>

#include "inversion/mnorm.hpp"

namespace MIPSTD {

// Data misfit split by the masks, over the rows d = 1..NData with
// |Cd(d)| > 1e-100: S_DC = sum DCOnes(d) (DObs - DFwd)^2 / Cd(d) * F_DC^2, S_IP
// alike with F_IP (the factors undo the scaling of MIPRESCALECD). NDataDC,
// NDataIP = the mask sums; Data = sqrt((S_DC + S_IP) / (NDataDC + NDataIP));
// DataDC = sqrt(S_DC / NDataDC), or S_DC itself when NDataDC < 1; DataIP alike.
void MIPNORMDATA(std::span<const double> DObs, std::span<const double> DFwd, std::span<const double> Cd,
                 MNORM::TNORMDCIP& Norm, int NData);

// A-priori, vertical and lateral components of the DC parameters (first layer
// block and thicknesses) and of the IP parameters (further layer blocks), each
// sqrt(sum / count), or the sum itself when the count is 0. Model and Prior are
// in the inversion's model space (LogModel 0 log, 1 linear); Cm the prior
// variances as MIPRESCALECM scaled them; RelToPrior takes the constraint
// differences of Model - Prior; IRLSType chooses the focusing weights (0
// MTMODIDFOCW, else MTMODIDFOCWNEW). Prior terms use the deviations and values
// of Mod, constraints its SModelSP (vertical in column 0, lateral partners in
// columns k >= 1 while NSModel >= 2). Lateral terms skip receiver angles, and
// transmitter altitudes while the data-kind indicator HasExtraPar is 2; a
// partner beyond the last model is left out.
void MIPNORMMODEL(std::span<const double> Model, std::span<const double> Prior, std::span<const double> Cm,
                  MNORM::TNORMDCIP& Norm, int LogModel, bool RelToPrior, int IRLSType);

}  // namespace MIPSTD
