; Start-up of the test program: the header's jump, a stack in work RAM, the OAM DMA routine copied
; to high RAM (as games do, to wait there while the transfer holds the bus), then main.
        .module crt0
        .globl  _main
        .globl  _known_loop
        _hram_oam_dma == 0xFF80

        .area   _HEADER (ABS)
        .org    0x0100
        nop
        jp      init

        .org    0x0150
init:
        di
        ld      sp, #0xE000
        ld      hl, #dma_routine
        ld      de, #0xFF80
        ld      b, #(dma_end - dma_routine)
copy:
        ld      a, (hl+)
        ld      (de), a
        inc     de
        dec     b
        jr      nz, copy
        call    _main
halt_here:
        jr      halt_here

; ldh (0x46),a from page 0xC0, then the usual 40-step wait in high RAM; written as bytes because it
; runs from 0xFF80, not where it lies in the ROM.
dma_routine:
        .db     0x3E, 0xC0, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9
dma_end:

        .area   _CODE
; A loop of known timing for the trace log: ld b,3, three times ld a,(hl) (a read the machine times
; to its M-cycle), dec b, jr nz, then ret.
_known_loop::
        ld      b, #3
known_loop_again:
        ld      a, (hl)
        dec     b
        jr      nz, known_loop_again
        ret
