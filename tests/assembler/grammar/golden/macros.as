; Macros, repetitions and LOCAL names as the text writer shows them.
	psect	text,class=CODE,delta=2
store	macro	a, b
	movlw	a
	movwf	b,c		; keyword-like parameter names substitute too
	endm
	store	5, 0x20
	store	<1+2>, 0x21	; a bracketed argument keeps its commas and signs
	store	7, 0x22, extra	; arguments beyond the parameters are ignored
pair	macro	a, b
	db	a b
	endm
	pair	6		; a missing argument is empty text
	pair	6, +1
join	macro	a
lab&a:	nop
	bra	lab&a
	endm
	join	1
	join	2
spin	macro
	local	again
again:	decfsz	0x30,f,c
	bra	again
	endm
	spin
	spin
outer	macro	n
	rept	n
	nop
	endm
	endm
	outer	2
	rept	3
	incf	0x31,f,c
	endm
	rept	0
	movlw	99
	endm
	irp	reg, 0x40, 0x41, 0x42
	clrf	reg,c
	endm
	irpc	ch, xyz
	db	'ch'
	endm
bang	macro	t
	db	t
	endm
	bang	<1!,2>
	bang	1!,2
args	macro	p1, p2
	db	@0, @1
	endm
	args	8, 9
; the tenth and the thirteenth parameter: their numbers are a newline's and
; a carriage return's codes
many	macro	p1, p2, p3, p4, p5, p6, p7, p8, p9, p10, p11, p12, p13
	db	p10
	db	p13
	endm
	many	1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13
