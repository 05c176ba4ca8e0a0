// Kernel state: change-flag protocol, cache invalidation, layer bookkeeping.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "driver/merror.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "kernels_test_util.hpp"
#include "support/fatal_message.hpp"

namespace {

// Drives the per-thread kernel state through its bookkeeping routines and checks what each leaves
// behind. A test writes change flags, depths or an earth into KernelState(), calls CHECKNEW or
// TRCONFIG, then reads the cache flags and layer records back from the same object. That object
// outlives a test on its thread, so the fixture replaces it before and after each one. CHECKNEW
// clears flags as it goes, which makes the order of calls within a test matter.
struct KernelStateTest : ::testing::Test {
  void SetUp() override { KernelState() = TKERNELSTATE{}; }
  void TearDown() override {
    KernelState() = TKERNELSTATE{};
    MERROR::set_test_handler(nullptr);
  }
};

std::string fatal_of_checknew() {
  return test_support::fatal_message([] { CHECKNEW(); });
}

TEST_F(KernelStateTest, CheckNewInvalidatesBySetAndResetsFlags) {
  TKERNELSTATE& S = KernelState();
  TKERNELCACHES& C = S.cache();
  // Marks one entry in each of the three sets as filled; it is repeated before most calls because
  // CHECKNEW wipes entries to -1.
  auto fill = [&] { C.model_flag(2, 260) = C.tx_flag(1, 3, -140) = C.rx_flag(0) = 1; };
  S.Omega = 2.0;
  // Model change with a bad NewTx: no message, everything reset.
  fill();
  S.NewModel = 1, S.NewTx = 7, S.NewRx = -1;
  CHECKNEW();
  EXPECT_EQ(C.model_flag(2, 260), -1);
  EXPECT_EQ(C.tx_flag(1, 3, -140), -1);
  EXPECT_EQ(C.rx_flag(0), -1);
  // NewModel stays 1 while the other two drop to -1, so the next step must clear it by hand.
  EXPECT_EQ(S.NewModel, 1);
  EXPECT_EQ(S.NewTx, -1);
  EXPECT_EQ(S.NewRx, -1);
  EXPECT_NEAR(std::abs(S.IOmegaMu0 - kt::cd(0.0, 2.0 * kt::kMu0)), 0.0, 1e-21);
  // Transmitter change keeps the model set.
  fill();
  S.NewModel = -1, S.NewTx = 1;
  CHECKNEW();
  EXPECT_EQ(C.model_flag(2, 260), 1);
  EXPECT_EQ(C.tx_flag(1, 3, -140), -1);
  EXPECT_EQ(C.rx_flag(0), -1);
  // Receiver change keeps the model and Tx sets; nothing changed keeps all.
  fill();
  S.NewRx = 1;
  CHECKNEW();
  EXPECT_EQ(C.tx_flag(1, 3, -140), 1);
  EXPECT_EQ(C.rx_flag(0), -1);
  fill();
  CHECKNEW();
  EXPECT_EQ(C.rx_flag(0), 1);
}

TEST_F(KernelStateTest, CheckNewMessages) {
  TKERNELSTATE& S = KernelState();
  // A fresh thread state has NewModel = 0.
  EXPECT_EQ(fatal_of_checknew(),
            "NewModel must equal either 1 or -1. Fatal Error in subroutine CheckNew. Please "
            "report this problem");
  // NewModel has to be -1 here: with 1, a bad NewTx is overwritten without a message.
  S.NewModel = -1, S.NewTx = 2;
  EXPECT_EQ(fatal_of_checknew(),
            "NewTx must equal either 1 or -1. Fatal ERROR in subroutine CheckNew. Please report "
            "this problem");
  S.NewModel = -1, S.NewTx = -1, S.NewRx = 0;
  EXPECT_EQ(fatal_of_checknew(),
            "NewRx must equal either 1 or -1. Fatal ERROR in subroutine CheckNew. Please report "
            "this problem");
}

TEST_F(KernelStateTest, LayerNumberAndConfiguration) {
  const std::vector<double> thick = {10.0, 20.0};  // layers 1, 2; basement 3 from 30 m
  // An interface depth belongs to the layer below it (10.0 gives layer 2), except the surface,
  // where 0.0 still counts as air, layer 0.
  struct Case {
    double z;
    int layer;
    double top;
  } cases[] = {{-5.0, 0, 0.0},  {0.0, 0, 0.0},   {1e-9, 1, 0.0},  {9.999, 1, 0.0},
               {10.0, 2, 10.0}, {29.9, 2, 10.0}, {30.0, 3, 30.0}, {1e5, 3, 30.0}};
  for (const Case& c : cases) {
    int layer = -1;
    double top = -1.0;
    LAYERNUMBER(layer, top, c.z, thick, 3);
    EXPECT_EQ(layer, c.layer) << c.z;
    EXPECT_EQ(top, c.top) << c.z;
  }
  int layer;
  double top;
  LAYERNUMBER(layer, top, 1e4, {}, 1);
  EXPECT_EQ(layer, 1);
  EXPECT_EQ(top, 0.0);

  TKERNELSTATE& S = kt::set_earth({{0.1, 10.0}, {0.1, 20.0}, {0.1, 0.0}}, 1.0);
  struct Config {
    double tz, rz;
    int code, tl, rl;
  } configs[] = {{-1, 0, 1, 0, 0}, {40, 50, 2, 3, 3}, {12, 15, 3, 2, 2}, {0, 5, 4, 0, 1}, {10, 9, 4, 2, 1}};
  for (const Config& c : configs) {
    S.TxZ = c.tz, S.RxZ = c.rz;
    TRCONFIG();
    EXPECT_EQ(S.TxRxLayer[0], c.code) << c.tz << " " << c.rz;
    EXPECT_EQ(S.TxRxLayer[1], c.tl);
    EXPECT_EQ(S.TxRxLayer[2], c.rl);
  }
  S.TxZ = 10.0, S.RxZ = 35.0;
  TRCONFIG();
  EXPECT_EQ(S.TxLayerTop, 10.0);
  EXPECT_EQ(S.RxLayerTop, 30.0);
  // A half-space: any two buried points are both in the basement.
  kt::set_earth({{0.1, 0.0}}, 1.0);
  // set_earth leaves the old 10 m and 20 m in Thick; if they still counted, these depths would
  // fall in layers 1 and 3 and give code 4.
  S.TxZ = 3.0, S.RxZ = 300.0;
  TRCONFIG();
  EXPECT_EQ(S.TxRxLayer[0], kernel::kBothBasement);
}

TEST_F(KernelStateTest, EveryThreadHasItsOwnState) {
  KernelState().NLay = 7;
  KernelState().cache().rx_flag(5) = 1;
  std::thread t([] {
    EXPECT_EQ(KernelState().NLay, 0);
    EXPECT_EQ(KernelState().cache().rx_flag(5), 0);
    KernelState().NLay = 3;
  });
  // Joining first ensures the other thread has written its NLay of 3 before this thread's 7 is
  // checked.
  t.join();
  EXPECT_EQ(KernelState().NLay, 7);
}

TEST(VerticalWavenumber, OutgoingBranchForLosslessMedia) {
  // lambda below k (lossless): purely imaginary with Im > 0, not the -0 branch.
  const kt::cd u = kernel::vertical_wavenumber(1.0, kt::cd(4.0, 0.0));
  EXPECT_EQ(u.real(), 0.0);
  EXPECT_NEAR(u.imag(), std::sqrt(3.0), 1e-15);
  // The root of -3 can land on either side of the branch cut depending on the sign of a zero
  // imaginary part, so both zeros are tried.
  const kt::cd u2 = kernel::vertical_wavenumber(1.0, kt::cd(4.0, -0.0));
  EXPECT_GT(u2.imag(), 0.0);
  // Lossy: Re > 0 and the same root as the plain formula.
  const kt::cd k2(1.0, -2.0);
  // The first argument is the squared wavenumber: 3.0 enters the root as it stands, giving sqrt(2
  // + 2i).
  EXPECT_EQ(kernel::vertical_wavenumber(3.0, k2), std::sqrt(3.0 - k2));
}

}  // namespace
