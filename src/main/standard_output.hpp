#pragma once

#include <ostream>

namespace kelmo {

// The program's standard output. What is written between two flushes goes to the system in
// one write, whatever its length (a short write is completed by the writes that follow), so
// a line printed by print_line arrives whole: a run stopped between two writes never leaves
// half a line, and runs appending to one log do not mix their lines. The C library's stream
// would split anything longer than its buffer of a few KiB. A failed write is dropped and
// fails the flush, so the loss is reported at the end of the run.
std::ostream& standard_output();

}  // namespace kelmo
