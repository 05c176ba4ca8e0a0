// The kernels run on per-thread state: several threads computing different
// models at once get exactly the serial results.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "forward/kernels/loops.hpp"
#include "forward/kernels/mtresp.hpp"
#include "forward/kernels/vmd.hpp"
#include "kernels_test_util.hpp"

namespace {

using kt::cd;

// Loop Hz, VMD Hx and the plane-wave E at one receiver for model `k`.
std::vector<cd> fields(int k) {
  const std::vector<kt::Layer> earth = {{0.01 * (k + 1), 10.0 + k, 1.0 + 0.1 * k}, {0.002, 0.0}};
  std::vector<cd> out;
  TKERNELSTATE& S = kt::set_earth(earth, 100.0 * (k + 1));
  S.LoopRadius = 10.0;
  S.RxType = kernel::kHz;
  kt::place(S, 0, 0, -1.0, 30.0, 0.0, 5.0);
  int flag;
  LOOP(30.0, 30.0, -1, flag);
  out.push_back(HankelResults().HankelValue[0]);
  S.NewModel = S.NewTx = S.NewRx = 1;
  S.RxType = kernel::kHx;
  VMDIP1(30.0, 30.0, -1, flag, true);
  out.push_back(HankelResults().HankelValue[0]);
  out.push_back(S.hankel().HankelValue2[0]);
  S.NewModel = 1;
  cd H, E;
  MTRESP(H, E, 2.0);
  out.push_back(E);
  return out;
}

TEST(KernelThreads, ConcurrentModelsMatchSerialResults) {
  constexpr int kModels = 8;
  std::vector<std::vector<cd>> serial(kModels), parallel(kModels);
  for (int k = 0; k < kModels; ++k) serial[k] = fields(k);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int k = t; k < kModels; k += 4) parallel[k] = fields(k);
    });
  for (auto& th : threads) th.join();
  for (int k = 0; k < kModels; ++k) EXPECT_EQ(serial[k], parallel[k]) << k;
  KernelState() = TKERNELSTATE{};
}

}  // namespace
