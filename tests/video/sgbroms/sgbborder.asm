; A Super Game Boy border by CHR_TRN and PCT_TRN: the screen shows tiles 0-255 in order while the
; SGB takes the frame. Border tile 1 is colour 1 everywhere, tile 2 colour 2; the map has tile 1 in
; palette 4 all round, the game's area blank but for its top-left cell, tile 2 over the game. Palette
; 4: colour 1 red, colour 2 blue. Then PAL01 makes the game green (colour 0) on a cleared screen,
; and MASK_EN 0 says the picture is ready.
; Built by yub-asm; numbers are hexadecimal.

title "SGB BORDER"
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
    call lcdoff
    ; the map shows tiles 0-255: row r, column c is tile 20r + c
    ld hl,$9800
    ld b,0 ; the tile number
    ld d,$12 ; 18 rows
maprow:
    ld e,$14 ; 20 columns
mapcell:
    ld a,b
    ld (hl+),a
    inc b
    dec e
    jr nz,mapcell
    ld a,l
    add a,$0c
    ld l,a
    ld a,h
    adc a,0
    ld h,a
    dec d
    jr nz,maprow
    ld a,$e4
    ldh (rBGP),a
    ; the border tiles: 4 KiB from $8000, 32 bytes a tile
    ld hl,$8000
    ld bc,$1000
    call zero
    ld hl,$8020 ; tile 1: plane 0 of every row
    ld c,8
tile1:
    ld a,$ff
    ld (hl+),a
    inc hl
    dec c
    jr nz,tile1
    ld hl,$8041 ; tile 2: plane 1 of every row
    ld c,8
tile2:
    ld a,$ff
    ld (hl+),a
    inc hl
    dec c
    jr nz,tile2
    call lcdon
    ld hl,chrtrn
    call sendpacket
    call frames
    ; the border map: tile 1, palette 4 (entry $1001) everywhere, then the game's area
    call lcdoff
    ld hl,$8000
    ld bc,$0400
fillmap:
    ld a,$01
    ld (hl+),a
    ld a,$10
    ld (hl+),a
    dec bc
    ld a,b
    or c
    jr nz,fillmap
    ld hl,$814c ; 2 * (5 * 32 + 6)
    ld d,$12 ; 18 rows
gamerow:
    ld e,$14 ; 20 columns
gamecell:
    xor a
    ld (hl+),a
    ld (hl+),a
    dec e
    jr nz,gamecell
    ld a,l
    add a,$18
    ld l,a
    ld a,h
    adc a,0
    ld h,a
    dec d
    jr nz,gamerow
    ld hl,$814c ; the game's top-left cell: tile 2, palette 4
    ld a,$02
    ld (hl+),a
    ld a,$10
    ld (hl),a
    ; palettes 4-7 from $8800: palette 4 colour 1 red, colour 2 blue
    ld hl,$8800
    ld bc,$0080
    call zero
    ld hl,$8802
    ld a,$1f
    ld (hl+),a
    xor a
    ld (hl+),a
    ld (hl+),a
    ld a,$7c
    ld (hl),a
    call lcdon
    ld hl,pcttrn
    call sendpacket
    call frames
    ; the game: a cleared screen in green
    call lcdoff
    ld hl,$9800
    ld bc,$0400
    call zero
    ld hl,$8000
    ld bc,$0010
    call zero
    call lcdon
    ld hl,pal01
    call sendpacket
    ld hl,masken ; the screen shown: a colour program waiting for its border starts now
    call sendpacket
forever:
    halt
    nop
    jr forever

lcdoff:
    ldh a,(rLY)
    cp $90
    jr nz,lcdoff
    xor a
    ldh (rLCDC),a
    ret

lcdon:
    ld a,$91 ; LCD on, tiles at $8000, background on
    ldh (rLCDC),a
    ret

; Four frames: the SGB takes the frame after the command and applies it at the start of the next.
frames:
    ld c,4
frame:
    ldh a,(rLY)
    cp $90
    jr nz,frame
wait:
    ldh a,(rLY)
    cp $90
    jr z,wait
    dec c
    jr nz,frame
    ret

; BC bytes of zero from HL.
zero:
    xor a
    ld (hl+),a
    dec bc
    ld a,b
    or c
    jr nz,zero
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

; CHR_TRN tiles 0-127, PCT_TRN, and PAL01 with colour 0 green.
chrtrn:
    db $99,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00
pcttrn:
    db $a1,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00
pal01:
    db $01,$e0,$03,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00
masken:
    db $b9,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00
