// The program the debug adapter's tests drive, written as a homebrew developer writes one: a
// struct, globals, locals on the stack and in registers, calls two deep, a debug message, text on
// the serial port, a save to battery RAM and one planted fault (a write through echo RAM). The tests find their lines by
// the markers in the comments.
#include <stdint.h>

typedef struct {
    uint8_t x, y;
    int16_t speed;
    uint8_t tiles[3];
} sprite_t;

sprite_t player;
sprite_t* current;
uint16_t score;
uint8_t frames;

#define SRAM_ENABLE (*(volatile uint8_t*)0x0000)
#define SAVE_SLOT ((volatile uint8_t*)0xA000)
#define ECHO ((volatile uint8_t*)0xE000) // work RAM at 0xC000 seen through echo RAM

// A debug message: ld d,d, a jump over the signature, the type word and the text.
void say_hello(void) {
    __asm
        ld d, d
        jr 00001$
        .dw 0x6464
        .dw 0x0000
        .ascii "hello from C"
00001$:
    __endasm;
}

#define SB (*(volatile uint8_t*)0xFF01)
#define SC (*(volatile uint8_t*)0xFF02)

// Text out of the serial port, as test programs print: each byte on the internal clock.
void serial_print(const char* text) {
    while (*text) {
        SB = *text++;
        SC = 0x81;
        while (SC & 0x80) {
        }
    }
}

int16_t add_points(int16_t base, uint8_t bonus) {
    int16_t total = base; // @add-first
    uint8_t k;
    for (k = 0; k < bonus; k++) total += 2;
    return total;
}

void move_player(void) {
    player.x += 1; // @move-first
    player.speed = -3;
}

void main(void) {
    uint8_t history[4];
    uint8_t round = 0;
    score = 0;
    frames = 0;
    player.x = 10;
    player.y = 20;
    player.speed = 0;
    player.tiles[2] = 7;
    current = &player;
    say_hello();
    serial_print("score keeper ready\n");
    for (;;) {
        move_player(); // @move
        score = add_points(score, 5); // @score
        round++; // @round
        history[round & 3] = round;
        frames = round; // @frames
        if (round == 3) {
            SRAM_ENABLE = 0x0A;
            SAVE_SLOT[0] = 0x5A;
            SAVE_SLOT[1] = history[3];
            SRAM_ENABLE = 0x00;
            ECHO[0x0100] = round; // @echo
        }
    }
}
