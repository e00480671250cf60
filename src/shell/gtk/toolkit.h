// GTK3 with WebKitGTK as the shell's toolkit.
#pragma once
#include "shell/application.h"

namespace shell::gtk {

class GtkToolkit final : public Toolkit {
  public:
    Result<void> init() override;
    ToolkitBackend& make_backend(Shell& shell, const ApplicationContext& context) override;
    // GDK_BACKEND and WEBKIT_DISABLE_COMPOSITING_MODE, where the process set them.
    std::vector<std::string> own_environment() const override;
};

}  // namespace shell::gtk
