; A small high-end program: count down in a loop.
start:
	movlw	5
again:
	decfsz	WREG, f, a
	goto	again
	goto	start
