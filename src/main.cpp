#include <pthread.h>

#include "entry.h"
#include "lib/run.h"
#include "settings.h"

int main() {
    pthread_setname_np(pthread_self(), "main");
    return tulv::program_entry(tulv::lib::run_app, tulv::settings::data_dir);
}
