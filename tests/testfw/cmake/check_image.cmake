# Refuses a test firmware image that the emulator could not run as it runs a real one:
# exactly 0x1C000 bytes, stack pointer in SRAM, reset vector inside the image.
# Usage: cmake -DIMAGE=<file> -P check_image.cmake
file(SIZE "${IMAGE}" size)
if(NOT size EQUAL 114688)
  file(REMOVE "${IMAGE}")
  message(FATAL_ERROR "${IMAGE} is ${size} bytes, not 114688")
endif()
file(READ "${IMAGE}" head LIMIT 8 HEX)
# Little-endian words: reverse the byte pairs.
string(REGEX REPLACE "^(..)(..)(..)(..)(..)(..)(..)(..)$" "\\4\\3\\2\\1;\\8\\7\\6\\5" words "${head}")
list(GET words 0 sp)
list(GET words 1 reset)
math(EXPR sp "0x${sp}")
math(EXPR reset "0x${reset} & 0xFFFFFFFE")
if(sp LESS 0x20000000 OR sp GREATER 0x20010000 OR reset LESS 0x4000 OR reset GREATER_EQUAL 0x20000)
  file(REMOVE "${IMAGE}")
  message(FATAL_ERROR "${IMAGE} has no usable vector table (SP ${sp}, reset ${reset})")
endif()
