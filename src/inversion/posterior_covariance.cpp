#include "inversion/posterior_covariance.hpp"

MSMAT::TSPARSEMATCONTAINER spMCov;
