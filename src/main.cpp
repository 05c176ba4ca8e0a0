// terrasond: forward modelling and inversion of geophysical soundings.
#include "driver/terrasond_main.hpp"

int main(int argc, char** argv) { return terrasond_main(argc, argv); }
