; every instruction form
	psect	text,class=CODE,local,delta=2
	global	main
main:	movlw	5
	movwf	0xFE8,c
	movwf	buf,w		; becomes movf
	addwf	buf,w,b
	subwf	buf,f
	swapf	buf
	rlcf	0xFD8,1,0
	decfsz	buf,f,b
	mulwf	buf,b
	cpfseq	0xFE8
	clrf	buf,c
	setf	c:buf
	bcf	0xFD8,2,c
	bsf	buf,c,3
	btfss	buf,b,1
	movff	buf,0xFE8
	bra	main
	bz	main
	rcall	main
	goto	main
	call	main,f
	call	main,0
	return	f
	retfie
	banksel	buf
	lfsr	2,0x100
	addlw	0x10
	retlw	'A'
	movlb	3
	tblrd	*+
	tblwt	+*
	tblrdpostdec
	push
	pop
	clrwdt
	nop
	daw
	sleep
