; Two palette writes in the middle of every line, 8 M-cycles apart: the BG is colour 1 everywhere,
; BGP goes from $e4 to $1b and back, so each line shows shade 1, shade 2 from the first write and
; shade 1 again from the second. Lines 72-79 have an object (all transparent) between the two
; writes, at X = $20 (column 24, where a BG tile starts), whose fetch holds the picture back. The
; CPU waits for each line's OAM search in HALT (STAT mode 2 source, IME off), so the writes come at
; the same dot of every line.
; Built by yub-asm; numbers are hexadecimal.

title "MIDLINE BGP"

rLCDC  equ $ff40
rSTAT  equ $ff41
rLY    equ $ff44
rBGP   equ $ff47
rIF    equ $ff0f
rIE    equ $ffff

org $100
    nop
    jp start

org $150
start:
    di
    ld sp,$fffe
waitvbl:
    ldh a,(rLY)
    cp $90
    jr nz,waitvbl
    xor a
    ldh (rLCDC),a
    ; tile 0: colour 1 everywhere; tile 1: transparent
    ld hl,$8000
    ld c,8
tile:
    ld a,$ff
    ld (hl+),a
    xor a
    ld (hl+),a
    dec c
    jr nz,tile
    ld c,10
tile1:
    xor a
    ld (hl+),a
    dec c
    jr nz,tile1
    ld hl,$9800
    ld bc,$0400
clearmap:
    xor a
    ld (hl+),a
    dec bc
    ld a,b
    or c
    jr nz,clearmap
    ; OAM: every entry off screen, then object 0 on lines 72-79 at X = $20
    ld hl,$fe00
    ld c,$a0
clearoam:
    xor a
    ld (hl+),a
    dec c
    jr nz,clearoam
    ld hl,$fe00
    ld a,$58
    ld (hl+),a
    ld a,$20
    ld (hl+),a
    ld a,1
    ld (hl+),a
    xor a
    ld (hl+),a
    ld a,$e4
    ldh (rBGP),a
    ld a,$20
    ldh (rSTAT),a
    ld a,$02
    ldh (rIE),a
    ld a,$93 ; LCD on, tiles at $8000, objects on, background on
    ldh (rLCDC),a
line:
    xor a
    ldh (rIF),a
    halt
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    ld a,$1b
    ldh (rBGP),a
    nop
    nop
    nop
    ld a,$e4
    ldh (rBGP),a
    jr line
