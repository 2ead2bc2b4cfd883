// velmora-launcher: the launcher in its window. Log lines go to standard output.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/startup.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/remote_inspection.h"

int main(int argc, char** argv) {
  using namespace velmora;
  shell::gtk::refuse_remote_inspection();
  shell::gtk::GtkShellOptions options;
  options.after_update = core::has_after_update_flag(argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) {
      options.automation = true;
    }
  }
  const int status = core::run(argc, argv, shell::gtk::gtk_start(options));
  std::fflush(stdout);
  std::fflush(stderr);
  // Tasks still waiting on the network must not hold the exit back.
  std::_Exit(status);
}
