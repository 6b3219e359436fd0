// A small program as a homebrew developer writes one: globals in work RAM, a routine run from high
// RAM, calls three deep, a debug message naming a global, and two faults the checks must find.
#include <stdint.h>

extern void hram_oam_dma(void);
extern void known_loop(void);

uint8_t work_area[0x1F]; // puts the globals that follow past the first 16-byte block
volatile uint8_t frame_lo;
uint8_t scores[8];
uint8_t shadow_map[4];
uint8_t never_written;
volatile uint8_t sink;

#define LY (*(volatile uint8_t*)0xFF44)
#define ECHO_OF_SCORES ((volatile uint8_t*)0xE020) // scores through echo RAM

// A debug message: ld d,d, a jump over the signature, the type word and the text.
void debug_frame(void) {
    __asm
        ld d, d
        jr 00001$
        .dw 0x6464
        .dw 0x0000
        .ascii "frame_lo=%(frame_lo)%"
00001$:
    __endasm;
}

void draw_score(void) {
    scores[frame_lo & 7] = frame_lo;
    debug_frame();
}

void update(void) {
    frame_lo++;
    draw_score();
    sink++; // after the call: not a tail jump, so the call stack keeps update's frame
}

// Named with hexadecimal letters only: "fade" is this function, not the number 0xFADE.
void fade(void) { sink = 0; }

void wait_frame(void) {
    while (LY != 144) {
    }
    while (LY == 144) {
    }
}

void main(void) {
    uint8_t i;
    frame_lo = 0;
    sink = 0;
    for (i = 0; i < 8; i++) scores[i] = 0;
    for (i = 0; i < 4; i++) shadow_map[i] = 0;
    hram_oam_dma();
    known_loop();
    fade();
    for (;;) {
        update();
        if (frame_lo == 3) {
            sink = never_written; // read before any write
            ECHO_OF_SCORES[0] = frame_lo;
        }
        wait_frame();
    }
}
