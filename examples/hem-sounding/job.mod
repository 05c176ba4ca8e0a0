Airborne coil-pair sounding: three-layer inversion from a uniform start
1 0
1 1 sounding.hem
30
3 0 0 0
 100 -1 99
 100 -1 99
 100 -1
 5 -1 99
 20 -1
 -1 -1
 -1 -1
