#include "inversion/eminv.hpp"

void EMINV() {}
