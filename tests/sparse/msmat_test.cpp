#include <gtest/gtest.h>
#include "sparse/msmat.hpp"
TEST(Smat, Builds) { MSMAT::TSPARSEMATCONTAINER m; EXPECT_FALSE(MSMAT::SMATEXISTS(m)); }
