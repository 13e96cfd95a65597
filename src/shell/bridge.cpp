#include "shell/bridge.h"

#include <nlohmann/json.hpp>

#include "base/identity.h"
#include "base/json.h"

namespace tulv::shell {
namespace {

using nlohmann::json;

json position_json(PhysicalPosition p) { return json{{"x", p.x}, {"y", p.y}}; }
json size_json(PhysicalSize s) { return json{{"width", s.width}, {"height", s.height}}; }

json monitor_json(const Monitor& m) {
    return json{{"name", m.name},
                {"position", position_json(m.position)},
                {"size", size_json(m.size)},
                {"workArea", json{{"position", position_json(m.work_position)}, {"size", size_json(m.work_size)}}},
                {"scaleFactor", m.scale},
                {"primary", m.primary}};
}

bool contains(const Monitor& m, PhysicalPosition p) {
    return p.x >= m.position.x && p.y >= m.position.y && p.x < m.position.x + m.size.width &&
           p.y < m.position.y + m.size.height;
}

Result<json> parse_args(const InvokeRequest& request) {
    if (request.kind != BodyKind::json) return fail("命令参数必须是 JSON 对象。");
    if (request.body.empty()) return json::object();
    auto value = json_io::parse_lenient(request.body);
    if (!value || !value->is_object()) return fail("命令参数必须是 JSON 对象。");
    return std::move(*value);
}

Result<std::string> string_arg(const json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        return fail(std::string("缺少参数 ") + key + "。");
    return it->get<std::string>();
}

InvokeResult from_unit(Result<> r) {
    if (!r) return std::unexpected(r.error());
    return json(nullptr);
}

}  // namespace

Bridge::Bridge(Shell& shell, std::span<const shell::config::PermissionRule> permissions)
    : m_shell(shell), m_permissions(permissions) {}

void Bridge::set_command_handler(InvokeHandler handler) { m_commands = std::move(handler); }

void Bridge::attach() {
    m_shell.set_invoke_handler([this](InvokeRequest request, InvokeReply reply) {
        handle(std::move(request), std::move(reply));
    });
}

void Bridge::handle(InvokeRequest request, InvokeReply reply) {
    if (!request.command.starts_with("plugin:")) {
        if (!m_commands) return reply(std::unexpected("未知的命令：" + request.command));
        return m_commands(std::move(request), std::move(reply));
    }
    if (!shell::config::is_shell_command_allowed(m_permissions, request.label, request.command))
        return reply(std::unexpected("窗口 " + request.label + " 无权调用 " + request.command + "。"));
    reply(shell_command(request));
}

InvokeResult Bridge::shell_command(const InvokeRequest& request) {
    const auto& command = request.command;
    const auto& label = request.label;
    auto args = parse_args(request);
    if (!args) return std::unexpected(args.error());
    if (command == "plugin:app|version") return json(std::string(identity::kAppVersion));
    if (command == "plugin:event|listen" || command == "plugin:event|unlisten") {
        auto event = string_arg(*args, "event");
        if (!event) return std::unexpected(event.error());
        return json(nullptr);
    }
    if (command == "plugin:event|emit" || command == "plugin:event|emit_to") {
        auto event = string_arg(*args, "event");
        if (!event) return std::unexpected(event.error());
        auto payload = args->value("payload", json(nullptr)).dump(-1, ' ', false, json::error_handler_t::replace);
        if (command == "plugin:event|emit") {
            m_shell.emit(*event, std::move(payload));
        } else {
            auto target = string_arg(*args, "target");
            if (!target) return std::unexpected(target.error());
            m_shell.emit_to(*target, *event, std::move(payload));
        }
        return json(nullptr);
    }
    if (command == "plugin:window|start_dragging") return from_unit(m_shell.begin_drag(label));
    if (command == "plugin:window|hide") return from_unit(m_shell.hide(label));
    if (command == "plugin:window|minimize") return from_unit(m_shell.minimize(label));
    if (command == "plugin:window|close") return from_unit(m_shell.close(label));
    if (command == "plugin:window|outer_position") {
        auto p = m_shell.outer_position(label);
        if (!p) return std::unexpected(p.error());
        return position_json(*p);
    }
    if (command == "plugin:window|inner_size") {
        auto s = m_shell.inner_size(label);
        if (!s) return std::unexpected(s.error());
        return size_json(*s);
    }
    if (command == "plugin:window|scale_factor") {
        auto s = m_shell.scale_factor(label);
        if (!s) return std::unexpected(s.error());
        return json(*s);
    }
    if (command == "plugin:window|is_visible") {
        auto v = m_shell.is_visible(label);
        if (!v) return std::unexpected(v.error());
        return json(*v);
    }
    if (command == "plugin:window|cursor_position") return position_json(m_shell.cursor_position());
    if (command == "plugin:window|available_monitors") {
        json list = json::array();
        for (const auto& m : m_shell.monitors()) list.push_back(monitor_json(m));
        return list;
    }
    if (command == "plugin:window|primary_monitor" || command == "plugin:window|current_monitor") {
        auto monitors = m_shell.monitors();
        const Monitor* found = nullptr;
        if (command == "plugin:window|current_monitor") {
            auto p = m_shell.outer_position(label);
            if (!p) return std::unexpected(p.error());
            for (const auto& m : monitors)
                if (contains(m, *p)) found = &m;
        }
        if (!found)
            for (const auto& m : monitors)
                if (m.primary) found = &m;
        if (!found && !monitors.empty()) found = &monitors.front();
        return found ? monitor_json(*found) : json(nullptr);
    }
    return std::unexpected("未知的命令：" + command);
}

}  // namespace tulv::shell
