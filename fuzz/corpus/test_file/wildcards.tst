test echo $$argv1 $$argc
= echo x 3
  =A*C?
ABxC1
=[4mred[24m ; c
[7mred
test echo a
