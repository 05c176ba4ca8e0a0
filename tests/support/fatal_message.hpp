// Test support shared by every area: the message of the fatal exit.
#pragma once

#include <string>
#include <utility>

#include "driver/merror.hpp"

namespace test_support {

// Runs `body` with the throwing handler of the fatal exit in force and returns
// the trimmed message of the fatal exit it reaches ("" when it returns
// normally). The handler installed before the call is put back afterwards.
template <class F>
std::string fatal_message(F&& body) {
  MERROR::TestHandler previous = MERROR::test_handler();
  MERROR::install_throwing_handler();
  std::string msg;
  try {
    std::forward<F>(body)();
  } catch (const MERROR::FatalError& e) { msg = e.what(); }
  MERROR::set_test_handler(std::move(previous));
  return msg;
}

}  // namespace test_support
