#include "pet/window_ops.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "pet/dock_geometry.h"
#include "pet/sleeper.h"

namespace tulv::pet {
namespace {

class DirectOps final : public WindowOps {
public:
    explicit DirectOps(shell::WindowRoles shell) : m_shell(shell) {}

    bool exists(std::string_view label) override {
        const auto labels = m_shell.windows.window_labels();
        return std::find(labels.begin(), labels.end(), label) != labels.end();
    }
    Result<bool> visible(std::string_view label) override { return m_shell.windows.is_visible(label); }
    Result<shell::PhysicalPosition> position(std::string_view label) override {
        return m_shell.geometry.outer_position(label);
    }
    Result<shell::PhysicalSize> size(std::string_view label) override { return m_shell.geometry.inner_size(label); }
    Result<double> scale(std::string_view label) override { return m_shell.geometry.scale_factor(label); }
    Result<> move(std::string_view label, shell::PhysicalPosition p) override {
        return m_shell.geometry.set_position(label, p);
    }
    Result<> resize(std::string_view label, shell::LogicalSize size) override {
        const double s = TRY(m_shell.geometry.scale_factor(label));
        return m_shell.geometry.set_size(label,
                                         {int(std::min<std::uint32_t>(physical_length(size.width, s), INT32_MAX)),
                                          int(std::min<std::uint32_t>(physical_length(size.height, s), INT32_MAX))});
    }
    std::vector<shell::Monitor> monitors() override { return m_shell.screen.monitors(); }
    Result<> set_catching(std::string_view label, bool catching, std::vector<shell::Rect> region) override {
        if (!catching) return m_shell.input.set_ignore_cursor_events(label, true);
        TRY(m_shell.input.set_input_shape(label, std::move(region)));
        return m_shell.input.set_ignore_cursor_events(label, false);
    }
    void emit_to(std::string_view label, std::string_view event, std::string payload) override {
        m_shell.pages.emit_to(std::string(label), std::string(event), std::move(payload));
    }

private:
    shell::WindowRoles m_shell;
};

// Every call runs the direct operation on the main thread. The posted work
// owns copies of what it needs and the answer's slot, so a thread that gave
// up at the stop leaves nothing dangling behind.
class MainHopOps final : public WindowOps {
public:
    MainHopOps(shell::WindowRoles shell, std::shared_ptr<Sleeper> sleeper) : m_shell(shell), m_sleeper(std::move(sleeper)) {}

    // From the shell's record, without a wait for the loop: the hit-test
    // thread asks both on every cycle.
    bool exists(std::string_view label) override { return m_shell.windows.known_visibility(label).has_value(); }
    Result<bool> visible(std::string_view label) override {
        const auto shown = m_shell.windows.known_visibility(label);
        if (!shown) return fail("找不到窗口 " + std::string(label) + "。");
        return *shown;
    }
    Result<shell::PhysicalPosition> position(std::string_view label) override {
        return answer<shell::PhysicalPosition>([l = std::string(label)](WindowOps& ops) { return ops.position(l); });
    }
    Result<shell::PhysicalSize> size(std::string_view label) override {
        return answer<shell::PhysicalSize>([l = std::string(label)](WindowOps& ops) { return ops.size(l); });
    }
    Result<double> scale(std::string_view label) override {
        return answer<double>([l = std::string(label)](WindowOps& ops) { return ops.scale(l); });
    }
    Result<WindowFrame> frame(std::string_view label) override {
        return answer<WindowFrame>([l = std::string(label)](WindowOps& ops) { return ops.frame(l); });
    }
    Result<> move(std::string_view label, shell::PhysicalPosition p) override {
        return answer<void>([l = std::string(label), p](WindowOps& ops) { return ops.move(l, p); });
    }
    Result<> resize(std::string_view label, shell::LogicalSize size) override {
        return answer<void>([l = std::string(label), size](WindowOps& ops) { return ops.resize(l, size); });
    }
    std::vector<shell::Monitor> monitors() override {
        return hop<std::vector<shell::Monitor>>([](WindowOps& ops) { return ops.monitors(); })
            .value_or(std::vector<shell::Monitor>{});
    }
    Result<> set_catching(std::string_view label, bool catching, std::vector<shell::Rect> region) override {
        return answer<void>([l = std::string(label), catching, region = std::move(region)](WindowOps& ops) mutable {
            return ops.set_catching(l, catching, std::move(region));
        });
    }
    // The shell takes events from any thread.
    void emit_to(std::string_view label, std::string_view event, std::string payload) override {
        m_shell.pages.emit_to(std::string(label), std::string(event), std::move(payload));
    }

private:
    template <class T, class F>
    std::optional<T> hop(F work) {
        struct Slot {
            std::atomic<bool> done{false};
            std::optional<T> value;
        };
        auto slot = std::make_shared<Slot>();
        auto run = [slot, shell = m_shell, work = std::move(work)]() mutable {
            auto ops = direct_window_ops(shell);
            slot->value.emplace(work(*ops));
        };
        if (!run_on_main_thread(m_shell.loop, m_sleeper, std::move(run))) return std::nullopt;
        return std::move(slot->value);
    }
    template <class T, class F>
    Result<T> answer(F work) {
        auto value = hop<Result<T>>(std::move(work));
        if (!value) return fail(std::string(kStopping));
        return std::move(*value);
    }

    shell::WindowRoles m_shell;
    std::shared_ptr<Sleeper> m_sleeper;
};

}  // namespace

Result<WindowFrame> WindowOps::frame(std::string_view label) {
    const auto at = TRY(position(label));
    const auto size_now = TRY(size(label));
    return WindowFrame{at, size_now, TRY(scale(label))};
}

std::unique_ptr<WindowOps> direct_window_ops(shell::WindowRoles shell) { return std::make_unique<DirectOps>(shell); }

std::unique_ptr<WindowOps> main_hop_window_ops(shell::WindowRoles shell, std::shared_ptr<Sleeper> sleeper) {
    return std::make_unique<MainHopOps>(shell, std::move(sleeper));
}

bool run_on_main_thread(shell::Loop& loop, std::shared_ptr<Sleeper> sleeper, std::function<void()> work) {
    struct Done {
        std::atomic<bool> flag{false};
    };
    auto done = std::make_shared<Done>();
    // The queued work shares the sleeper: it may run after the waiter gave
    // up at the stop and its owner is gone.
    loop.post_to_main([work = std::move(work), done, sleeper] {
        work();
        done->flag = true;
        sleeper->notify();
    });
    return sleeper->wait_until([&] { return done->flag.load(); });
}

}  // namespace tulv::pet
