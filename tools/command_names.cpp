// Writes every command a page can reach to the file it is given, one per
// line: the rows of the command table, each as its name, a tab and its
// argument keys separated by spaces (an optional key ends in "?", the whole
// request body is "*"); then the shell operations some window is granted and
// the shell's own ready call, as bare names (their arguments are the
// shell's). The build compares it with the front end's list of the commands
// its pages call and the arguments they pass (web/scripts/bridge-check.mjs),
// so a page cannot call a command that does not exist or pass an argument
// under a name the core does not read.
#include <fstream>
#include <iostream>
#include <string_view>

#include "shell/config.h"
#include "commands/args.h"
#include "commands/spec.h"
#include "app/command_table.h"
#include "commands/table.h"
#include "shell/bridge.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tulv_command_names <output file>\n";
        return 2;
    }
    std::ofstream out(argv[1], std::ios::trunc);
    for (const auto& spec : tulv::app::command_table()) {
        out << spec.name << '\t';
        const char* gap = "";
        for (const auto& arg : spec.args) {
            // The readers' own type names say it: a key of an optional type
            // may be missing, and its name ends so.
            const bool raw = arg.type == tulv::commands::argument_type_name<tulv::commands::RawBody>();
            const bool optional = arg.type.ends_with(" or null");
            out << gap << (raw ? std::string_view("*") : arg.key) << (optional ? "?" : "");
            gap = " ";
        }
        out << '\n';
    }
    for (const auto& rule : tulv::shell::config::permission_table()) out << rule.command << '\n';
    out << tulv::shell::kReadyCommand << '\n';
    out.close();
    if (!out) {
        std::cerr << "tulv_command_names: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
