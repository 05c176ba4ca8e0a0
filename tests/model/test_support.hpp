// Shared set-up of the model-record tests: the settings registry with its
// defaults copied into the plain setting variables, and the throwing handler of
// the fatal exit.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "driver/mconio.hpp"
#include "driver/merror.hpp"
#include "driver/mparveloinc.hpp"
#include "support/fatal_message.hpp"

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MPARVELOINC::INITCON();
    MCONIO::INITORGCONVALUES();
    MERROR::install_throwing_handler();
  }
  void TearDown() override { MERROR::set_test_handler(nullptr); }
};

using test_support::fatal_message;
