// Hooks of a two-dimensional HEM method at the fixed points of the run (input,
// forward response, Jacobian, depth of investigation). No such method exists:
// the forward and the Jacobian end the run rather than let an inversion go on
// with values that were never computed; the set-up and clean-up do nothing.
#pragma once

#include <optional>
#include <span>

namespace MCALCFIELDS2DHEM {

// Fatal: "The two-dimensional HEM forward response is not available in this run."
[[noreturn]] void MAKE2DHEMFWR(std::span<double> Fwr, std::span<const double> Model, int NDataT, int NPar);

// Fatal: "The two-dimensional HEM Jacobian is not available in this run."
[[noreturn]] void MAKE2DHEMJACOBIAN(std::span<const double> Fwr, std::span<const double> Model, int LogModel,
                                    int LogData, int NData, int NPar,
                                    std::optional<int> Iteration = std::nullopt);

// Set-up and clean-up of the two-dimensional model; nothing to do.
void SETUPMOD2D();
void DESTROYMOD2D();

}  // namespace MCALCFIELDS2DHEM
