#include "lib/run.h"

#include <csignal>
#include <cstdlib>

#include "logging.h"
#include "settings.h"

namespace tulv::lib {

std::string run_app() {
    const auto root = settings::data_dir();
    const logging::Logger logger = logging::init_logger(root);
    logging::set_process_logger(logger);

    // Until the desktop shell's event loop exists, the process waits here for
    // a request to stop, as it will wait in that loop.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    int received = 0;
    sigwait(&stop_signals, &received);
    std::exit(0);
}

}  // namespace tulv::lib
