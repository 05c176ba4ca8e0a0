Dipping plate: inversion of conductance, depth and dip
5 0
1 10 sounding1.tem
1 10 sounding2.tem
1 10 sounding3.tem
1 10 sounding4.tem
1 10 sounding5.tem
10
2 1 8 3
 10 -1
 1000 0.001
 1000 0.001
 60 -1
 300 0.001
 150 0.001
 450 0.001
 405 -1
 100 0.001
 500 0.001
 30 0.001
 -1 -1
