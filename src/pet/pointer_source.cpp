#include "pet/pointer_source.h"

#include "pet/context.h"
#include "shell/loop.h"
#include "shell/screen.h"
#include "pet/pet_window.h"
#include "pet/window_ops.h"

namespace tulv::pet {
namespace {

class ShellPointer final : public os::Pointer {
public:
    explicit ShellPointer(pet::Context& ctx)
        : m_loop(ctx.shell.loop), m_screen(ctx.shell.screen), m_sleeper(ctx.pet_window.sleeper()) {}

    Result<os::PointerReading> read() override {
        auto reading = std::make_shared<os::PointerReading>();
        auto* screen = &m_screen;
        if (!run_on_main_thread(m_loop, m_sleeper, [screen, reading] {
                const auto p = screen->cursor_position();
                *reading = {p.x, p.y, screen->left_button_down()};
            }))
            return fail(std::string(kStopping));
        return *reading;
    }

private:
    shell::Loop& m_loop;
    shell::Screen& m_screen;
    std::shared_ptr<Sleeper> m_sleeper;
};

}  // namespace

Result<std::unique_ptr<os::Pointer>> open_thread_pointer(pet::Context& ctx) {
    if (ctx.pointers) return ctx.pointers->open_pointer();
    return std::unique_ptr<os::Pointer>(std::make_unique<ShellPointer>(ctx));
}

}  // namespace tulv::pet
