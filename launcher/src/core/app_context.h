// The fixed description of the application handed to the window shell: identity and window.
#pragma once

#include <string>

namespace velmora::shell {

struct WindowConfig {
  std::string label;
  std::string page;
  std::string title;
  int width = 0;
  int height = 0;
  bool resizable = false;
  bool centred = true;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  WindowConfig window;
};

// Built from constants only; nothing is read at run time.
[[nodiscard]] AppContext app_context();

}  // namespace velmora::shell
