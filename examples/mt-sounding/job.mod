Magnetotelluric sounding: three-layer inversion from a uniform start
1 0
1 1 sounding.mtd
30
3 0 0 0
 300 -1 99
 300 -1 99
 300 -1
 300 -1 99
 1000 -1
 -1 -1
 -1 -1
