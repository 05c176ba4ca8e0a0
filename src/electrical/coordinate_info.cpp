// Re-reading electrode coordinates from the data files.
#include "electrical/coordinate_info.hpp"

#include <cstddef>
#include <memory>
#include <string>

#include "driver/line_reader.hpp"
#include "driver/list_directed.hpp"
#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"

namespace {
// Reads electrode coordinates again from a set's data file by going to the line remembered for
// each datum. One reader moves forward through the file and is reopened when a wanted line already
// lies behind it.
constexpr std::size_t kLineWidth = 256;
}

void MIPRETRIEVECOORDINATEINFO(int K, std::span<double> Coords, int Lo, int Hi, int N) {
  // Nothing asked for returns before the file is touched, so a lost file does not matter then.
  if (Hi < Lo || N <= 0) return;
  const std::string file = trimmed(MDATA::Dat.DataSet[static_cast<std::size_t>(K - 1)].DataFile);
  auto fail = [&] { MERROR::FATALEXIT("Error re-reading electrode coordinates in file " + file, 1); };
  const auto rows = static_cast<std::size_t>(Hi - Lo + 1);
  if (Coords.size() < rows * static_cast<std::size_t>(N)) fail();
  auto unit = std::make_unique<ldio::LineReader>(file);
  if (!unit->is_open()) fail();
  std::string line;
  for (int j = Lo; j <= Hi; ++j) {
    // A datum without a remembered line gets 0, which the test below turns into the fatal exit, as
    // line numbers start at 1.
    const int target = j >= 1 && j <= static_cast<int>(MEMINV::DataFileLine.size())
                           ? MEMINV::DataFileLine[static_cast<std::size_t>(j - 1)]
                           : 0;
    if (target < 1) fail();
    if (target <= unit->line_number()) {  // back to the start
      unit = std::make_unique<ldio::LineReader>(file);
      if (!unit->is_open()) fail();
    }
    while (unit->line_number() < target)
      if (!unit->next(line, kLineWidth)) fail();
    TRIM(line);
    ldio::ListReader r(line);
    for (int c = 0; c < N; ++c) {
      double v = 0.0;
      if (r.read(v) != ldio::Status::Ok) fail();
      // With Lo = 5 and Hi = 7 there are 3 rows, so the second number of datum 6 goes to index 1 +
      // 1 * 3 = 4.
      Coords[static_cast<std::size_t>(j - Lo) + static_cast<std::size_t>(c) * rows] = v;
    }
  }
}
