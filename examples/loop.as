; A small high-end program: count down in a loop.
WREG	equ	0xFE8		; the working register in the access bank
start:
	movlw	5
again:
	decfsz	WREG, f, a
	goto	again
	goto	start
