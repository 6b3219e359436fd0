; A game without Super Game Boy functions (no SGB flag in its header): stripes of the four shades,
; one per eight lines. On the console it shows inside the console's own border.
; Built by yub-asm; numbers are hexadecimal.

title "SGB PLAIN"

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
waitvblank:
    ldh a,(rLY)
    cp $90
    jr nz,waitvblank
    xor a
    ldh (rLCDC),a
    ; tiles 0-3: shade 0-3 everywhere (the two planes are the shade's two bits)
    ld hl,$8000
    ld e,0
tiles:
    ld c,8
rows:
    ld a,e
    and 1
    jr z,low0
    ld a,$ff
low0:
    ld (hl+),a
    ld a,e
    and 2
    jr z,high0
    ld a,$ff
high0:
    ld (hl+),a
    dec c
    jr nz,rows
    inc e
    ld a,e
    cp 4
    jr nz,tiles
    ; the map: row r of tiles is tile r and 3
    ld hl,$9800
    ld d,0
maprow:
    ld a,d
    and 3
    ld b,$20
mapcol:
    ld (hl+),a
    dec b
    jr nz,mapcol
    inc d
    ld a,d
    cp $20
    jr nz,maprow
    ld a,$e4
    ldh (rBGP),a
    ld a,$91 ; LCD on, tiles at $8000, background on
    ldh (rLCDC),a
forever:
    halt
    nop
    jr forever
