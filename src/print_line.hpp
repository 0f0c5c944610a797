#pragma once

#include <ostream>

namespace kelmo {

// Writes the parts as one line and hands it on at once, whatever buffering the stream has
// (a file or a pipe buffers whole blocks): a run that is stopped part-way (a time-out,
// Ctrl+C) keeps every line it printed, and a reader on a pipe sees each line as it comes.
// The program's standard output turns each flush into one write, so the line arrives whole.
template <class... Parts>
void print_line(std::ostream& out, const Parts&... parts) {
    (out << ... << parts) << '\n';
    out.flush();
}

}  // namespace kelmo
