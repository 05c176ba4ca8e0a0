#include "electrical/mipstd.hpp"

namespace MIPSTD {

std::array<double, 4> IPFactor = {1.0, 1.0, 1.0, 1.0};
bool IPOff = false;
bool IPMaxRelChange = false;
std::vector<int> DCOnes;
std::vector<int> IPOnes;

}  // namespace MIPSTD
