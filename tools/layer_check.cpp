// Checks that the includes of src/ point down the declared layer order and
// prints each that does not, with its file and line; exits 1 when any does.
// The build runs it before compiling the core (cmake/sources.cmake).
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/layers/layers.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: tulv_layer_check <src folder> <layer order file>\n";
        return 2;
    }
    std::ifstream file(argv[2]);
    std::stringstream text;
    text << file.rdbuf();
    if (!file) {
        std::cerr << argv[2] << ": cannot be read\n";
        return 2;
    }
    const auto order = tulv::tools::layers::parse_order(text.str());
    if (!order) {
        std::cerr << argv[2] << ": " << order.error() << '\n';
        return 2;
    }
    const auto findings = tulv::tools::layers::check_tree(argv[1], *order);
    for (const auto& finding : findings) std::cerr << finding.where << ": " << finding.what << '\n';
    if (!findings.empty()) {
        std::cerr << "The layer order is " << argv[2] << ": a folder includes only folders on earlier lines.\n";
        return 1;
    }
    return 0;
}
