	psect	data,class=RAM,space=1,local,ovrld
	psect	code,class=CODE,reloc=2,size=0x100,optim=inline:pa
	global	entry,ext
	extrn	ext
	signat	entry,4217
	fnsize	entry,2,3
	fncall	entry,ext
	fnroot	entry
K	equ	4
V	set	1
V	set	V+1
	dabs	1,0x60,2,dvar
; data
	psect	data
tbl:	db	1,K,V
	dw	tbl-here,high tbl,low(tbl)+16
here:	ds	K*2
	psect	code
entry:	goto	tbl
	if	K = 4
	movlw	1
	else
	movlw	2
	endif
	org	0x20
	align	2
	messg	"hello"
	call	ext
1:	bra	1b
	bra	1f
1:	nop
	end	entry
