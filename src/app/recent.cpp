// Placeholder until the command lands.
#include "app/commands.h"

namespace brivel::app {
void get_recent_captures(shell::InvokeRequest& request) {
    shell::respond_to_invoke(request, Error{"get_recent_captures is not built yet"});
}
}  // namespace brivel::app
