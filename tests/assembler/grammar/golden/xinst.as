; the extended instruction set
	psect	text,class=CODE,delta=2
	addwf	[2],w
	decfsz	[3],f
	movwf	[4]
	clrf	[5]
	cpfseq	[6]
	bsf	[7],3
	addulnk	4
	subulnk	5
	pushl	0x20
	movsf	[1],buf
	movsfl	[2],buf
	movss	[3],[4]
	addfsr	1,8
	subfsr	2,9
	callw
	movffl	buf,0x123
	psect	data,class=RAM,space=1
buf:	ds	1
