// The per-type functions of the voxel norms and interpolations. None keeps
// state; all may run on several threads at once.
#pragma once

#include <span>

#include "voxel/mvoxelclasses.hpp"

namespace MVOXELTARGETPROCEDURES {

using MVOXELCLASSES::SETTINGITEM;

// Target functions T(r2, s2): the factor that, divided by s2, gives the weight
// of a term with squared residual r2 and squared standard deviation s2.
double IDENTITY(double r2, double s2, std::span<const SETTINGITEM> pars);        // 1 (L2)
double L1(double r2, double s2, std::span<const SETTINGITEM> pars);              // 1 / sqrt(r2/s2 + 1e-6)
double MINIMUMSUPPORT(double r2, double s2, std::span<const SETTINGITEM> pars);  // 1 / (r2/s2 + 1)

// Standard-deviation functions: the deviation used for a term of nominal
// deviation s. values[0] is "Scale_Factor" F, values[1] "Edge_Power" P.
double STD(double s, std::span<const SETTINGITEM> values, const int* edge);          // s
double RESCALEDSTD(double s, std::span<const SETTINGITEM> values, const int* edge);  // s·F
// s·F without an edge level; with level k, s·F^min(k, 1)·P^max(k − 1, 0).
double RESCALEDEDGESTD(double s, std::span<const SETTINGITEM> values, const int* edge);

// Interpolation weights between a model-mesh node (x1, y1, z1) and a forward
// cell centre (x2, y2, z2); z is elevation or depth as the caller passes it.
double NEARESTNEIGHBOUR(double x1, double y1, double z1, double x2, double y2, double z2,
                        std::span<const SETTINGITEM> values);  // 1
// 1 / d2^(p/2), d2 = (x1 − x2)² + 1e-4 + (y1 − y2)² + (z1 − z2)², p = values[0] ("order").
double INVERSEDISTANCE(double x1, double y1, double z1, double x2, double y2, double z2,
                       std::span<const SETTINGITEM> values);
// The same with the order from the cell's depth z2: order1 above depth1,
// order2 below depth2, linear in depth between (values: order1, order2,
// depth1, depth2, ...).
double INVERSEDISTANCEORD1ORD2DPT1DPT2NXNYNZ(double x1, double y1, double z1, double x2, double y2, double z2,
                                             std::span<const SETTINGITEM> values);
// As above, linear in log10 of the depth between depth1 and depth2.
double INVERSEDISTANCEORD1ORD2DPT1DPT2NXNYNZLOG(double x1, double y1, double z1, double x2, double y2,
                                                double z2, std::span<const SETTINGITEM> values);

}  // namespace MVOXELTARGETPROCEDURES
