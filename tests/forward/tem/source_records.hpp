// The source record of this thread's transient kernels reset to a unit vertical
// moment of source type stype, no frequency scaling, no kernel model and an
// empty, inactive response cache (the time-kernel tests start from it).
#pragma once

#include "forward/fem/source_fields.hpp"

namespace tem_records {

inline void reset_source(TSOURCESTATE& F, int stype) {
  F.SType = stype;
  F.FreqScaleOn = 0;
  F.FreqScale = 1.0;
  F.KernelModel = 0;
  F.TxMoment = {0.0, 0.0, 1.0};
  F.TEMRespCache.Active = false;
  F.TEMRespCache.clear();
}

}  // namespace tem_records
