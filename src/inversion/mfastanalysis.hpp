// Bit analysis: the posterior covariance of one model's parameters from a small
// problem of the model and the neighbouring models listed in its row of the
// bit-membership matrix (a "bit"), assembled densely as
//   N = Gb^T Cdb^-1 Gb + Cmb^-1 + Bv + Bh
// over the bit's data rows, depth-prior rows and the lateral depth rows that
// join two of its models, with its own vertical (Bv) and lateral (Bh)
// constraint terms of weight 1/ln(1+v)^2 (LogModel 0) or 1/(v x_p)^2 (LogModel
// 1, x_p the parameter's value in Mod->ParPrior) for a constraint value
// 0 < v < 98. Only the central model's diagonal block of N^-1 is returned.
#pragma once

#include <span>
#include <vector>

#include "sparse/msmat.hpp"

namespace MFASTANALYSIS {

// Model: the central model (1-based); spAnaBits: NModels x NModels, the
// positive entries of row Model - 1 are the bit's models (0-based columns, the
// central model among them). Cm: one variance per parameter; Cd: one per row of
// MMAKEG::G. Returns Block (n x n, column-major, n = the model's parameter
// count) and First, Last: the global parameter indices (1-based) it covers. A
// singular bit writes "Singular matrix in bit analysis, model#" and the model
// number to LogUnit and gives a Block of 1000.0. Reads Mod, Dat, G, Type9Flag
// only: safe to call for different models from many threads at once (it opens
// no parallel region).
void MAKEGFORBITS(std::span<const double> Cm, std::span<const double> Cd, int Model,
                  MSMAT::TSPARSEMATCONTAINER& spAnaBits, std::vector<double>& Block, int& First, int& Last,
                  int LogModel);

}  // namespace MFASTANALYSIS
