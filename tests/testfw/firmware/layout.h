/*
 * Fixed places and counts of the test firmware, shared by the firmware's own
 * C and assembly sources and by the C++ helpers that test against it.
 * Plain macros, because the same file is read by C, C++ and the assembler.
 * Every value here is part of the documented behaviour (README.md).
 */
#ifndef KELMO_TESTFW_LAYOUT_H
#define KELMO_TESTFW_LAYOUT_H

/* The image: 0x1C000 bytes loaded at 0x4000. */
#define TESTFW_LOAD_ADDR 0x4000
#define TESTFW_IMAGE_SIZE 0x1C000
#define TESTFW_INITIAL_SP 0x200013E0

/* Emulated addresses of the fixed data words inside the image (file offset + 0x4000). */
#define TESTFW_EXT_FLAG_ADDR 0x12000    /* file offset 0xE000: non-zero = extended 16C layout */
#define TESTFW_CONFIG_ADDR 0x1FE00      /* file offset 0x1BE00: behaviour switches */
#define TESTFW_MANY_STEPS_ADDR 0x1FE04  /* file offset 0x1BE04: Nut steps of key 15 */
#define TESTFW_PAGE_TABLE_ADDR 0x1FF00  /* file offset 0x1BF00: 16 register page bytes */

/* Bits of the configuration word. */
#define TESTFW_CFG_INIT_WAITS 0x1   /* start-up ends waiting after its normal work */
#define TESTFW_CFG_ON_HOLDS 0x2     /* ON waits forever after its normal work */
#define TESTFW_CFG_FMEM_RETURNS 0x4  /* f 0 shows the report and returns instead of waiting */
#define TESTFW_CFG_HOLD_AT_ONCE 0x8  /* a key that waits does so before its entry steps */

#define TESTFW_DEFAULT_MANY_STEPS 100000

/* Nut step counts. */
#define TESTFW_INIT_STEPS 7
#define TESTFW_KEY_ENTRY_STEPS 2 /* every key passes these first; a waiting key waits after them (before, with HOLD_AT_ONCE) */
#define TESTFW_KEY_EXIT_STEPS 1  /* every key that returns passes this one last */
#define TESTFW_KEY_STEPS (TESTFW_KEY_ENTRY_STEPS + TESTFW_KEY_EXIT_STEPS)
#define TESTFW_SET_REGS_STEPS 4

/* SRAM. */
#define TESTFW_SRAM_BASE 0x20000000
#define TESTFW_SRAM_SIZE 0x8000
#define TESTFW_STACK_WINDOW_LO 0x200012E0 /* [LO, SP) is not counted by the start-up census */
#define TESTFW_ROM_TABLE_ADDR 0x20000010
#define TESTFW_BANK_FLAG_ADDR 0x20000D78
#define TESTFW_STATE_STD_ADDR 0x20000708  /* calculator state, standard pool (dump offset 0x6F0) */
#define TESTFW_STATE_EXT_ADDR 0x20000180  /* calculator state, extended pool (dump offset 0x168) */
#define TESTFW_STATE_SIZE 24
#define TESTFW_SET_REGS_SRAM_ADDR 0x20002000 /* set_regs writes its pattern here */
#define TESTFW_PATTERN_LEN 64

/* Peripheral region records. */
#define TESTFW_INIT_RECORD_ADDR 0x40001000
#define TESTFW_SET_REGS_PERIPH_ADDR 0x40002000
#define TESTFW_STORE_REGS_ADDR 0x40003000
#define TESTFW_CLOCK_PROBE_ADDR 0x40004000
#define TESTFW_COUNTER_ADDR 0x40005000
#define TESTFW_CLOCK_STATUS_ADDR 0x40006000 /* the clock switch waits for bit 0 here */
#define TESTFW_RELEASE_STATUS_ADDR 0x40006004 /* every wait loop waits for bit 0 here */
#define TESTFW_ANNUNCIATORS_ADDR 0x40080014

#define TESTFW_REG_STEP 0x01010101    /* set_regs / clock_probe: rK = R0 + K * STEP */
#define TESTFW_CLOCK_PROBE_MARKER 0xC10CBAC4
#define TESTFW_FAULT_TARGET 0x30000000 /* the fault routines jump here */

#endif
