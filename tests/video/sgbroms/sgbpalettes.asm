; Super Game Boy colours: the screen filled with shade 1, PAL01 gives palette 0 colour 1 green and
; palette 1 colour 1 blue, and ATTR_DIV splits the screen at column 10: left palette 0, right and
; the dividing column palette 1. The SGB's own black border stays around it.
; Built by yub-asm; numbers are hexadecimal.

title "SGB PALETTES"
sgb

rP1    equ $ff00
rLCDC  equ $ff40
rLY    equ $ff44
rBGP   equ $ff47

org $100
    nop
    jp start

org $150
start:
    di
    ld sp,$fffe
    ld a,$30 ; both lines high: the first reset pulse is a change the SGB sees
    ldh (rP1),a
    call waitvblank
    xor a
    ldh (rLCDC),a
    ; tile 0: shade 1 everywhere (low plane set, high plane clear)
    ld hl,$8000
    ld c,8
tile:
    ld a,$ff
    ld (hl+),a
    xor a
    ld (hl+),a
    dec c
    jr nz,tile
    ; the map: tile 0 everywhere
    ld hl,$9800
    ld bc,$0400
clearmap:
    xor a
    ld (hl+),a
    dec bc
    ld a,b
    or c
    jr nz,clearmap
    ld a,$e4
    ldh (rBGP),a
    ld a,$91 ; LCD on, tiles at $8000, background on
    ldh (rLCDC),a
    ld hl,pal01
    call sendpacket
    ld hl,attrdiv
    call sendpacket
forever:
    halt
    nop
    jr forever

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

waitvblank:
    ldh a,(rLY)
    cp $90
    jr nz,waitvblank
    ret

; PAL01, one packet: palette 0 = white, green, red, black; palette 1 colours 1-3 = blue, red, black.
pal01:
    db $01,$ff,$7f,$e0,$03,$1f,$00,$00,$00,$00,$7c,$1f,$00,$00,$00,$00
; ATTR_DIV, one packet: by columns at 10; right and the line palette 1, left palette 0.
attrdiv:
    db $31,$11,$0a,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00
