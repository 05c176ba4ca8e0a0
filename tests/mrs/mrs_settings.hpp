// The MRS grid settings of a test, put back when the fixture ends.
#pragma once

#include <cstdint>

#include "driver/orgconvalues.hpp"

namespace mrs_test {

class GridSettings {
 public:
  GridSettings() {
    using namespace OrgConValues;
    MinDepth = 1.0;
    MaxRelDepth = 5.0;
    NDecShallow = 5;
    NDecDeep = 20;
    NSampInShallow = 20;
    NSampInDeep = 10;
    NMinLay = 0;
  }
  ~GridSettings() {
    using namespace OrgConValues;
    MinDepth = min_depth_;
    MaxRelDepth = max_rel_depth_;
    NDecShallow = n_dec_shallow_;
    NDecDeep = n_dec_deep_;
    NSampInShallow = n_shallow_;
    NSampInDeep = n_deep_;
    NMinLay = n_min_lay_;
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
