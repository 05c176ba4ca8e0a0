/*
 * Checks that model_directory cuts a name after its last slash or backslash, keeps the separators
 * as written and drops a leading "./" or ".\".
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "driver/run_state.hpp"

TEST(MainNames, ModelDirectoryOfEachNameForm) {
  // Expected for a bare file name only; "./model.mod" gives an empty string.
  const std::string cwd = std::filesystem::current_path().string() + "/";
  const struct {
    const char* name;
    std::string dir;
  } cases[] = {
      {"C:\\data\\model.mod", "C:\\data\\"},
      {"C:/data/model.mod", "C:/data/"},
      {".\\sub\\model.mod", "sub\\"},
      {"./sub/deeper/model.mod", "sub/deeper/"},
      {"./model.mod", ""},
      {".\\model.mod", ""},
      {"/abs/dir/model.mod", "/abs/dir/"},
      {"rel dir/model.mod", "rel dir/"},
      {"..\\up\\model.mod", "..\\up\\"},
      {"model.mod", cwd},
  };
  for (const auto& c : cases) EXPECT_EQ(model_directory(c.name), c.dir) << c.name;
}
