/*
 * The parts of the test firmware that must sit at fixed addresses or keep
 * exact control of registers: vector table, routine trampolines, the Nut step
 * instruction, the clock switch, and the service routines for machine tests.
 */
#include "layout.h"

    .syntax unified
    .thumb

/* Every wait loop: spin while bit 0 of the release word is clear (nothing ever sets it). */
.macro wait_release
    ldr r1, =TESTFW_RELEASE_STATUS_ADDR
1:  ldr r2, [r1]
    lsls r2, r2, #31
    beq 1b
.endm

    .section .vectors, "a"
    .word TESTFW_INITIAL_SP
    .word reset_handler + 1

/* ---- fixed addresses ---- */

    .section .nut_step, "ax"
    .global nut_tick
    .type nut_tick, %function
    .thumb_func
nut_tick:                       @ one arrival here is one Nut instruction
    bx lr

    .section .init_entry, "ax"
    .global init_routine
    .type init_routine, %function
    .thumb_func
init_routine:
    b.w init_main

    .section .key_entry, "ax"
    .global key_routine
    .type key_routine, %function
    .thumb_func
key_routine:
    b.w key_main

    .section .clock_switch, "ax"
    .global clock_switch
    .type clock_switch, %function
    .thumb_func
clock_switch:                   @ would spin for ever; the emulator skips it
    ldr r1, =TESTFW_CLOCK_STATUS_ADDR
1:  ldr r2, [r1]
    lsls r2, r2, #31
    beq 1b
    bx lr
    .ltorg

    .section .ext_flag, "a"
    .global ext_flag
ext_flag:
    .word 0

    .section .config, "a"
    .global config_word
config_word:
    .word 0
    .word TESTFW_DEFAULT_MANY_STEPS

    .section .page_table, "a"
    .global page_table
page_table:
    .space 16, 0

/* ---- general code ---- */

    .text

    .global reset_handler
    .type reset_handler, %function
    .thumb_func
reset_handler:                  @ never used by the emulator, which enters routines directly
    ldr r0, =TESTFW_INITIAL_SP
    mov sp, r0
    bl init_main
1:  b 1b

/* Returns at once. */
    .global svc_return
    .type svc_return, %function
    .thumb_func
svc_return:
    bx lr

/* Passes the Nut step R0 times, then returns. */
    .global svc_steps
    .type svc_steps, %function
    .thumb_func
svc_steps:
    push {r4, lr}
    mov r4, r0
1:  cbz r4, 2f
    bl nut_tick
    subs r4, #1
    b 1b
2:  pop {r4, pc}

/* Passes the Nut step R0 times, then waits without Nut steps. */
    .global svc_steps_then_hold
    .type svc_steps_then_hold, %function
    .thumb_func
svc_steps_then_hold:
    push {r4, lr}
    mov r4, r0
1:  cbz r4, 2f
    bl nut_tick
    subs r4, #1
    b 1b
2:  wait_release
    pop {r4, pc}

/* Passes the Nut step for ever. */
    .global svc_steps_forever
    .type svc_steps_forever, %function
    .thumb_func
svc_steps_forever:
1:  bl nut_tick
    b 1b

/* Sets r1..r12 to R0 + k * TESTFW_REG_STEP (k = 1..12). Leaves LR alone. */
.macro set_pattern_regs
    ldr r12, =TESTFW_REG_STEP
    add r1, r0, r12
    add r2, r1, r12
    add r3, r2, r12
    add r4, r3, r12
    add r5, r4, r12
    add r6, r5, r12
    add r7, r6, r12
    add r8, r7, r12
    add r9, r8, r12
    add r10, r9, r12
    add r11, r10, r12
    add r12, r11, r12
.endm

/*
 * Writes byte (R0 + i) & 0xFF to SRAM and to the peripheral pattern area for
 * i = 0..63, sets r1..r12 to the register pattern, passes the Nut step
 * TESTFW_SET_REGS_STEPS times and returns with r0..r12 as set.
 */
    .global svc_set_regs
    .type svc_set_regs, %function
    .thumb_func
svc_set_regs:
    push {lr}
    ldr r1, =TESTFW_SET_REGS_SRAM_ADDR
    ldr r2, =TESTFW_SET_REGS_PERIPH_ADDR
    movs r3, #0
1:  adds r4, r0, r3
    strb r4, [r1, r3]
    strb r4, [r2, r3]
    adds r3, #1
    cmp r3, #TESTFW_PATTERN_LEN
    bne 1b
    set_pattern_regs
    bl nut_tick
    bl nut_tick
    bl nut_tick
    bl nut_tick
    pop {pc}

/* Stores r1..r12 at TESTFW_STORE_REGS_ADDR + 0..0x2C and R0 at +0x30, then returns. */
    .global svc_store_regs
    .type svc_store_regs, %function
    .thumb_func
svc_store_regs:
    push {r0-r12}
    ldr r0, =TESTFW_STORE_REGS_ADDR
    movs r1, #0
1:  adds r2, r1, #4
    ldr r2, [sp, r2]
    str r2, [r0, r1]
    adds r1, #4
    cmp r1, #48
    bne 1b
    ldr r2, [sp]
    str r2, [r0, #48]
    pop {r0-r12}
    bx lr

/*
 * Sets r0..r12 as set_regs does, calls the clock switch with BL, then stores
 * r0..r12 at TESTFW_CLOCK_PROBE_ADDR + 4k, SP (as at the return) at +0x34,
 * LR at +0x38 and TESTFW_CLOCK_PROBE_MARKER at +0x3C, and returns.
 */
    .global svc_clock_probe
    .type svc_clock_probe, %function
    .thumb_func
svc_clock_probe:
    push {lr}
    set_pattern_regs
    bl clock_switch
    .global clock_probe_return
clock_probe_return:
    push {r0-r12}
    ldr r0, =TESTFW_CLOCK_PROBE_ADDR
    movs r1, #0
1:  ldr r2, [sp, r1]
    str r2, [r0, r1]
    adds r1, #4
    cmp r1, #52
    bne 1b
    add r2, sp, #52
    str r2, [r0, #0x34]
    mov r2, lr
    str r2, [r0, #0x38]
    ldr r2, =TESTFW_CLOCK_PROBE_MARKER
    str r2, [r0, #0x3C]
    add sp, #52
    pop {pc}

/*
 * Counts loop rounds at TESTFW_COUNTER_ADDR for ever, without Nut steps:
 * four set-up instructions, then three instructions per round, the store
 * being the second of them. Four, so that instruction 20,000,000 is the
 * adds of a round: r2 is then one above the stored word, which happens
 * after no other count of instructions, and the two pin a slice exactly.
 */
    .global svc_count_loop
    .type svc_count_loop, %function
    .thumb_func
svc_count_loop:
    ldr r1, =TESTFW_COUNTER_ADDR
    movs r2, #0
    str r2, [r1]
    nop
1:  adds r2, #1
    str r2, [r1]
    b 1b

/* Jumps into unmapped memory. */
    .global svc_fault_unmapped
    .type svc_fault_unmapped, %function
    .thumb_func
svc_fault_unmapped:
    ldr r1, =TESTFW_FAULT_TARGET + 1
    bx r1

/* Executes a permanently undefined instruction. */
    .global svc_fault_invalid
    .type svc_fault_invalid, %function
    .thumb_func
svc_fault_invalid:
    udf #0

    .ltorg
