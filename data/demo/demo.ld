/* The demo program on a Cortex-M3 with flash at 0 and SRAM at 0x20000000. The initial values of the data
   are linked where they live: the loader (the debugger, or qemu) writes them into RAM, as the program has
   no start-up code that would copy them. */
MEMORY {
    FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 256K
    RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 64K
}
ENTRY(_start)
SECTIONS {
    .text : {
        KEEP(*(.vectors))
        *(.text*)
        *(.rodata*)
    } > FLASH
    .data : { *(.data*) } > RAM
    .bss : { *(.bss*) *(COMMON) } > RAM
    stackTop = ORIGIN(RAM) + LENGTH(RAM);
}
