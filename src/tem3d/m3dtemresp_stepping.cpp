// The electric field at the first time of the stepping.
#include <cstddef>
#include <vector>

#include "driver/marrays.hpp"
#include "numerics/physical_constants.hpp"
#include "tem3d/m3dtemresp.hpp"

namespace M3DTEMRESP {

namespace {

std::vector<double> g_face_work;  // one value per face; one 3D solve at a time

}  // namespace

void M3DTEMINITIALEFIELDFROMH(M3DTEMVARIABLES::T3DTEMOPERATORS& ops, std::span<const double> d,
                              std::span<const double> w, std::span<const double> H, std::span<double> E) {
  const std::size_t nfaces = H.size();
  MARRAYS::MARRAYSCHECKANDINCALLOCREAL(static_cast<int>(nfaces), g_face_work);
  for (std::size_t f = 0; f < nfaces; ++f) g_face_work[f] = phys::kMu0 * H[f] * w[f];
  MSMAT::SMATAMULTV_VECTOR(ops.CurlT, std::span<const double>(g_face_work.data(), nfaces), E);
  for (std::size_t e = 0; e < E.size(); ++e) E[e] /= d[e];
}

}  // namespace M3DTEMRESP
