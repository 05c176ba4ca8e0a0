// Initialisation of norms and interpolations by their type codes, the weights
// of constraints, priors and data, the interpolation primitives and the gate
// sets of a forward mesh's transient data.
#include <cmath>
#include <initializer_list>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxeltargetprocedures.hpp"

namespace MVOXELCLASSES {

namespace {

namespace TP = MVOXELTARGETPROCEDURES;

std::vector<SETTINGITEM> named_settings(std::initializer_list<const char*> names) {
  std::vector<SETTINGITEM> out;
  for (const char* n : names) {
    SETTINGITEM item;
    item.Name.replace(0, std::string(n).size(), n);
    out.push_back(item);
  }
  return out;
}

// The canonical name, lower case, blank-padded to 256 characters.
std::string canonical_name(const char* name) {
  std::string s(name);
  s.resize(256, ' ');
  LOWCASE(s);
  return s;
}

struct TNORMROW {
  int code;
  const char* name;
  bool rescaled_settings;
  bool reweighted;
  std::initializer_list<const char*> settings;
  TTARGETFUNCTION target;
  TSTDFUNCTION std;
};

const TNORMROW kNorms[] = {
    {1, "L2", false, false, {}, TP::IDENTITY, TP::STD},
    {2, "L1", false, true, {}, TP::L1, TP::STD},
    {3, "Minimum_Support", true, true, {}, TP::MINIMUMSUPPORT, TP::STD},
    {11, "RescaledL2", false, false, {"Scale_Factor"}, TP::IDENTITY, TP::RESCALEDSTD},
    {12, "RescaledEdgeL2", false, false, {"Scale_Factor", "Edge_Power"}, TP::IDENTITY, TP::RESCALEDEDGESTD},
    {21, "RescaledL1", false, true, {"Scale_Factor"}, TP::L1, TP::RESCALEDSTD},
    {31, "RescaledMinimumSupport", true, true, {"Scale_Factor"}, TP::MINIMUMSUPPORT, TP::RESCALEDSTD},
};

struct TINTERPOLATIONROW {
  int code;
  const char* name;
  bool advanced;
  std::initializer_list<const char*> settings;
  TWEIGHTFUNCTION weight;
};

const TINTERPOLATIONROW kInterpolations[] = {
    {1, "Nearest_neighbour", false, {}, TP::NEARESTNEIGHBOUR},
    {2, "Inverse_Distance", true, {"order"}, TP::INVERSEDISTANCE},
    {21, "Inverse_Distance_NxNyNz", true, {"order", "Nx", "Ny", "Nz"}, TP::INVERSEDISTANCE},
    {22,
     "Inverse_Distance_Ord1Ord2Dpt1Dpt2NxNyNz",
     true,
     {"order1", "order2", "depth1", "depth2", "Nx", "Ny", "Nz"},
     TP::INVERSEDISTANCEORD1ORD2DPT1DPT2NXNYNZ},
    {23,
     "Inverse_Distance_Ord1Ord2Dpt1Dpt2NxNyNzLog",
     true,
     {"order1", "order2", "depth1", "depth2", "Nx", "Ny", "Nz"},
     TP::INVERSEDISTANCEORD1ORD2DPT1DPT2NXNYNZLOG},
};

// Weight of one term of nominal deviation s0 (edge level `edge`, null when the
// term has none) between the values v1 and v2.
double term_weight(const NORMFUNCTION& norm, double s0, const int* edge, double v1, double v2, int loglin) {
  const NORMSETTINGS& set = *norm.Settings;
  const double s = norm.StdFunction(s0, set.StdSettings, edge);
  double s2, r2;
  if (loglin == 1) {
    s2 = (s * v1) * (s * v1);
    r2 = (v1 - v2) * (v1 - v2);
  } else {
    s2 = std::log(1.0 + s) * std::log(1.0 + s);
    const double r = std::log(v1) - std::log(v2);
    r2 = r * r;
  }
  double w = norm.TargetFunction(r2, s2, set.TargetSettings) / s2;
  if (is_rescaled_norm(set)) w /= static_cast<const RESCALEDNORMSETTINGS&>(set).WeightDivisor;
  return w;
}

}  // namespace

bool MVOXELNORMINIT(NORMFUNCTION& Norm) {
  for (const TNORMROW& row : kNorms) {
    if (row.code != Norm.NormType) continue;
    std::unique_ptr<NORMSETTINGS> set;
    if (row.rescaled_settings) set = std::make_unique<RESCALEDNORMSETTINGS>();
    else set = std::make_unique<NORMSETTINGS>();
    set->Reweighted = row.reweighted;
    set->SameParTypes = true;
    set->NTargetSettings = 0;
    set->StdSettings = named_settings(row.settings);
    set->NStdSettings = static_cast<int>(set->StdSettings.size());
    set->Name = canonical_name(row.name);
    Norm.Settings = std::move(set);
    Norm.TargetFunction = row.target;
    Norm.StdFunction = row.std;
    return true;
  }
  return false;
}

double MVOXELCONSTRAINT(const CONSTRVALUE& Constr, double V1, double V2, const NORMFUNCTION& Norm,
                        int LogLin) {
  if (Norm.Settings->SameParTypes && Constr.ParType1 != Constr.ParType2) {
    std::string msg = ffmt::list_item(
                          "Error in constraint definition. Constraint(s) defined between different parameter "
                          "types, i.e.") +
                      ffmt::list_item(Constr.ParType1) + ffmt::list_item(Constr.ParType2);
    MERROR::FATALEXIT(msg + " . Error in mVoxelConstraint", 1);
  }
  return term_weight(Norm, Constr.Std, &Constr.Edge, V1, V2, LogLin);
}

double MVOXELDATACONSTRAINT(const DATAFILES& DataFile, double V1, double V2, double Std,
                            std::span<const NORMFUNCTION> Norms) {
  return term_weight(Norms[static_cast<std::size_t>(DataFile.NormID - 1)], Std, nullptr, V1, V2,
                     DataFile.LogLin);
}

double MVOXELPRIORCONSTRAINT(const MODELPARVALUE& Par, const NORMFUNCTION& Norm, int LogLin) {
  return term_weight(Norm, Par.Std, &Par.Edge, Par.Value, Par.Prior, LogLin);
}

bool MVOXELINTERPOLATIONINIT(INTERPOLATIONFUNCTION& Interp) {
  for (const TINTERPOLATIONROW& row : kInterpolations) {
    if (row.code != Interp.InterpolationType) continue;
    std::unique_ptr<INTERPOLATIONSETTINGS> set;
    if (row.advanced) set = std::make_unique<ADVANCEDINTSETTINGS>();
    else set = std::make_unique<INTERPOLATIONSETTINGS>();
    set->WeightSettings = named_settings(row.settings);
    set->NWeightSettings = static_cast<int>(set->WeightSettings.size());
    set->Name = canonical_name(row.name);
    Interp.Settings = std::move(set);
    Interp.WeightFunction = row.weight;
    return true;
  }
  return false;
}

double MVOXELINTERPOLATIONWEIGHT(const MODELMESHREGION& Region, const MODELMESHNODE& Node,
                                 const FORWARDMESHCELL& Cell, std::optional<double> ZRef) {
  const INTERPOLATIONFUNCTION& f = Region.Interpolation();
  const double zn = ZRef ? *ZRef - Node.Z : Node.Z;
  const double zc = ZRef ? *ZRef - Cell.ZC : Cell.ZC;
  return f.WeightFunction(Node.X, Node.Y, zn, Cell.XC, Cell.YC, zc, f.Settings->WeightSettings);
}

double MVOXELDISTANCE(const FORWARDMESHCELL& Cell, const MODELMESHNODE& Node, std::optional<int> Component) {
  const double dx = Node.X - Cell.XC, dy = Node.Y - Cell.YC, dz = Node.Z - Cell.ZC;
  if (!Component) return std::sqrt(dx * dx + dy * dy + dz * dz);
  switch (*Component) {
    case 1: return std::fabs(dx);
    case 2: return std::fabs(dy);
    case 3: return std::fabs(dz);
    default:
      MERROR::FATALEXIT(ffmt::list_item("Fatal error in calling mVoxelDistance. Component = ") +
                            ffmt::list_item(*Component),
                        1);
  }
}

namespace {

// Gate matching tolerances, taken in single precision: grouping and merging,
// and the looser one of the gate indices.
const double kGroupTolerance = static_cast<double>(0.001f);
const double kGateTolerance = static_cast<double>(0.01f);

bool same_gate(double t, double T, double tol) { return std::fabs(t - T) < tol * t; }

// Gate times of `set` that some datum time of the file matches.
int shared_gates(const GATESET& set, std::span<const double> times) {
  int c = 0;
  for (double T : set.Times)
    for (double t : times)
      if (same_gate(t, T, kGroupTolerance)) {
        ++c;
        break;
      }
  return c;
}

// Merges a file's times into a gate set, keeping it ascending.
void merge_times(GATESET& set, std::span<const double> times) {
  for (double t : times) {
    bool found = false;
    for (double T : set.Times)
      if (same_gate(t, T, kGroupTolerance)) {
        found = true;
        break;
      }
    if (found) continue;
    auto pos = set.Times.begin();
    while (pos != set.Times.end() && *pos < t) ++pos;
    set.Times.insert(pos, t);
    ++set.NGates;
  }
}

}  // namespace

namespace {

// Steps 1 to 3 of the gate indices: the gate sets, the gate times and each
// datum's gate number; false for data that are not transients.
bool gate_tables(FORWARDVOXELMESH& Mesh, std::span<const double> Times) {
  const auto file_times = [&](const DATAFILES& f) {
    return Times.subspan(static_cast<std::size_t>(f.FirstDatum - 1), static_cast<std::size_t>(f.NData));
  };
  // 1. Gate sets: the first set that shares more than half of the file's
  // times or more than 80 % of its own gates, else a new one.
  for (std::size_t j = 0; j < Mesh.DataFiles.size(); ++j) {
    DATAFILES& f = Mesh.DataFiles[j];
    if (f.DataType != 1) return false;
    f.GateIDs.assign(static_cast<std::size_t>(f.NData), 0);
    const std::span<const double> t = file_times(f);
    int chosen = 0;
    for (int m = 1; j > 0 && m <= Mesh.NGateSets && chosen == 0; ++m) {
      const GATESET& set = Mesh.GateSets[static_cast<std::size_t>(m - 1)];
      const double c = shared_gates(set, t);
      if (c / f.NData > 0.5 || c / set.NGates > 0.8) chosen = m;
    }
    if (chosen == 0) {
      GATESET set;
      set.NGates = f.NData;
      set.Times.assign(t.begin(), t.end());
      Mesh.GateSets.push_back(std::move(set));
      Mesh.NGateSets = static_cast<int>(Mesh.GateSets.size());
      chosen = Mesh.NGateSets;
    } else {
      merge_times(Mesh.GateSets[static_cast<std::size_t>(chosen - 1)], t);
    }
    f.GateSetID = chosen;
  }
  // 2. All gate times, set after set.
  Mesh.GateTimes.clear();
  for (const GATESET& set : Mesh.GateSets)
    Mesh.GateTimes.insert(Mesh.GateTimes.end(), set.Times.begin(), set.Times.end());
  Mesh.NGatesTotal = static_cast<int>(Mesh.GateTimes.size());
  // 3. Gate numbers, matched in ascending order within each file.
  for (std::size_t j = 0; j < Mesh.DataFiles.size(); ++j) {
    DATAFILES& f = Mesh.DataFiles[j];
    const GATESET& set = Mesh.GateSets[static_cast<std::size_t>(f.GateSetID - 1)];
    int p = 1;
    for (int l = 1; l <= f.NData; ++l) {
      const int i = f.FirstDatum + l - 1;
      const double t = Times[static_cast<std::size_t>(i - 1)];
      int q = p;
      while (q <= set.NGates && !same_gate(t, set.Times[static_cast<std::size_t>(q - 1)], kGateTolerance))
        ++q;
      if (q <= set.NGates) {
        f.GateIDs[static_cast<std::size_t>(l - 1)] = q;
        p = q + 1;
      } else {
        units::write_line(units::kConsole, ffmt::list_item("ERROR") +
                                               ffmt::list_item(static_cast<int>(j + 1)) + ffmt::list_item(l) +
                                               ffmt::list_item(i));
      }
    }
  }
  return true;
}

}  // namespace

bool MVOXELGATEIDINIT_F(FORWARDVOXELMESH& Mesh, std::span<const double> DObs, std::span<const double> DFwd,
                        std::span<const double> Times, std::span<const double> Std) {
  // The tables once; the residuals of the responses given on every call, so
  // that a file written at an iteration holds that iteration's residuals.
  if ((Mesh.DataFiles.empty() || Mesh.DataFiles.front().GateIDs.empty()) && !gate_tables(Mesh, Times))
    return false;
  // A mesh with data that are not transients has no gate set for them, on any call.
  for (const DATAFILES& f : Mesh.DataFiles)
    if (f.GateSetID < 1) return false;
  // 4. Residuals per gate; a datum without a gate has no slot and is left out.
  for (DATAFILES& f : Mesh.DataFiles) {
    const GATESET& set = Mesh.GateSets[static_cast<std::size_t>(f.GateSetID - 1)];
    f.GateMisfit.assign(static_cast<std::size_t>(set.NGates), 1.0);
    for (int l = 1; l <= f.NData; ++l) {
      const int g = f.GateIDs[static_cast<std::size_t>(l - 1)];
      if (g < 1) continue;
      const std::size_t i = static_cast<std::size_t>(f.FirstDatum + l - 2);
      f.GateMisfit[static_cast<std::size_t>(g - 1)] = f.LogLin == 1
                                                          ? (DObs[i] - DFwd[i]) / std::fabs(DObs[i] * Std[i])
                                                          : (std::log(DObs[i]) - std::log(DFwd[i])) /
                                                                std::log(1.0 + Std[i]);
    }
  }
  return true;
}

}  // namespace MVOXELCLASSES
