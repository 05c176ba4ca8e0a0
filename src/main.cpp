// terrasond: forward modelling and inversion of geophysical soundings.
#include "app/terrasond_main.hpp"

int main(int argc, char** argv) { return terrasond_main(argc, argv); }
