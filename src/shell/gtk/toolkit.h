// GTK3 with WebKitGTK as the shell's toolkit.
#pragma once
#include "shell/application.h"

namespace shell::gtk {

class GtkToolkit final : public Toolkit {
  public:
    Result<void> init() override;
    ToolkitBackend& make_backend(Shell& shell, const ApplicationContext& context) override;
};

}  // namespace shell::gtk
