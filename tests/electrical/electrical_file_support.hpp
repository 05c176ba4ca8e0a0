// Shared set-up of the electrical data-file tests: the transient data-file
// fixture (fresh container and data table, log in a file, scratch folder),
// plus the models of the data sets.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "forward/tem/tem_file_support.hpp"
#include "model/mtmodid.hpp"
#include "support/log_file.hpp"

namespace elec_test {

using tem_test::fatal;

// Every prefix of `text` whose length is a multiple of `step`, then every copy
// with one line replaced by a word.
inline std::vector<std::string> damaged_texts(const std::string& text, std::size_t step = 1) {
  std::vector<std::string> copies;
  for (std::size_t k = 0; k < text.size(); k += step) copies.push_back(text.substr(0, k));
  const std::vector<std::string> lines = test_support::lines(text);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::string c;
    for (std::size_t j = 0; j < lines.size(); ++j) c += (j == k ? std::string("word") : lines[j]) + "\n";
    copies.push_back(c);
  }
  return copies;
}

class ElectricalFileTest : public tem_test::TemFileTest {
 protected:
  void SetUp() override {
    TemFileTest::SetUp();
    MTMODID::ModTypeID.assign(2, MTMODID::TMODIDEXTENDED{});
    MTMODID::ModTypeID[1].Is2D = true;  // model 2 is two-dimensional
  }
  void TearDown() override {
    MTMODID::ModTypeID.clear();
    TemFileTest::TearDown();
  }

  // Writes `text` as a new set's file (for model `model`) and reads it with
  // `reader` as the input stage does, adding the count afterwards.
  int read_with(const std::function<void(int)>& reader, const std::string& text, const std::string& name,
                int model = 1) {
    const int n = add_set(name);
    MDATA::Dat.SetModel(1, n) = model;
    std::ofstream(path(name)) << text;
    reader(n);
    MDATA::Dat.NDataT += MDATA::Dat.DataSet[n - 1].NData;
    return n;
  }
  // The message of a failing read (level 1 checked), "" when it returns.
  std::string fails_with(const std::function<void(int)>& reader, const std::string& text,
                         const std::string& name, int model = 1) {
    const tem_test::Fatal f = fatal([&] { read_with(reader, text, name, model); });
    if (!f.message.empty()) { EXPECT_EQ(f.level, 1); }
    return f.message;
  }

  // The message of `reader` on a set whose file does not exist.
  std::string missing_file_message(const std::function<void(int)>& reader, const std::string& name) {
    MDATA::Dat = MDATA::TDAT{};
    return fatal([&] { reader(add_set(name)); }).message;
  }

  // Runs `reader` on a new set with file `name` holding `text` through the
  // real fatal exit: status 1, `message` and the fatal line in the ".err"
  // file, and the log keeping `opening` before them.
  void expect_real_exit(const std::function<void(int)>& reader, const std::string& name,
                        const std::string& text, const std::string& message, const std::string& opening) {
    const std::string err = path("run.err");
    MERROR::ErrFile = err;
    const int n = add_set(name);
    std::ofstream(path(name)) << text;
    EXPECT_EXIT(reader(n), ::testing::ExitedWithCode(1), "");
    MERROR::ErrFile.clear();
    std::ifstream in(err);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), message + "\nFatal error in program Terrasond\n");
    EXPECT_EQ(log(), opening + "\n\n" + message + "\nFatal error in program Terrasond\n");
  }

  // Reads every prefix of `text` and every copy with one line replaced by a
  // word: each read returns or ends with a message naming the file.
  // Returns the number of damaged copies that ended with a message.
  int damaged_copies(const std::function<void(int)>& reader, const std::string& text) {
    int failed = 0;
    for (const std::string& c : damaged_texts(text)) {
      MDATA::Dat = MDATA::TDAT{};
      const std::string msg = fails_with(reader, c, "damaged.dat");
      if (msg.empty()) continue;
      ++failed;
      const std::string tail = " file: " + path("damaged.dat");
      EXPECT_TRUE(msg.size() >= tail.size() && msg.compare(msg.size() - tail.size(), tail.size(), tail) == 0)
          << msg;
    }
    return failed;
  }
};

}  // namespace elec_test
