// The MRS grid settings of a test, put back when the fixture ends.
#pragma once

#include <cstdint>

#include "driver/orgconvalues.hpp"

namespace mrs_test {

// The kernels' grids: the first depth (m) and the deepest relative to the loop
// side, the depths per decade of the shallow and the deep part, the horizontal
// samples in each, and the layer-count floor NMinLay (none by default).
inline void set_depth_grid(double min_depth, double max_rel_depth, int n_dec_shallow, int n_dec_deep,
                           int n_samp_shallow, int n_samp_deep, int n_min_lay = 0) {
  using namespace OrgConValues;
  MinDepth = min_depth;
  MaxRelDepth = max_rel_depth;
  NDecShallow = n_dec_shallow;
  NDecDeep = n_dec_deep;
  NSampInShallow = n_samp_shallow;
  NSampInDeep = n_samp_deep;
  NMinLay = n_min_lay;
}

class GridSettings {
 public:
  GridSettings() { set_depth_grid(1.0, 5.0, 5, 20, 20, 10); }
  ~GridSettings() {
    set_depth_grid(min_depth_, max_rel_depth_, n_dec_shallow_, n_dec_deep_, n_shallow_, n_deep_, n_min_lay_);
  }
  GridSettings(const GridSettings&) = delete;
  GridSettings& operator=(const GridSettings&) = delete;

 private:
  double min_depth_ = OrgConValues::MinDepth, max_rel_depth_ = OrgConValues::MaxRelDepth;
  std::int32_t n_dec_shallow_ = OrgConValues::NDecShallow, n_dec_deep_ = OrgConValues::NDecDeep;
  std::int32_t n_shallow_ = OrgConValues::NSampInShallow, n_deep_ = OrgConValues::NSampInDeep;
  std::int32_t n_min_lay_ = OrgConValues::NMinLay;
};

}  // namespace mrs_test
