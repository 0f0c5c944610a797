/*
 * The start-up routine and the key routine of the test firmware: a tiny
 * two-level calculator whose state lives in the calculator's save area and
 * whose display goes through Nut registers 9 and 10 like the real thing.
 */
#include <stdint.h>

#include "layout.h"

#if !defined(TESTFW_MODEL_12C) && !defined(TESTFW_MODEL_15C) && !defined(TESTFW_MODEL_16C)
#error "define TESTFW_MODEL_12C, TESTFW_MODEL_15C or TESTFW_MODEL_16C"
#endif

/* Volatile matters here: the wait loops poll a word through these macros, and without it the
   compiler could read once and spin on the old value. */
#define REG32(addr) (*(volatile uint32_t*)(addr))
#define REG8(addr) (*(volatile uint8_t*)(addr))

/* ---- tables ---- */

/* Segment letters as bits: a = bit 0 ... g = bit 6. */
enum { SA = 1, SB = 2, SC = 4, SD = 8, SE = 16, SF = 32, SG = 64 };

static const uint8_t DIGIT_SEGMENTS[10] = {
    SA | SB | SC | SD | SE | SF,       /* 0 */
    SB | SC,                           /* 1 */
    SA | SB | SD | SE | SG,            /* 2 */
    SA | SB | SC | SD | SG,            /* 3 */
    SB | SC | SF | SG,                 /* 4 */
    SA | SC | SD | SF | SG,            /* 5 */
    SA | SC | SD | SE | SF | SG,       /* 6 */
    SA | SB | SC,                      /* 7 */
    SA | SB | SC | SD | SE | SF | SG,  /* 8 */
    SA | SB | SC | SD | SF | SG,       /* 9 */
};
#define GLYPH_BLANK 0
#define GLYPH_MINUS SG
#define GLYPH_P (SA | SB | SE | SF | SG)
#define GLYPH_R (SE | SG)
#define GLYPH_H (SB | SC | SE | SF | SG)
#define GLYPH_O (SC | SD | SE | SG)
#define GLYPH_L (SD | SE | SF)
#define GLYPH_D (SB | SC | SD | SE | SG)

/* Display word bits (register 10 = bits 0..55, register 9 = bits 56..111) per position, left first. */
static const uint8_t SEGMENT_BITS[10][7] = {
    {77, 79, 75, 103, 74, 76, 78},  {83, 85, 81, 73, 80, 82, 84},
    {107, 109, 105, 69, 104, 106, 108}, {89, 91, 87, 65, 86, 88, 90},
    {99, 101, 97, 63, 96, 98, 100}, {11, 13, 9, 15, 8, 10, 12},
    {21, 23, 19, 7, 18, 20, 22},    {29, 31, 27, 39, 26, 28, 30},
    {47, 49, 45, 33, 44, 46, 48},   {53, 55, 51, 41, 50, 52, 54},
};
/* Seven entries are enough: a ten-digit number has commas after positions 0, 3 and 6, as in
   1,234,567,890. */
static const uint8_t COMMA_BITS[7] = {94, 70, 110, 92, 66, 16, 24};
static const uint8_t POINT_BITS[10] = {95, 71, 111, 93, 67, 17, 25, 37, 35, 43};
#define MINUS_BIT 102

/* "P-63  r-46": the f 0 memory report. */
static const uint8_t MEMORY_REPORT[10] = {
    GLYPH_P, GLYPH_MINUS, SA | SC | SD | SE | SF | SG, SA | SB | SC | SD | SG, GLYPH_BLANK,
    GLYPH_BLANK, GLYPH_R, GLYPH_MINUS, SB | SC | SF | SG, SA | SC | SD | SE | SF | SG,
};
/* "HoLd-1    ": the g 1 momentary display. */
static const uint8_t MOMENTARY[10] = {
    GLYPH_H, GLYPH_O, GLYPH_L, GLYPH_D, GLYPH_MINUS, SB | SC, 0, 0, 0, 0,
};

/* Key codes (row * 10 + column). */
enum {
    KEY_7 = 6, KEY_8 = 7, KEY_9 = 8,
    KEY_PAUSE = 10, KEY_ENDLESS = 11, KEY_CLOCK = 12, KEY_FAULT = 13, KEY_ANNUNCIATORS = 14,
    KEY_MANY = 15, KEY_4 = 16, KEY_5 = 17, KEY_6 = 18,
    KEY_SWAP = 23, KEY_CLEAR = 24, KEY_ENTER = 25, KEY_1 = 26, KEY_2 = 27, KEY_3 = 28,
    KEY_MINUS = 29, KEY_ON = 30, KEY_F = 31, KEY_G = 32, KEY_ENTER2 = 35, KEY_0 = 36,
    KEY_POINT = 37, KEY_PLUS = 39,
};
#if defined(TESTFW_MODEL_16C)
/* key_ordinary has one case for this key, so code 5 does nothing on the 16C and code 38 does
   nothing on the other two models. */
#define KEY_CHS 38
#else
#define KEY_CHS 5
#endif

#define MAX_MAGNITUDE 9999999999ULL
#define MAX_FRACTION 9

/* ---- machine access ---- */

extern void nut_tick(void);
extern void clock_switch(void);

/* The compiler may call these for struct copies; there is no C library. */
void* memset(void* dst, int value, unsigned n) {
    uint8_t* d = dst;
    while (n--) *d++ = (uint8_t)value;
    return dst;
}
void* memcpy(void* dst, const void* src, unsigned n) {
    uint8_t* d = dst;
    const uint8_t* s = src;
    while (n--) *d++ = *s++;
    return dst;
}

/* Progress is measured in calls of nut_tick, so every counted delay goes through here; n = 0 makes
   no call. */
static void nut_steps(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) nut_tick();
}

/* A key release or timer that never comes. */
static void wait_release(void) {
    while (!(REG32(TESTFW_RELEASE_STATUS_ADDR) & 1)) {
    }
}

static uint32_t config(void) { return REG32(TESTFW_CONFIG_ADDR); }

/* The wait of a key that waits; with kHoldAtOnce its entry steps come after it, if it ever ends. */
static void hold(int entry_deferred) {
    /* Only a deferred press passes its entry steps here. For the others key_main has already
       counted them, and a second pass would make the total wrong. */
    wait_release();
    if (entry_deferred) nut_steps(TESTFW_KEY_ENTRY_STEPS);
}

/* ---- calculator state ---- */

struct number {
    uint64_t magnitude; /* value = magnitude / 10^fraction, at most 10 digits */
    uint8_t negative;
    uint8_t fraction;
};

enum { ENTRY_NONE = 0, ENTRY_INTEGER = 1, ENTRY_FRACTION = 2 };
enum { PREFIX_NONE = 0, PREFIX_F = 1, PREFIX_G = 2 };

/* Byte layout in SRAM (24 bytes, documented for hand-made memory dumps). */
struct state {
    uint64_t x_magnitude; /* +0 */
    uint64_t y_magnitude; /* +8 */
    uint8_t x_negative;   /* +16 */
    uint8_t x_fraction;   /* +17 */
    uint8_t y_negative;   /* +18 */
    uint8_t y_fraction;   /* +19 */
    uint8_t entry;        /* +20 */
    uint8_t lift;         /* +21 */
    uint8_t prefix;       /* +22 */
    uint8_t reserved;     /* +23 */
};
/* Two 8-byte magnitudes and eight single bytes give 24 with no padding, so the offsets noted above
   hold. */
_Static_assert(sizeof(struct state) == TESTFW_STATE_SIZE, "state layout");

static volatile struct state* state_area(void) {
#if defined(TESTFW_MODEL_16C)
    /* The flag is read at each call, so load_state and store_state agree on the area as long as
       the flag word stays the same between them. */
    if (REG32(TESTFW_EXT_FLAG_ADDR) != 0) return (volatile struct state*)TESTFW_STATE_EXT_ADDR;
#endif
    return (volatile struct state*)TESTFW_STATE_STD_ADDR;
}

/* Copies into an ordinary struct that the key code can change freely. Nothing reaches the save
   area again until store_state. */
static void load_state(struct state* s) {
    volatile struct state* area = state_area();
    s->x_magnitude = area->x_magnitude;
    s->y_magnitude = area->y_magnitude;
    s->x_negative = area->x_negative;
    s->x_fraction = area->x_fraction;
    s->y_negative = area->y_negative;
    s->y_fraction = area->y_fraction;
    s->entry = area->entry;
    s->lift = area->lift;
    s->prefix = area->prefix;
    s->reserved = area->reserved;
}

static void store_state(const struct state* s) {
    volatile struct state* area = state_area();
    area->x_magnitude = s->x_magnitude;
    area->y_magnitude = s->y_magnitude;
    area->x_negative = s->x_negative;
    area->x_fraction = s->x_fraction;
    area->y_negative = s->y_negative;
    area->y_fraction = s->y_fraction;
    area->entry = s->entry;
    area->lift = s->lift;
    area->prefix = s->prefix;
    area->reserved = s->reserved;
}

static void clear_state(struct state* s) { memset(s, 0, sizeof *s); }

/* Memory that never held a state (the 0xFF-filled SRAM of a fresh 12C) reads as a cleared calculator. */
static int state_is_valid(const struct state* s) {
    /* All-0xFF memory fails at the first test, since its magnitude is far above ten digits. The
       limits also protect later code: add relies on them to stay within 64 bits, and show_number
       relies on them to fit the ten positions. The reserved byte is not checked. */
    return s->x_magnitude <= MAX_MAGNITUDE && s->y_magnitude <= MAX_MAGNITUDE && s->x_negative <= 1 &&
           s->y_negative <= 1 && s->x_fraction <= MAX_FRACTION && s->y_fraction <= MAX_FRACTION &&
           s->entry <= ENTRY_FRACTION && s->lift <= 1 && s->prefix <= PREFIX_G;
}

static struct number get_x(const struct state* s) {
    struct number n = {s->x_magnitude, s->x_negative, s->x_fraction};
    return n;
}
static struct number get_y(const struct state* s) {
    struct number n = {s->y_magnitude, s->y_negative, s->y_fraction};
    return n;
}
static void set_x(struct state* s, struct number n) {
    s->x_magnitude = n.magnitude;
    s->x_negative = n.negative;
    s->x_fraction = n.fraction;
}
static void set_y(struct state* s, struct number n) {
    s->y_magnitude = n.magnitude;
    s->y_negative = n.negative;
    s->y_fraction = n.fraction;
}

/* ---- arithmetic ---- */

static uint64_t power_of_ten(unsigned n) {
    uint64_t p = 1;
    while (n--) p *= 10;
    return p;
}

/* Fits a sum into ten digits (dropping fraction digits, then clamping) and drops trailing zeros. */
static struct number normalise(uint64_t magnitude, int negative, unsigned fraction) {
    /* Digits are cut off, not rounded: 99999999999 with fraction 1 becomes 9999999999 with
       fraction 0. Fraction digits go first because dropping them loses only precision. */
    while (magnitude > MAX_MAGNITUDE && fraction > 0) {
        magnitude /= 10;
        --fraction;
    }
    /* Reached with too large a value only when no fraction digits are left: 9999999999 + 1 stays
       9999999999. */
    if (magnitude > MAX_MAGNITUDE) magnitude = MAX_MAGNITUDE;
    /* For a zero magnitude this runs until fraction is 0, so zero ends in one form; 1750 with
       fraction 3 becomes 175 with fraction 2. */
    while (fraction > 0 && magnitude % 10 == 0) {
        magnitude /= 10;
        --fraction;
    }
    /* A zero result loses its sign here, so 5 - 5 can't show a minus. */
    struct number n = {magnitude, (uint8_t)(negative && magnitude != 0), (uint8_t)fraction};
    return n;
}

/* Brings both magnitudes to the larger fraction before combining them. For 1.5 + 0.25 that is 150
   and 25 at fraction 2, giving 175, or 1.75. At least one operand is scaled by 1 and the other by
   at most 10^9, so for valid numbers the sum stays just under 10^19 and fits in 64 bits. */
static struct number add(struct number a, struct number b) {
    unsigned fraction = a.fraction > b.fraction ? a.fraction : b.fraction;
    uint64_t ma = a.magnitude * power_of_ten(fraction - a.fraction);
    uint64_t mb = b.magnitude * power_of_ten(fraction - b.fraction);
    if (a.negative == b.negative) return normalise(ma + mb, a.negative, fraction);
    /* The smaller magnitude is taken from the larger, because an unsigned difference would wrap
       below zero. The result takes the sign of the larger: 2 + (-5) gives 3 with b's sign. */
    if (ma >= mb) return normalise(ma - mb, a.negative, fraction);
    return normalise(mb - ma, b.negative, fraction);
}

/* Works on a copy, so subtracting with it leaves the saved x alone. */
static struct number negate(struct number n) {
    n.negative = !n.negative;
    return n;
}

/* ---- display ---- */

struct lcd {
    uint64_t r9;
    uint64_t r10;
};

/* Splits one display bit number over the two registers: bit 77, segment a of the leftmost
   position, is bit 21 of r9, while bit 11 stays in r10. */
static void set_bit(struct lcd* lcd, unsigned bit) {
    if (bit < 56)
        lcd->r10 |= 1ULL << bit;
    else
        lcd->r9 |= 1ULL << (bit - 56);
}

/* Only turns segments on, so the lcd must start blank; drawing a second glyph at the same position
   would merge the two. */
static void set_glyph(struct lcd* lcd, unsigned position, uint8_t segments) {
    for (unsigned s = 0; s < 7; ++s)
        if (segments & (1u << s)) set_bit(lcd, SEGMENT_BITS[position][s]);
}

static void write_register(unsigned reg, uint64_t value) {
    /* The upper part of the register number picks a page byte and the low four bits pick the slot.
       Registers 9 and 10 both use page byte 0: with page 0 they land at 0x200000D0 and 0x200000D8,
       with page 255 they fall past SRAM and are dropped. */
    uint32_t page = REG8(TESTFW_PAGE_TABLE_ADDR + (reg >> 4));
    uint32_t addr = 0x20000088u + 128u * page + 8u * (reg & 15u);
    /* A page table that points past SRAM must not crash the firmware: tests use it to make reads fail. */
    if (addr + 8u > TESTFW_SRAM_BASE + TESTFW_SRAM_SIZE) return;
    REG32(addr) = (uint32_t)value;
    /* A register holds 56 bits, so the top byte of its 8-byte slot is written as zero. */
    REG32(addr + 4) = (uint32_t)(value >> 32) & 0x00FFFFFFu;
}

static void show(const struct lcd* lcd) {
    write_register(9, lcd->r9);
    write_register(10, lcd->r10);
}

static void show_glyphs(const uint8_t glyphs[10]) {
    struct lcd lcd = {0, 0};
    for (unsigned p = 0; p < 10; ++p) set_glyph(&lcd, p, glyphs[p]);
    show(&lcd);
}

/* Left-aligned digits with thousands commas and the point after the units digit. */
static void show_number(struct number n) {
    uint8_t digits[20];
    unsigned count = 0;
    uint64_t m = n.magnitude;
    /* Digits come out lowest first. The loop body runs once even for zero, so an empty value still
       shows one 0. */
    do {
        digits[count++] = (uint8_t)(m % 10);
        m /= 10;
    } while (m != 0);
    while (count < n.fraction + 1u) digits[count++] = 0;
    /* The padding above guarantees at least one integer digit. For 0.05, magnitude 5 and fraction
       2, it adds two zeros, so count is 3 and this is 1. */
    unsigned integer_digits = count - n.fraction;

    struct lcd lcd = {0, 0};
    if (n.negative) set_bit(&lcd, MINUS_BIT);
    for (unsigned p = 0; p < count && p < 10; ++p) {
        set_glyph(&lcd, p, DIGIT_SEGMENTS[digits[count - 1 - p]]);
        /* Wraps to a huge value once p is past the units digit, but it is used only in the comma
           branch, which requires p to be before that digit. */
        unsigned left = integer_digits - 1 - p; /* integer digits to the right of this one */
        /* For 1234567 the commas follow positions 0 and 3, where 6 and 3 digits are left, and the
           point follows position 6. The units digit has 0 left, which also divides by 3, so it
           must be tested first. */
        if (p + 1 == integer_digits)
            set_bit(&lcd, POINT_BITS[p]);
        else if (p + 1 < integer_digits && left % 3 == 0 && p < 7)
            set_bit(&lcd, COMMA_BITS[p]);
    }
    show(&lcd);
}

/* ---- annunciators ---- */

#define ANN_F_BYTE 0
#define ANN_F_MASK 0x40
#define ANN_G_BYTE 1
#define ANN_G_MASK 0x02
#define ANN_BIG_G_BYTE 1
#define ANN_BIG_G_MASK 0x40
#define ANN_C_BYTE 2
#define ANN_C_MASK 0x20
#define ANN_PRGM_BYTE 3
#define ANN_PRGM_MASK 0x01

/* Changes the masked bit and keeps the others in the byte, because several annunciators share one:
   both G masks are in byte 1. */
static void annunciator_set(unsigned byte, uint8_t mask, int on) {
    volatile uint8_t* p = &REG8(TESTFW_ANNUNCIATORS_ADDR + byte);
    *p = on ? (uint8_t)(*p | mask) : (uint8_t)(*p & ~mask);
}

static void annunciator_toggle(unsigned byte, uint8_t mask) {
    REG8(TESTFW_ANNUNCIATORS_ADDR + byte) ^= mask;
}

static void annunciators_clear(void) {
    for (unsigned i = 0; i < 4; ++i) REG8(TESTFW_ANNUNCIATORS_ADDR + i) = 0;
}

/* ---- start-up ---- */

struct census {
    uint32_t ff_count;
    uint32_t zero_count;
    uint8_t rom_table[16];
    uint8_t bank_flag[8];
    uint32_t runs;
};

/* Looks at SRAM before anything here writes to it; the prologue only touches the stack window. */
static void take_census(void) {
    /* The record lies outside SRAM, so writing it does not disturb the bytes being counted. */
    volatile struct census* record = (volatile struct census*)TESTFW_INIT_RECORD_ADDR;
    uint32_t ff = 0, zero = 0;
    for (uint32_t a = TESTFW_SRAM_BASE; a < TESTFW_SRAM_BASE + TESTFW_SRAM_SIZE; ++a) {
        /* Jumps over the stack window, whose contents this very call changes. The byte at the
           initial stack pointer is counted again, so 0x8000 - 0x100 = 32512 bytes are examined. */
        if (a == TESTFW_STACK_WINDOW_LO) a = TESTFW_INITIAL_SP;
        uint8_t b = REG8(a);
        ff += b == 0xFF;
        zero += b == 0;
    }
    record->ff_count = ff;
    record->zero_count = zero;
    for (unsigned i = 0; i < 16; ++i) record->rom_table[i] = REG8(TESTFW_ROM_TABLE_ADDR + i);
    for (unsigned i = 0; i < 8; ++i) record->bank_flag[i] = REG8(TESTFW_BANK_FLAG_ADDR + i);
    /* The other fields are overwritten at each start, but this one carries on from its earlier
       value and so counts starts. */
    record->runs = record->runs + 1;
}

void init_main(void) {
    /* Must come first: show() below writes registers 9 and 10 into SRAM and would change the
       counts. */
    take_census();
    nut_steps(TESTFW_INIT_STEPS);
    clock_switch();
    struct lcd blank = {0, 0};
    show(&blank);
    /* The wait comes last, so a start-up held here has already passed its steps, switched the
       clock and blanked the display. */
    if (config() & TESTFW_CFG_INIT_WAITS) wait_release();
}

/* ---- keys ---- */

static int digit_of(uint32_t code) {
    switch (code) {
        case KEY_0: return 0;
        case KEY_1: return 1;
        case KEY_2: return 2;
        case KEY_3: return 3;
        case KEY_4: return 4;
        case KEY_5: return 5;
        case KEY_6: return 6;
        case KEY_7: return 7;
        case KEY_8: return 8;
        case KEY_9: return 9;
        default: return -1;
    }
}

/* The first digit or point of a number lifts the stack unless ENTER or clear came just before. */
static void begin_entry(struct state* s) {
    /* While a number is being typed this does nothing, so later digits extend x. Otherwise, after
       5 ENTER, typing 3 leaves y = 5 and x = 3; after a sum of 8, typing 3 first moves 8 to y. */
    if (s->entry != ENTRY_NONE) return;
    if (s->lift) set_y(s, get_x(s));
    struct number zero = {0, 0, 0};
    set_x(s, zero);
    s->entry = ENTRY_INTEGER;
    s->lift = 1;
}

static void key_digit(struct state* s, unsigned digit) {
    /* Must run before the magnitude is read, because it resets x for a new number. Typing 1,
       point, 5 then gives magnitude 15 with fraction 1. */
    begin_entry(s);
    uint64_t magnitude = s->x_magnitude * 10 + digit;
    /* Both limits are tested before anything of this digit is stored, so an eleventh digit or a
       tenth decimal is ignored whole and magnitude and fraction stay in step. */
    if (magnitude > MAX_MAGNITUDE) return;
    if (s->entry == ENTRY_FRACTION) {
        if (s->x_fraction >= MAX_FRACTION) return;
        ++s->x_fraction;
    }
    s->x_magnitude = magnitude;
}

static void key_point(struct state* s) {
    begin_entry(s);
    /* A second point changes nothing. A point as the first key starts from 0, and the digits after
       it count as decimals. */
    s->entry = ENTRY_FRACTION;
}

/* Uses up both levels: x takes the result and y becomes zero. With lift set, the next number typed
   pushes the result into y. */
static void finish_operation(struct state* s, struct number result) {
    struct number zero = {0, 0, 0};
    set_x(s, result);
    set_y(s, zero);
    s->entry = ENTRY_NONE;
    s->lift = 1;
}

static void key_ordinary(struct state* s, uint32_t code) {
    int digit = digit_of(code);
    if (digit >= 0) {
        key_digit(s, (unsigned)digit);
        return;
    }
    struct number zero = {0, 0, 0};
    switch (code) {
        case KEY_POINT: key_point(s); break;
        case KEY_ENTER:
        case KEY_ENTER2:
            set_y(s, get_x(s));
            s->entry = ENTRY_NONE;
            /* x keeps its value on the display, but the next digit replaces it instead of pushing
               it, since y already holds the copy. */
            s->lift = 0;
            break;
        case KEY_PLUS: finish_operation(s, add(get_y(s), get_x(s))); break;
        /* Computes y - x as y + (-x), so add needs no separate subtraction. */
        case KEY_MINUS: finish_operation(s, add(get_y(s), negate(get_x(s)))); break;
        /* The entry mode is left as it is, so a number can be negated halfway and typed further. */
        case KEY_CHS: s->x_negative = !s->x_negative; break;
        case KEY_SWAP: {
            struct number x = get_x(s);
            set_x(s, get_y(s));
            set_y(s, x);
            s->entry = ENTRY_NONE;
            s->lift = 1;
            break;
        }
        case KEY_CLEAR:
            set_x(s, zero);
            s->entry = ENTRY_NONE;
            s->lift = 0;
            break;
        case KEY_CLOCK: {
            clock_switch();
            /* Puts a visible 12 in x without lifting: the old x is lost and y is kept. */
            struct number twelve = {12, 0, 0};
            set_x(s, twelve);
            s->entry = ENTRY_NONE;
            s->lift = 1;
            break;
        }
        case KEY_ANNUNCIATORS:
            /* Each toggle flips its own bit, so a second press brings all three back. They are not
               part of the saved state. */
            annunciator_toggle(ANN_C_BYTE, ANN_C_MASK);
            annunciator_toggle(ANN_BIG_G_BYTE, ANN_BIG_G_MASK);
            annunciator_toggle(ANN_PRGM_BYTE, ANN_PRGM_MASK);
            break;
        case KEY_MANY: {
            uint32_t many = REG32(TESTFW_MANY_STEPS_ADDR);
            /* The entry and exit steps count towards the total: for 100000 this makes 99997, and
               the 2 before and 1 after complete it. Below 3 it makes none, as the unsigned
               subtraction would wrap. */
            nut_steps(many > TESTFW_KEY_STEPS ? many - TESTFW_KEY_STEPS : 0);
            break;
        }
        default: break; /* every other key changes nothing */
    }
}

/* The normal end of a key: the state is stored and shown before the last step, so both are in
   place when that step runs. */
static void finish_key(const struct state* s) {
    store_state(s);
    show_number(get_x(s));
    nut_steps(TESTFW_KEY_EXIT_STEPS);
}

/* The presses that wait: key 10, ON with kOnHolds, f 0 (unless kFmemReturns) and g 1. */
static int press_waits(uint32_t code, uint8_t prefix) {
    uint32_t cfg = config();
    return code == KEY_PAUSE || (code == KEY_ON && (cfg & TESTFW_CFG_ON_HOLDS)) ||
           (prefix == PREFIX_F && code == KEY_0 && !(cfg & TESTFW_CFG_FMEM_RETURNS)) ||
           (prefix == PREFIX_G && code == KEY_1);
}

void key_main(uint32_t code) {
    /* With kHoldAtOnce the state (only read here) comes first, to tell a press that waits,
       whose entry steps then follow its wait, from any other, which passes them first as ever. */
    int at_once = (config() & TESTFW_CFG_HOLD_AT_ONCE) != 0;
    if (!at_once) nut_steps(TESTFW_KEY_ENTRY_STEPS);
    struct state s;
    load_state(&s);
    /* From here on the code can rely on the ranges; the repaired state reaches memory when the key
       stores it. */
    if (!state_is_valid(&s)) clear_state(&s);
    /* Needs the prefix as loaded. After the reset below, f 0 and g 1 could no longer be told from
       plain digits. */
    int deferred = at_once && press_waits(code, s.prefix);
    if (at_once && !deferred) nut_steps(TESTFW_KEY_ENTRY_STEPS);

    uint8_t prefix = s.prefix;
    /* A prefix lasts for one key: it is removed before the switch, so whichever branch stores the
       state stores it as used. A prefix with no special meaning for the key is dropped, and g 7
       acts as 7. */
    if (prefix != PREFIX_NONE) {
        s.prefix = PREFIX_NONE;
        annunciator_set(ANN_F_BYTE, ANN_F_MASK, 0);
        annunciator_set(ANN_G_BYTE, ANN_G_MASK, 0);
    }

    switch (code) {
        case KEY_PAUSE:
            /* Stored before the wait, because the wait may not end and memory must already hold
               the state by then. */
            store_state(&s);
            hold(deferred);
            break;
        case KEY_ENDLESS:
            /* Never leaves the loop and stores nothing, so the saved state remains as it was
               before the press. */
            for (;;) nut_tick();
        /* The added 1 sets bit 0 of the target, which marks Thumb code in an ARM function address. */
        case KEY_FAULT:
            ((void (*)(void))(TESTFW_FAULT_TARGET + 1))();
            break;
        case KEY_ON:
            clear_state(&s);
            annunciators_clear();
            /* When ON holds, the cleared state and the 0 must be in place before the wait;
               finish_key does the same work again if the wait ends. */
            if (config() & TESTFW_CFG_ON_HOLDS) {
                store_state(&s);
                show_number(get_x(&s));
                hold(deferred);
            }
            break;
        case KEY_F:
        case KEY_G:
            s.prefix = code == KEY_F ? PREFIX_F : PREFIX_G;
            annunciator_set(code == KEY_F ? ANN_F_BYTE : ANN_G_BYTE, code == KEY_F ? ANN_F_MASK : ANN_G_MASK, 1);
            break;
        default:
            if (prefix == PREFIX_F && code == KEY_0) {
                store_state(&s);
                show_glyphs(MEMORY_REPORT);
                if (!(config() & TESTFW_CFG_FMEM_RETURNS)) hold(deferred);
                /* This path skips finish_key, which would draw x over the report, so it has to
                   pass the exit step itself. */
                nut_steps(TESTFW_KEY_EXIT_STEPS);
                return; /* the report stays on the display */
            }
            if (prefix == PREFIX_G && code == KEY_1) {
                store_state(&s);
                show_glyphs(MOMENTARY);
                /* Lit during the hold, so a rollback visibly leaves the annunciators alone. */
                annunciator_set(ANN_PRGM_BYTE, ANN_PRGM_MASK, 1);
                hold(deferred);
                nut_steps(TESTFW_KEY_EXIT_STEPS);
                return;
            }
            key_ordinary(&s, code);
            break;
    }
    finish_key(&s);
}
