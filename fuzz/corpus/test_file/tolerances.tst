=[:0.1]5.0V
5.05V
=[:%10]100mA
0.105A
=[:1 5
5
=[:]5
5
=[:-2u]3m then [x] [:1]
3m then [x] 9
="  quoted ; comment"
  quoted
