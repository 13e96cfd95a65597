// Writes every command a page can reach to the file it is given, one name
// per line: the rows of the command table, the shell operations some window
// is granted and the shell's own ready call. The build compares it with the
// front end's list of the commands its pages call
// (web/scripts/bridge-check.mjs), so a page cannot call a command that does
// not exist.
#include <fstream>
#include <iostream>

#include "app/config.h"
#include "commands/spec.h"
#include "commands/table.h"
#include "shell/bridge.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tulv_command_names <output file>\n";
        return 2;
    }
    std::ofstream out(argv[1], std::ios::trunc);
    for (const auto& spec : tulv::commands::command_table()) out << spec.name << '\n';
    for (const auto& rule : tulv::app::config::permission_table()) out << rule.command << '\n';
    out << tulv::shell::kReadyCommand << '\n';
    out.close();
    if (!out) {
        std::cerr << "tulv_command_names: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
