#include "shell/notifications.h"

#include "base/utf8.h"

namespace tulv::shell {

Result<> check_notification(const Notification& notification) {
    if (notification.title.empty()) return fail("通知的标题不能为空。");
    for (const std::string* text : {&notification.title, &notification.body}) {
        if (!utf8::is_valid(*text) || text->find('\0') != std::string::npos)
            return fail("通知的文字含有无效字符。");
    }
    return {};
}

}  // namespace tulv::shell
