// macOS has no /proc. The League client's lockfile is still found through the environment candidates;
// listing processes here (proc_listallpids and KERN_PROCARGS2) is left for when the client runs there.
#include "os/platform.h"

namespace kestrova {

std::vector<ProcessInfo> list_client_processes(ProcessDetails) {
    return {};
}

}  // namespace kestrova
