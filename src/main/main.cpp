/*
 * Sets up the process before the arguments are read, then either prints the parser's text or
 * passes the Cli to the run.
 */
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "main/cli.hpp"
#include "main/process_setup.hpp"
#include "main/run.hpp"
#include "main/standard_output.hpp"

int main(int argc, char** argv) {
    if (const kelmo::Result<void> ready = kelmo::set_up_process(); !ready) {
        std::cerr << kelmo::format_report(ready.error()) << std::flush;
        return 1;
    }
    std::ostream& out = kelmo::standard_output();
    // The program path is skipped only if there is one; with argc 0 the range is empty.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto parsed = kelmo::parse_cli(args);
    if (auto* exit = std::get_if<kelmo::ParseExit>(&parsed)) {
        out << exit->out;
        std::cerr << exit->err << std::flush;
        return kelmo::finish_output(exit->status, out, std::cerr);
    }
    return kelmo::run(std::get<kelmo::Cli>(parsed), out, std::cerr);
}
