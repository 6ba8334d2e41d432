; directive families beyond the first fixture
	processor	18x400
	title	"more directives"
	subtitle	"second line"
	pagelength	60
	pagewidth	132
	list	c=132,n=60,t=on
	opt	nocond
	cond
	expand
	asmopt	push
	asmopt	off
	asmopt	pop
	callstack	4
	fnconf	rparam,??,?a,8
	__maxram	0xFFF
	__badram	0xF60-0xF7F,0xF80
	include	"inc.inc"
	psect	text,class=CODE,delta=2
	global	fn,alt
	public	pub
	local	loc
	fnaddr	fn
	fnindir	fn,7
	fnarg	fn,alt
	fnbreak	fn,alt
	fnalign	fn,alt
	signat	alt,8
fn:	nop
alt:	nop
pub:	nop
loc:	bra	loc
	file	"c.c"
	line	10
	movlw	incval
	line	#
	movlw	1
# 20 "d.c"
	movlw	2
	radix	hex
	movlw	10
	radix	dec
	if	incval = 2
	movlw	21
	elsif	incval = 3
	movlw	22
	endif
	else
	movlw	23
	endif
	if	defined "fn"
	movlw	24
	endif
	psect	data,class=RAM,space=1
ops:	db	1+2, 7-3, 3*4, 9/2, 9 mod 4, 6 and 3, 6 & 3, 5 | 2, 5 ^ 1, not 0, ~1
	db	1 shl 4, 1 << 3, 64 shr 2, 64 >> 1, 3 = 3, 3 eq 4, 1 ne 2, 1 <> 1
	db	1 lt 2, 2 < 1, 2 le 2, 2 <= 1, 3 gt 2, 3 > 4, 3 ge 3, 3 >= 4
	db	low 0x1234, high 0x1234, -5, +5, c:ops, b:ops
	dw	highword 0x12345678, low(ops+1), high ops, seg ops
	ddw	float24(1.0), normalize32(0x00400000), 1.5, -2.5e1
	db	"a",10,'c'
	dw	$, $+2
