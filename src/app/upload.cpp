// Placeholder until the command lands.
#include "app/commands.h"

namespace brivel::app {
void upload_capture(shell::InvokeRequest& request) {
    shell::respond_to_invoke(request, Error{"upload_capture is not built yet"});
}
}  // namespace brivel::app
