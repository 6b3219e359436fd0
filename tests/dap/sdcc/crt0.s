; Start-up of the debug adapter's test program: the header's jump, a stack at the top of work RAM,
; then main (called, so that the debugger sees main's frame and the base of its locals).
        .module crt0
        .globl  _main

        .area   _HEADER (ABS)
        .org    0x0100
        nop
        jp      init

        .org    0x0150
init:
        di
        ld      sp, #0xE000
        call    _main
halt_here:
        jr      halt_here

        .area   _CODE
