// Test support of the two-dimensional finite-element solves: structured sections
// of node columns and rows, their solver records, and the sensitivity store.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <vector>

#include "electrical/cr2.hpp"
#include "electrical/mip2djacobian.hpp"

extern "C" void openblas_set_num_threads(int num_threads);

namespace fe2d_test {

// The solves of one thread's record run with one BLAS thread, as inside the
// run's parallel loops over frequencies (many BLAS threads on the small fronts
// of these factors cost ten times the work).
inline void single_blas_thread() { openblas_set_num_threads(1); }

using cplx = std::complex<double>;

// Node positions of `per_spacing` columns per spacing a over [-half a, half a],
// with `pad` columns growing by `growth` on each side.
inline std::vector<double> graded_columns(double a, int per_spacing, double half, int pad, double growth) {
  const double h = a / per_spacing;
  const int core = static_cast<int>(std::lround(2.0 * half * per_spacing));
  std::vector<double> left, x;
  double step = h, pos = -half * a;
  for (int i = 0; i < pad; ++i) {
    step *= growth;
    pos -= step;
    left.push_back(pos);
  }
  x.assign(left.rbegin(), left.rend());
  for (int i = 0; i <= core; ++i) x.push_back(-half * a + i * h);
  step = h;
  pos = half * a;
  for (int i = 0; i < pad; ++i) {
    step *= growth;
    pos += step;
    x.push_back(pos);
  }
  return x;
}

// `rows` node depths from 0, the first step `first`, each next one `growth` times longer.
inline std::vector<double> graded_rows(double first, double growth, int rows) {
  std::vector<double> z{0.0};
  double step = first;
  for (int j = 1; j < rows; ++j) {
    z.push_back(z.back() + step);
    step *= growth;
  }
  return z;
}

struct Quad {
  int a, b, m, n;  // electrode numbers (1-based)
};

// A record on the section x (columns) by z (rows), electrodes on the nodes
// `elec` (1-based node numbers), the quadrupoles `quads`, element (i, j)
// (1-based) of conductivity sigma(i, j) (S/m, complex) in cell cell(i, j)
// (1-based, ncell cells). Set-up as the run's set-up leaves it: pointers,
// distances, wavenumbers.
inline CR2::TCR2INPUT make_record(const std::vector<double>& x, const std::vector<double>& z,
                                  const std::vector<int>& elec, const std::vector<Quad>& quads,
                                  const std::function<cplx(int, int)>& sigma,
                                  const std::function<int(int, int)>& cell, int ncell) {
  CR2::TCR2INPUT in;
  in.Nx = static_cast<int>(x.size());
  in.Ny = static_cast<int>(z.size());
  in.NNode = in.Nx * in.Ny;
  in.NElem = (in.Nx - 1) * (in.Ny - 1);
  in.NElec = static_cast<int>(elec.size());
  in.NQuad = static_cast<int>(quads.size());
  in.NCell = ncell;
  for (int i = 1; i <= in.Nx; ++i)
    for (int j = 1; j <= in.Ny; ++j) {
      in.NodeX.push_back(x[i - 1]);
      in.NodeZ.push_back(z[j - 1]);
    }
  in.NodeColA = in.NodeX;
  in.NodeColB.assign(in.NodeX.size(), 0.0);
  for (int i = 1; i < in.Nx; ++i)
    for (int j = 1; j < in.Ny; ++j) {
      const int n = (i - 1) * in.Ny + j;
      in.ElemNodes.insert(in.ElemNodes.end(), {n, n + in.Ny, n + in.Ny + 1, n + 1});
      in.ElemLogSigma.push_back(std::log(sigma(i, j)));
      in.ElemCell.push_back(cell(i, j));
    }
  in.ElecNode = elec;
  for (const Quad& q : quads) {
    in.QuadA.push_back(q.a);
    in.QuadB.push_back(q.b);
    in.QuadM.push_back(q.m);
    in.QuadN.push_back(q.n);
  }
  CR2::POINTER(in.ElemNodes, in.DiagPtr, in.NNode, in.NElem, in.NodesPerElem);
  in.NSky = in.DiagPtr.back();
  in.SysMat.assign(static_cast<std::size_t>(in.NSky), 0.0);
  in.Pot.assign(static_cast<std::size_t>(in.NNode) * in.NElec, 0.0);
  in.NodeWork.assign(static_cast<std::size_t>(in.NNode), 0.0);
  in.CellWork.assign(static_cast<std::size_t>(ncell), 0.0);
  CR2::MINMAXD(in.NodeX, in.NodeZ, in.ElecNode, in.QuadA, in.QuadB, in.QuadM, in.QuadN, in.NQuad, in.DistMin,
               in.DistMax);
  CR2::GETWT(in.Kwn, in.KwnWeight, in.NKwn, in.DistMin, in.DistMax);
  return in;
}

// Node number of column i, row j (1-based) on a section of ny rows.
inline int node(int i, int j, int ny) { return (i - 1) * ny + j; }

// A store of nquad quadrupoles by ncell cells by nfreq slots, every value
// `fill`, every cell marked.
inline MIP2DJACOBIAN::TIP2DKERNELS make_store(int nquad, int ncell, int nfreq, cplx fill = 0.0) {
  MIP2DJACOBIAN::TIP2DKERNELS s;
  const std::vector<std::array<int, 2>> every(static_cast<std::size_t>(nquad), {1, ncell});
  s.allocate(nquad, ncell, nfreq, every);
  std::fill(s.Sens.begin(), s.Sens.end(), fill);
  return s;
}

// Stored sensitivity of quadrupole q, cell c, slot k (1-based).
inline cplx sens(const MIP2DJACOBIAN::TIP2DKERNELS& s, int q, int c, int k) { return s.cell(q, c)[k - 1]; }

}  // namespace fe2d_test
