; instruction forms beyond the first fixture
	psect	text,class=CODE,delta=2
	global	start
start:	andwf	buf,w,c
	iorwf	buf,f,b
	xorwf	buf,0,1
	comf	buf,w
	decf	buf,c
	incf	buf,b,f
	addwfc	buf,w,c
	subfwb	buf,f
	subwfb	buf,w
	rlncf	buf,f
	rrcf	buf,f
	rrncf	buf,w
	movf	buf,w,c
	dcfsnz	buf,w
	incfsz	buf,f,c
	infsnz	buf,f
	cpfsgt	buf,c
	cpfslt	buf,b
	tstfsz	buf
	negf	buf,1
	btg	buf,7,c
	btfsc	buf,0
	bcf	buf,b,2
	movff	buf,c,0xFE8
	ljmp	start
	fcall	start
	bc	start
	bn	start
	bnc	start
	bnn	start
	bnov	start
	bnz	start
	bov	start
	sublw	1
	andlw	0x0F
	iorlw	0x80
	xorlw	0xFF
	mullw	3
	tblrd	*
	tblrd	*-
	tblwt
	tblrdpostinc
	tblrdpreinc
	tblwtpostinc
	tblwtpostdec
	tblwtpreinc
	halt
	reset
	nop2
	clrw
	retfie	1
	return	0
	call	start,1
	trap
	tret
	dboff
	dbout
	extexit
	dbin
	setcnt	4
	pagesel	start
	psect	data,class=RAM,space=1
buf:	ds	1
