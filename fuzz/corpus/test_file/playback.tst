test echo a
=echo a
!echo *
=extra
fail
test nothing
TESTECHO /WARNING  careful
TESTMSG hello \n there
TESTSTAT
TESTMODE stop
test echo b
=echo c
