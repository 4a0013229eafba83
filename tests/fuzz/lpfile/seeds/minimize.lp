\ a comment
Minimize
 obj: 2 x + 3 y - 1
Subject To
 c1: x + y >= 1
 c2: x - y <= 0.5
 x =< 4
Binaries
 y
End
