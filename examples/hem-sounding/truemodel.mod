Airborne coil-pair sounding: true model
1 0
1 1 sounding.hem
-1
3 0 0 0
 100 -1 99
 20 -1 99
 300 -1
 8 -1 99
 15 -1
 -1 -1
 -1 -1
