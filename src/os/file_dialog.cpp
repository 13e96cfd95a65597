#include "os/file_dialog.h"

namespace tulv::os {

std::string extension_glob(std::string_view extension) {
    std::string glob = "*.";
    for (const char c : extension) {
        const bool lower = c >= 'a' && c <= 'z';
        const bool upper = c >= 'A' && c <= 'Z';
        if (!lower && !upper) {
            // Glob's own characters stand for themselves inside brackets.
            if (c == '*' || c == '?' || c == '[' || c == ']') {
                glob += '[';
                glob += c;
                glob += ']';
            } else {
                glob += c;
            }
            continue;
        }
        const char small = lower ? c : char(c - 'A' + 'a');
        glob += '[';
        glob += small;
        glob += char(small - 'a' + 'A');
        glob += ']';
    }
    return glob;
}

}  // namespace tulv::os
