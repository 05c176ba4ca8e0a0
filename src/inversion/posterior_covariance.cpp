// The posterior model covariance of the last analysis step (the coupled, then
// the uncoupled analysis).
#include "inversion/posterior_covariance.hpp"

MSMAT::TSPARSEMATCONTAINER spMCov;
