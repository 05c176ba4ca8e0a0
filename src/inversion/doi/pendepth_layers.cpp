// The DOI model of multi-parameter models: parameters per layer, the DOI
// boundaries and the common layer count, the merge of a model's boundaries
// with the DOI boundaries and the layer parameters of the merged model.
#include <algorithm>
#include <cmath>
#include <vector>

#include "driver/orgconvalues.hpp"
#include "inversion/doi/pendepth.hpp"
#include "inversion/doi/pendepth_internal.hpp"
#include "model/mdata.hpp"
#include "model/mmesh2d.hpp"
#include "model/mmodel.hpp"

namespace {

// Limit of the relative distance of an absorbed DOI boundary: 0.1 in single
// precision, so that a distance of exactly one tenth counts as below.
constexpr double kAbsorbLimit = double(0.1f);

using doi_detail::at;
using doi_detail::boundaries;

// Two-dimensional mode of the DOI grid: data set 1 DC, DC/IP or SIP with a
// two-dimensional model 1.
bool mesh_grid(const MMODEL::TMOD& mod) {
  const int t = doi_detail::set1_dtype();
  return (t == MDATA::kDTypeDC || t == MDATA::kDTypeDCIP || t == MDATA::kDTypeSIP) &&
         doi_detail::model1_is_2d(mod);
}

}  // namespace

void check_doi_settings() {
  doi_detail::require_grid_layers(OrgConValues::DOINLayers);
  // In mesh mode the thicknesses come from the mesh nodes, so the two grid depths are not used and
  // need no check.
  if (!mesh_grid(*MMODEL::Mod)) doi_detail::require_grid_depths();
}

int MODELNPAR(int m) {
  const MTMODID::TMODIDEXTENDED& id = MMODEL::Mod->ID[at(m)];
  switch (id.ModType) {
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 8:
    case 10:
    case 51:
    case 52: return 1;
    case 3: return 3;
    case 7:
    case 9: return 2;
    // Types not listed above use the count stored with the model.
    default: return id.NParSec;
  }
}

// Each boundary in D, taken in order, absorbs at most one free DOI boundary: the nearest one
// closer than the limit, relative to the DOI depth. For z = 1, 2, 4 and D = 1.95, 2.1, the first
// absorbs 2; the second finds 2 taken and 4 too far, so the count is 1. The depths in z are
// divisors and must not be zero.
int doi_absorb(std::span<const double> D, std::span<const double> z, std::vector<bool>& Absorbed) {
  const std::size_t nz = z.size();
  Absorbed.assign(nz, false);
  int a = 0;
  for (const double d : D) {
    const auto dist = [&](std::size_t l) { return std::fabs(d - z[l]) / z[l]; };
    std::size_t l = 0;
    while (l < nz && (Absorbed[l] || !(dist(l) < kAbsorbLimit))) ++l;
    // No free DOI boundary is close enough, so this model boundary absorbs none.
    if (l == nz) continue;
    std::size_t best = l;
    for (std::size_t j = l + 1; j < nz; ++j)
      if (!Absorbed[j] && dist(j) < dist(best)) best = j;
    Absorbed[best] = true;
    ++a;
  }
  return a;
}

void COMPUTENEWDOINLAYERSMAXNPAR(std::span<double> Depths, int N, std::span<const double> Par, int /*NPar*/,
                                 int& K, int& P) {
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  std::vector<double> thk(static_cast<std::size_t>(std::max(N - 1, 1)), 0.0);
  if (mesh_grid(mod)) {
    doi_detail::require_grid_layers(N);
    const auto& e = MMESH2D::LowResMesh.NodeElev;
    if (e.extent(0) < 1 || e.extent(1) < N + 1)
      doi_detail::fail("The low-resolution mesh has fewer node rows than the DOI layers need",
                       doi_detail::kTagNewThk);
    // Node elevations of the first column, upper minus lower.
    for (int k = 1; k <= N - 1; ++k) thk[at(k)] = e(1, k) - e(1, k + 1);
  } else {
    std::vector<double> depth(static_cast<std::size_t>(std::max(N, 1)));
    PENDEPTHNEWTHK(thk, depth, N);
  }
  Depths[0] = thk[0];
  for (int k = 2; k <= N - 1; ++k) Depths[at(k)] = Depths[at(k - 1)] + thk[at(k)];
  // Only the first N - 1 depths are boundaries; the last entry repeats the thickness of layer N -
  // 1 to give the half-space a nominal bottom.
  Depths[at(N)] = Depths[at(N - 1)] + thk[at(N - 1)];

  const std::span<const double> z(Depths.data(), static_cast<std::size_t>(N - 1));
  std::vector<bool> absorbed;
  K = N;
  P = 0;
  for (int m = 1; m <= mod.NModels; ++m) {
    P = std::max(P, MODELNPAR(m));
    const int M = mod.ID[at(m)].NLay;
    // Without absorption the merged model has N - 1 + M - 1 boundaries and so N + M - 1 layers;
    // each absorbed boundary removes one. With N = 20, M = 4 and two absorbed, c is 21.
    int c = N - 1 + M;
    if (M >= 2) {
      const std::span<const double> t = Par.subspan(at(doi_detail::first_thickness(mod, m)),
                                                    static_cast<std::size_t>(M - 1));
      c -= doi_absorb(boundaries(t, M), z, absorbed);
    }
    // The largest count over the models, so that each fits into one common K.
    K = std::max(K, c);
  }
}

void PENDEPTHMERGETHK(std::span<const double> Thk, int M, std::span<const double> Depths, int N,
                      std::span<double> NewThk, std::span<double> Centres, int K) {
  const std::vector<double> D = boundaries(Thk, M);
  const std::span<const double> z = Depths.first(static_cast<std::size_t>(N - 1));
  std::vector<bool> absorbed;
  // Must match the count in COMPUTENEWDOINLAYERSMAXNPAR, as B below has room for K - 1 boundaries
  // and K may not be smaller than c.
  const int c = N + M - 1 - doi_absorb(D, z, absorbed);

  // Merged boundaries B(1 .. nb), increasing; room for K - 1.
  std::vector<double> B(static_cast<std::size_t>(K - 1), 0.0);
  // The model's own boundaries go in first and unchanged, so where a DOI boundary was absorbed the
  // model's depth is the one that stays.
  std::copy(D.begin(), D.end(), B.begin());
  int nb = M - 1, from = 2;
  const auto insert_at = [&](int j, double w) {
    std::copy_backward(B.begin() + (j - 1), B.begin() + nb, B.begin() + (nb + 1));
    B[at(j)] = w;
    ++nb;
  };
  for (int l = 1; l <= N - 1; ++l) {
    if (absorbed[at(l)]) continue;
    const double w = z[at(l)];
    // The nb == 0 test comes first because there is no last boundary to read in an empty list.
    if (nb == 0 || w > B[at(nb)]) {
      B[at(++nb)] = w;
    } else if (w < B[0]) {
      insert_at(1, w);
    } else {
      for (int j = std::max(from, 2); j <= nb; ++j) {
        if (B[at(j - 1)] < w && w < B[at(j)]) {
          insert_at(j, w);
          // DOI depths increase, so the next one cannot belong above this position and the search
          // resumes here.
          from = j;
          break;
        }
      }
    }
  }
  // The deepest finite layer split evenly into K - c + 1 layers.
  if (K > c) {
    // Both ends are read before the loop overwrites B(c - 1). With c = 5, K = 7, B(3) = 10 and
    // B(4) = 16, the step is 2 and B(4 .. 6) becomes 12, 14, 16, so the half-space top stays at
    // 16.
    const double b0 = B[at(c - 2)];
    const double s = (B[at(c - 1)] - b0) / (K - c + 1);
    for (int i = 1; i <= K - c + 1; ++i) B[at(c - 2 + i)] = b0 + i * s;
  }
  NewThk[0] = B[0];
  Centres[0] = B[0] / 2.0;
  for (int i = 2; i <= K - 1; ++i) {
    NewThk[at(i)] = B[at(i)] - B[at(i - 1)];
    Centres[at(i)] = B[at(i - 1)] + NewThk[at(i)] / 2.0;
  }
  // The half-space point lies half of the last finite thickness below its top, as in the DOI grid.
  Centres[at(K)] = Centres[at(K - 1)] + NewThk[at(K - 1)];
}

void PENDEPTHNEWPAR(std::span<const double> Source, int /*Len*/, int M, std::span<const double> NewThk, int K,
                    std::span<double> NewPar, int np) {
  // Source stores np blocks of M layer values and then the thicknesses.
  const std::vector<double> D = boundaries(Source.subspan(static_cast<std::size_t>(np * M)), M);
  double b = 0.0;
  int j = 1;
  const auto take = [&](int i, int L) {
    // Values are grouped by parameter, in blocks of M in Source and K in NewPar. With M = 4 and K
    // = 10, parameter 2 of source layer 3 moves from position 7 to position 15 for merged layer 5.
    for (int p = 1; p <= np; ++p) NewPar[at((p - 1) * K + i)] = Source[at((p - 1) * M + L)];
  };
  for (int i = 1; i <= K - 1; ++i) {
    // b is the bottom of merged layer i, and the source layer holding it supplies the values; a
    // bottom on a boundary counts to the layer above. For D = 5, 12, bottoms 5, 8 and 13 select
    // layers 1, 2 and 3. Since b does not decrease, j need not be reset.
    b += NewThk[at(i)];
    int L = 0;
    if (b <= D[0]) {
      L = 1;
    } else if (b > D[at(M - 1)]) {
      L = M;
    } else {
      while (j <= M - 2 && !(D[at(j)] < b && b <= D[at(j + 1)])) ++j;
      L = j + 1;
    }
    take(i, L);
  }
  // The half-space has no bottom to compare and takes the last source layer.
  take(K, M);
}
