// Shared set-up of the frequency-domain and magnetotelluric file tests: the
// transient file tests' fixture (fresh container and table, log in a file,
// scratch folder) with a read through any of the readers.
#pragma once

#include <string>

#include "../tem/tem_file_support.hpp"
#include "driver/string_helpers.hpp"

namespace fd_test {

using tem_test::fatal;

class FileTest : public tem_test::TemFileTest {
 protected:
  void TearDown() override {
    MVOXELVARIABLES::VoxelMode = false;
    TemFileTest::TearDown();
  }
  // Writes `text` as a new set's file and reads it with `reader(set)` as the
  // input stage does (NDataT raised afterwards).
  template <class Reader>
  int read(Reader reader, const std::string& text, const std::string& name, int mtype = 1) {
    const int n = add_set(name, mtype);
    std::ofstream(path(name)) << text;
    reader(n);
    MDATA::Dat.NDataT += MDATA::Dat.DataSet[n - 1].NData;
    return n;
  }
  template <class Reader>
  std::string read_fails(Reader reader, const std::string& text, const std::string& name, int mtype = 1) {
    const tem_test::Fatal f = fatal([&] { read(reader, text, name, mtype); });
    if (!f.message.empty()) { EXPECT_EQ(f.level, 1); }
    return f.message;
  }
};

}  // namespace fd_test
