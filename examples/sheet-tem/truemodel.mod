Dipping plate: true model
5 0
1 10 sounding1.tem
1 10 sounding2.tem
1 10 sounding3.tem
1 10 sounding4.tem
1 10 sounding5.tem
-1
2 1 16 6
 20 -1
 1000 0.001
 1000 0.001
 40 -1
 300 0.001
 150 0.001
 450 0.001
 420 -1
 100 0.001
 500 0.001
 30 0.001
 -1 -1
