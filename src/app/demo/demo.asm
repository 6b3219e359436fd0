; The demo the desktop program runs when it starts without a ROM: a title, the keys, a sprite the
; direction keys move, the buttons held shown by name, and a short tune in three voices (again with
; button A): a melody and its harmony on the two pulse channels, a bass on the wave channel.
; Built by yub-asm; numbers are hexadecimal.

title "YUB DEMO"

rP1    equ $ff00
rNR11  equ $ff11
rNR12  equ $ff12
rNR13  equ $ff13
rNR14  equ $ff14
rNR21  equ $ff16
rNR22  equ $ff17
rNR23  equ $ff18
rNR24  equ $ff19
rNR30  equ $ff1a
rNR32  equ $ff1c
rNR33  equ $ff1d
rNR34  equ $ff1e
rNR50  equ $ff24
rNR51  equ $ff25
rNR52  equ $ff26
rLCDC  equ $ff40
rLY    equ $ff44
rBGP   equ $ff47
rOBP0  equ $ff48

hKeys   equ $ff80 ; held this frame: down up left right start select B A, bit 7 to 0
hY      equ $ff81 ; the sprite's OAM position
hX      equ $ff82
hTuneLo equ $ff83 ; the next note
hTuneHi equ $ff84
hWait   equ $ff85 ; frames until the next note; 0: the tune is over

org $100
    nop
    jp start

org $150
start:
    di
    ld sp,$fffe
    call waitvblank ; the LCD may only be switched off in vertical blank
    xor a
    ldh (rLCDC),a
    ld hl,$8000
    ld bc,$2000
    call zero
    ld hl,$fe00
    ld bc,$00a0
    call zero
    ; Tile numbers are character codes, so the text below is plain ASCII; tile $20 (blank) stays.
    ld hl,ball
    ld de,$8010
    ld c,8
    call copy1bpp
    ld hl,font_colon
    ld de,$83a0
    ld c,8
    call copy1bpp
    ld hl,font_letters
    ld de,$8410
    ld c,$d0
    call copy1bpp
    ld hl,texts
    call print
    ld a,$e4
    ldh (rBGP),a
    ldh (rOBP0),a
    ld a,$78
    ldh (hY),a
    ld a,$58
    ldh (hX),a
    ld a,$80
    ldh (rNR52),a
    ld a,$77
    ldh (rNR50),a
    ld a,$ff
    ldh (rNR51),a
    ld a,$80
    ldh (rNR11),a
    ldh (rNR21),a
    ld hl,$ff30 ; the bass's wave: a square
    ld de,wave
    ld b,16
waveloop:
    ld a,(de)
    inc de
    ld (hl+),a
    dec b
    jr nz,waveloop
    call starttune
    ld a,$93 ; LCD on, tiles at $8000, sprites and background on
    ldh (rLCDC),a

mainloop:
    call waitvblank
    call drawsprite
    call showkeys
    call readkeys
    call movesprite
    call playtune
    jr mainloop

; The start of the next vertical blank (never the one already running).
waitvblank:
    ldh a,(rLY)
    cp $90
    jr z,waitvblank
waitline:
    ldh a,(rLY)
    cp $90
    jr nz,waitline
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

; C bytes of one-bit rows from HL into tiles at DE, each row in both planes: colour 3.
copy1bpp:
    ld a,(hl+)
    ld (de),a
    inc de
    ld (de),a
    inc de
    dec c
    jr nz,copy1bpp
    ret

; Texts from HL: each a map address, the characters and a zero; a zero address ends the list.
print:
    ld a,(hl+)
    ld e,a
    ld a,(hl+)
    ld d,a
    or e
    ret z
printchar:
    ld a,(hl+)
    or a
    jr z,print
    ld (de),a
    inc de
    jr printchar

readkeys:
    ld a,$20 ; the direction keys
    ldh (rP1),a
    ldh a,(rP1)
    ldh a,(rP1)
    cpl
    and $0f
    swap a
    ld b,a
    ld a,$10 ; the buttons; read more often, their lines settle slower
    ldh (rP1),a
    ldh a,(rP1)
    ldh a,(rP1)
    ldh a,(rP1)
    ldh a,(rP1)
    cpl
    and $0f
    or b
    ldh (hKeys),a
    ld a,$30
    ldh (rP1),a
    ret

movesprite:
    ldh a,(hKeys)
    ld b,a
    ldh a,(hX)
    bit 4,b
    jr z,noright
    inc a
noright:
    bit 5,b
    jr z,noleft
    dec a
noleft:
    ldh (hX),a
    ldh a,(hY)
    bit 6,b
    jr z,noup
    dec a
noup:
    bit 7,b
    jr z,nodown
    inc a
nodown:
    ldh (hY),a
    ret

drawsprite:
    ld hl,$fe00
    ldh a,(hY)
    ld (hl+),a
    ldh a,(hX)
    ld (hl+),a
    ld a,1
    ld (hl+),a
    xor a
    ld (hl),a
    ret

; Each key's name where it belongs while it is held, blanks while not; keynames in the order of
; the bits of hKeys.
showkeys:
    ldh a,(hKeys)
    ld c,a
    ld hl,keynames
keyloop:
    ld a,(hl+)
    ld e,a
    ld a,(hl+)
    ld d,a
    or e
    ret z
    ld a,(hl+)
    ld b,a
keychar:
    ld a,(hl+)
    bit 0,c
    jr nz,keyshown
    ld a,$20
keyshown:
    ld (de),a
    inc de
    dec b
    jr nz,keychar
    srl c
    jr keyloop

starttune:
    ld a,<tune
    ldh (hTuneLo),a
    ld a,>tune
    ldh (hTuneHi),a
    ld a,1
    ldh (hWait),a
    ld a,$80 ; the wave channel's converter on, at full level
    ldh (rNR30),a
    ld a,$20
    ldh (rNR32),a
    ret

; One step of the tune a frame; once it is over, button A starts it again.
playtune:
    ldh a,(hWait)
    or a
    jr nz,tuneplaying
    ldh a,(hKeys)
    bit 0,a
    ret z
    call starttune
tuneplaying:
    ldh a,(hWait)
    dec a
    ldh (hWait),a
    ret nz
    ldh a,(hTuneLo)
    ld l,a
    ldh a,(hTuneHi)
    ld h,a
    ld a,(hl+)
    ldh (hWait),a
    or a
    jr z,tuneover
    ld a,$f3 ; loud, fading
    ldh (rNR12),a
    ldh (rNR22),a
    ld a,(hl+)
    ldh (rNR13),a
    ld a,(hl+)
    or $80 ; start the note
    ldh (rNR14),a
    ld a,(hl+)
    ldh (rNR23),a
    ld a,(hl+)
    or $80
    ldh (rNR24),a
    ld a,(hl+)
    ldh (rNR33),a
    ld a,(hl+)
    or $80
    ldh (rNR34),a
    ld a,l
    ldh (hTuneLo),a
    ld a,h
    ldh (hTuneHi),a
    ret
tuneover:
    ldh (rNR12),a ; no volume: the channels' converters are off, the channels stop
    ldh (rNR22),a
    ldh (rNR30),a
    ret

; Notes: frames, then the frequency values of the melody and the harmony (2048 - 131072 / Hz) and
; of the bass (2048 - 65536 / Hz); 0 frames ends.
tune:
    db $08
    dw $0706, $06b2, $060b ; C, G below, bass C
    db $08
    dw $0739, $0706, $060b ; E, C, bass C
    db $08
    dw $0759, $0739, $06b2 ; G, E, bass G
    db $20
    dw $0783, $0759, $060b ; C an octave up, G, bass C
    db 0

wave:
    db $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff, $00, $00, $00, $00, $00, $00, $00, $00

texts:
    dw $9826
    db "YUB DEMO"
    db 0
    dw $9861
    db "ARROWS: MOVE"
    db 0
    dw $9881
    db "KEY S: BUTTON A"
    db 0
    dw $98a1
    db "KEY A: BUTTON B"
    db 0
    dw $98c1
    db "ENTER: START"
    db 0
    dw $98e1
    db "SHIFT: SELECT"
    db 0
    dw $9921
    db "HELD:"
    db 0
    dw $99e1
    db "BUTTON A: TUNE"
    db 0
    dw $9a01
    db "RIGHT CLICK:"
    db 0
    dw $9a21
    db "OPEN A ROM"
    db 0
    dw $0000

keynames:
    dw $9961
    db 1
    db "A"
    dw $9963
    db 1
    db "B"
    dw $9965
    db 6
    db "SELECT"
    dw $996c
    db 5
    db "START"
    dw $9941
    db 5
    db "RIGHT"
    dw $9947
    db 4
    db "LEFT"
    dw $994c
    db 2
    db "UP"
    dw $994f
    db 4
    db "DOWN"
    dw $0000

ball:
bits ..####..
bits .######.
bits ##.##.##
bits ########
bits ########
bits #.####.#
bits .#....#.
bits ..####..

; The font: five columns by seven rows, a blank column and row around.
font_colon:
bits ........
bits ...#....
bits ...#....
bits ........
bits ...#....
bits ...#....
bits ........
bits ........
font_letters:
; A
bits ..###...
bits .#...#..
bits .#...#..
bits .#####..
bits .#...#..
bits .#...#..
bits .#...#..
bits ........
; B
bits .####...
bits .#...#..
bits .#...#..
bits .####...
bits .#...#..
bits .#...#..
bits .####...
bits ........
; C
bits ..###...
bits .#...#..
bits .#......
bits .#......
bits .#......
bits .#...#..
bits ..###...
bits ........
; D
bits .####...
bits .#...#..
bits .#...#..
bits .#...#..
bits .#...#..
bits .#...#..
bits .####...
bits ........
; E
bits .#####..
bits .#......
bits .#......
bits .####...
bits .#......
bits .#......
bits .#####..
bits ........
; F
bits .#####..
bits .#......
bits .#......
bits .####...
bits .#......
bits .#......
bits .#......
bits ........
; G
bits ..###...
bits .#...#..
bits .#......
bits .#.###..
bits .#...#..
bits .#...#..
bits ..####..
bits ........
; H
bits .#...#..
bits .#...#..
bits .#...#..
bits .#####..
bits .#...#..
bits .#...#..
bits .#...#..
bits ........
; I
bits ..###...
bits ...#....
bits ...#....
bits ...#....
bits ...#....
bits ...#....
bits ..###...
bits ........
; J
bits ...###..
bits ....#...
bits ....#...
bits ....#...
bits ....#...
bits .#..#...
bits ..##....
bits ........
; K
bits .#...#..
bits .#..#...
bits .#.#....
bits .##.....
bits .#.#....
bits .#..#...
bits .#...#..
bits ........
; L
bits .#......
bits .#......
bits .#......
bits .#......
bits .#......
bits .#......
bits .#####..
bits ........
; M
bits .#...#..
bits .##.##..
bits .#.#.#..
bits .#.#.#..
bits .#...#..
bits .#...#..
bits .#...#..
bits ........
; N
bits .#...#..
bits .##..#..
bits .#.#.#..
bits .#..##..
bits .#...#..
bits .#...#..
bits .#...#..
bits ........
; O
bits ..###...
bits .#...#..
bits .#...#..
bits .#...#..
bits .#...#..
bits .#...#..
bits ..###...
bits ........
; P
bits .####...
bits .#...#..
bits .#...#..
bits .####...
bits .#......
bits .#......
bits .#......
bits ........
; Q
bits ..###...
bits .#...#..
bits .#...#..
bits .#...#..
bits .#.#.#..
bits .#..#...
bits ..##.#..
bits ........
; R
bits .####...
bits .#...#..
bits .#...#..
bits .####...
bits .#.#....
bits .#..#...
bits .#...#..
bits ........
; S
bits ..####..
bits .#......
bits .#......
bits ..###...
bits .....#..
bits .....#..
bits .####...
bits ........
; T
bits .#####..
bits ...#....
bits ...#....
bits ...#....
bits ...#....
bits ...#....
bits ...#....
bits ........
; U
bits .#...#..
bits .#...#..
bits .#...#..
bits .#...#..
bits .#...#..
bits .#...#..
bits ..###...
bits ........
; V
bits .#...#..
bits .#...#..
bits .#...#..
bits .#...#..
bits .#...#..
bits ..#.#...
bits ...#....
bits ........
; W
bits .#...#..
bits .#...#..
bits .#...#..
bits .#.#.#..
bits .#.#.#..
bits .##.##..
bits .#...#..
bits ........
; X
bits .#...#..
bits .#...#..
bits ..#.#...
bits ...#....
bits ..#.#...
bits .#...#..
bits .#...#..
bits ........
; Y
bits .#...#..
bits .#...#..
bits ..#.#...
bits ...#....
bits ...#....
bits ...#....
bits ...#....
bits ........
; Z
bits .#####..
bits .....#..
bits ....#...
bits ...#....
bits ..#.....
bits .#......
bits .#####..
bits ........
