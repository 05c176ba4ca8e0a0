Job
1 0
1 1 sounding.tem
10
1 0 0 0
 100 0.5
