#include "app/usage.h"

#include <cstdio>
#include <initializer_list>

namespace tulv::app {
namespace {

bool is_option(std::string_view argument) { return argument.starts_with('-'); }

bool known_option(std::string_view argument) {
    for (const std::string_view known : {"--version", "--install", "--uninstall", "--purge", "--help", "-h"})
        if (argument == known) return true;
    return false;
}

// The line before the usage: the option not known, else the whole line.
std::string refusal(const std::vector<std::string>& arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i)
        if (is_option(arguments[i]) && !known_option(arguments[i])) return "未知的选项：" + arguments[i] + "\n";
    std::string line = "tulv";
    for (std::size_t i = 1; i < arguments.size(); ++i) line += " " + arguments[i];
    return "这样用不对：" + line + "\n";
}

// Whether the arguments after the program's name are a form it answers.
bool well_formed(const std::vector<std::string>& arguments) {
    const std::vector<std::string> given(arguments.begin() + 1, arguments.end());
    if (given.empty() || !is_option(given[0])) {
        // The start, with links (or other words the start ignores): no option may follow.
        for (const auto& argument : given)
            if (is_option(argument)) return false;
        return true;
    }
    if (given[0] == "--version") return given.size() == 1;
    if (given[0] == "--install") return given.size() == 1 || (given.size() == 2 && !is_option(given[1]));
    if (given[0] == "--uninstall") return given.size() == 1 || (given.size() == 2 && given[1] == "--purge");
    return false;
}

}  // namespace

std::string usage_text() {
    return "用法：\n"
           "  tulv [链接]                  启动 Tulv；给出 app.tulv: 链接时交给正在运行的 Tulv\n"
           "  tulv --install [发布文件夹]  为这个用户安装发布文件夹里的版本（默认：程序所在的发布文件夹）\n"
           "  tulv --uninstall [--purge]   卸载这个用户的 Tulv；--purge 连同数据和钥匙串里的密钥一起删除\n"
           "  tulv --version               显示版本\n"
           "  tulv --help, -h              显示这段说明\n";
}

std::optional<int> answer_usage_request(const std::vector<std::string>& arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--help" || arguments[i] == "-h") {
            std::fputs(usage_text().c_str(), stdout);
            std::fflush(stdout);
            return 0;
        }
    }
    if (arguments.empty() || well_formed(arguments)) return std::nullopt;
    std::fputs((refusal(arguments) + usage_text()).c_str(), stderr);
    std::fflush(stderr);
    return kUsageStatus;
}

}  // namespace tulv::app
