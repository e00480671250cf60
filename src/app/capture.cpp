// Placeholder until the command lands.
#include "app/commands.h"

namespace brivel::app {
void trigger_snip(shell::InvokeRequest& request) {
    shell::respond_to_invoke(request, Error{"trigger_snip is not built yet"});
}
}  // namespace brivel::app
