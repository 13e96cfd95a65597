#include "pet/pointer_source.h"

#include "pet/context.h"
#include "shell/shell.h"
#include "pet/pet_window.h"
#include "pet/window_ops.h"

namespace tulv::pet {
namespace {

class ShellPointer final : public os::Pointer {
public:
    explicit ShellPointer(pet::Context& ctx) : m_shell(ctx.shell), m_sleeper(ctx.pet_window.sleeper()) {}

    Result<os::PointerReading> read() override {
        auto reading = std::make_shared<os::PointerReading>();
        auto* shell = &m_shell;
        if (!run_on_main_thread(m_shell, m_sleeper, [shell, reading] {
                const auto p = shell->cursor_position();
                *reading = {p.x, p.y, shell->left_button_down()};
            }))
            return fail(std::string(kStopping));
        return *reading;
    }

private:
    shell::Shell& m_shell;
    std::shared_ptr<Sleeper> m_sleeper;
};

}  // namespace

Result<std::unique_ptr<os::Pointer>> open_thread_pointer(pet::Context& ctx) {
    if (ctx.open_pointer) return ctx.open_pointer();
    return std::unique_ptr<os::Pointer>(std::make_unique<ShellPointer>(ctx));
}

}  // namespace tulv::pet
