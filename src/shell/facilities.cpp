#include "shell/facilities.h"

#include "shell/event_facility.h"

namespace brivel::shell {

void install_facilities(Shell& shell) { shell.add_facility(make_event_facility()); }

}  // namespace brivel::shell
