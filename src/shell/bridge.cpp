#include "shell/bridge.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/identity.h"
#include "base/record_json.h"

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
    auto value = record::read_json<nlohmann::json>(request.body, record::RepeatedKeys::later_wins);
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

template <class T, class Write>
InvokeResult from_value(Result<T> r, Write write) {
    if (!r) return std::unexpected(r.error());
    return write(*r);
}

// One of the shell's own commands: what the page sends (checked to be a JSON
// object) and the window that sent it in, the answer out.
struct ShellCommandRow {
    std::string_view name;
    InvokeResult (*run)(Shell& shell, const std::string& label, const json& args);
};

InvokeResult listen(Shell&, const std::string&, const json& args) {
    auto event = string_arg(args, "event");
    if (!event) return std::unexpected(event.error());
    return json(nullptr);
}

std::string payload_text(const json& args) {
    return args.value("payload", json(nullptr)).dump(-1, ' ', false, json::error_handler_t::replace);
}

InvokeResult emit_to_all(Shell& shell, const std::string&, const json& args) {
    auto event = string_arg(args, "event");
    if (!event) return std::unexpected(event.error());
    shell.emit(*event, payload_text(args));
    return json(nullptr);
}

InvokeResult emit_to_one(Shell& shell, const std::string&, const json& args) {
    auto event = string_arg(args, "event");
    if (!event) return std::unexpected(event.error());
    auto payload = payload_text(args);
    auto target = string_arg(args, "target");
    if (!target) return std::unexpected(target.error());
    shell.emit_to(*target, *event, std::move(payload));
    return json(nullptr);
}

InvokeResult available_monitors(Shell& shell, const std::string&, const json&) {
    json list = json::array();
    for (const auto& m : shell.monitors()) list.push_back(monitor_json(m));
    return list;
}

// The primary display, else the first; none without displays.
const Monitor* primary_of(const std::vector<Monitor>& monitors) {
    for (const auto& m : monitors)
        if (m.primary) return &m;
    return monitors.empty() ? nullptr : &monitors.front();
}

InvokeResult primary_monitor(Shell& shell, const std::string&, const json&) {
    auto monitors = shell.monitors();
    const Monitor* found = primary_of(monitors);
    return found ? monitor_json(*found) : json(nullptr);
}

// The display that holds the window's corner, else the primary one.
InvokeResult current_monitor(Shell& shell, const std::string& label, const json&) {
    auto monitors = shell.monitors();
    auto p = shell.outer_position(label);
    if (!p) return std::unexpected(p.error());
    const Monitor* found = nullptr;
    for (const auto& m : monitors)
        if (contains(m, *p)) found = &m;
    if (!found) found = primary_of(monitors);
    return found ? monitor_json(*found) : json(nullptr);
}

constexpr ShellCommandRow kShellCommands[] = {
    {"plugin:app|version", [](Shell&, const std::string&, const json&) -> InvokeResult {
         return json(std::string(identity::kAppVersion));
     }},
    {"plugin:event|listen", listen},
    {"plugin:event|unlisten", listen},
    {"plugin:event|emit", emit_to_all},
    {"plugin:event|emit_to", emit_to_one},
    {"plugin:window|start_dragging",
     [](Shell& shell, const std::string& label, const json&) { return from_unit(shell.begin_drag(label)); }},
    {"plugin:window|hide",
     [](Shell& shell, const std::string& label, const json&) { return from_unit(shell.hide(label)); }},
    {"plugin:window|minimize",
     [](Shell& shell, const std::string& label, const json&) { return from_unit(shell.minimize(label)); }},
    {"plugin:window|close",
     [](Shell& shell, const std::string& label, const json&) { return from_unit(shell.close(label)); }},
    {"plugin:window|outer_position",
     [](Shell& shell, const std::string& label, const json&) {
         return from_value(shell.outer_position(label), position_json);
     }},
    {"plugin:window|inner_size",
     [](Shell& shell, const std::string& label, const json&) {
         return from_value(shell.inner_size(label), size_json);
     }},
    {"plugin:window|scale_factor",
     [](Shell& shell, const std::string& label, const json&) {
         return from_value(shell.scale_factor(label), [](double v) { return json(v); });
     }},
    {"plugin:window|is_visible",
     [](Shell& shell, const std::string& label, const json&) {
         return from_value(shell.is_visible(label), [](bool v) { return json(v); });
     }},
    {"plugin:window|cursor_position",
     [](Shell& shell, const std::string&, const json&) -> InvokeResult {
         return position_json(shell.cursor_position());
     }},
    {"plugin:window|available_monitors", available_monitors},
    {"plugin:window|primary_monitor", primary_monitor},
    {"plugin:window|current_monitor", current_monitor},
};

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
    auto args = parse_args(request);
    if (!args) return std::unexpected(args.error());
    for (const auto& row : kShellCommands)
        if (row.name == request.command) return row.run(m_shell, request.label, *args);
    return std::unexpected("未知的命令：" + request.command);
}

}  // namespace tulv::shell
