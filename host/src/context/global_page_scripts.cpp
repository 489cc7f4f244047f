// The two scripts the host puts into the main window's page before the
// page's own scripts. Both texts are filled in with the host's bridge; until
// then each slot holds a placeholder that does nothing.
#include "context/app_context.h"

namespace orvane::context {

// The shell's global script interface: the global object with the command
// call and the built-in modules' interfaces. Filled by the host's bridge.
const std::string_view shell_global_script = "/* shell global script interface: written with the host's bridge */\n";

// The dialog service's script: adds the read-only `dialog` member to the
// shell's global object when that object exists. Filled by the host's bridge.
const std::string_view dialog_global_script = "/* dialog service script: written with the host's bridge */\n";

}  // namespace orvane::context
