Central-loop sounding over a 100 ohm-m half-space: forward response
1 0
1 1 sounding.tem
-1
1 0 0 0
 100 -1
