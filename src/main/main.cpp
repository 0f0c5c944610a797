#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "main/cli.hpp"
#include "main/run.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto parsed = kelmo::parse_cli(args);
    if (auto* exit = std::get_if<kelmo::ParseExit>(&parsed)) {
        std::cout << exit->out << std::flush;
        std::cerr << exit->err << std::flush;
        return exit->status;
    }
    return kelmo::run(std::get<kelmo::Cli>(parsed), std::cout, std::cerr);
}
