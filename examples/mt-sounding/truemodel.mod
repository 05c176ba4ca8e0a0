Magnetotelluric sounding: true model
1 0
1 1 sounding.mtd
-1
3 0 0 0
 100 -1 99
 10 -1 99
 1000 -1
 500 -1 99
 1500 -1
 -1 -1
 -1 -1
