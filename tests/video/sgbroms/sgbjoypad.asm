; The Super Game Boy's multi-player adapter as a program sees it: MLT_REQ for two players, then
; four, then one; after each the pad number is read from P1 with both lines high, and both rows are
; read in between (which moves the adapter on to the next pad). The readings go to C000 on, then
; LD B,B ends the test.
; Built by yub-asm; numbers are hexadecimal.

title "SGB JOYPADS"
sgb

rP1    equ $ff00

org $100
    nop
    jp start

org $150
start:
    di
    ld sp,$fffe
    ld a,$30 ; both lines high: the first reset pulse is a change the SGB sees
    ldh (rP1),a
    ld de,$c000
    ld hl,mlt2
    push de ; the packet routine uses D
    call sendpacket
    pop de
    call readpads
    ld hl,mlt4
    push de ; the packet routine uses D
    call sendpacket
    pop de
    call readpads
    ld hl,mlt1
    push de ; the packet routine uses D
    call sendpacket
    pop de
    call readpads
    ld b,b
forever:
    jr forever

; Four turns: the pad number with both lines high, then the direction row and the button row.
readpads:
    ld c,4
readpad:
    ld a,$30
    ldh (rP1),a
    ldh a,(rP1)
    ld (de),a
    inc de
    ld a,$20
    ldh (rP1),a
    ldh a,(rP1)
    ld a,$10
    ldh (rP1),a
    ldh a,(rP1)
    dec c
    jr nz,readpad
    ret

; The 16 bytes at HL as one packet: a reset pulse, 128 bits from bit 0 of the first byte on (P15
; low for a 1, P14 low for a 0, both high between), and a 0 as stop bit.
sendpacket:
    xor a
    ldh (rP1),a
    ld a,$30
    ldh (rP1),a
    ld b,$10 ; 16 bytes
sendbyte:
    ld a,(hl+)
    ld c,a
    ld d,8
sendbit:
    ld a,$10
    bit 0,c
    jr nz,pulse
    ld a,$20
pulse:
    ldh (rP1),a
    ld a,$30
    ldh (rP1),a
    rr c
    dec d
    jr nz,sendbit
    dec b
    jr nz,sendbyte
    ld a,$20
    ldh (rP1),a
    ld a,$30
    ldh (rP1),a
    ret

; MLT_REQ: two players, four players, one player.
mlt2:
    db $89,$01,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00
mlt4:
    db $89,$03,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00
mlt1:
    db $89,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00
