#include "core/app_context.h"

#include <algorithm>

#include "common/build_info.h"
#include "core/command_table.h"

namespace velmora::core {

namespace {

// Every command of the table, and the window shell's subscription operations.
std::vector<std::string> main_window_operations() {
  std::vector<std::string> operations;
  for (const core::Command& command : core::command_table()) {
    operations.emplace_back(command.name);
  }
  operations.emplace_back(kListenOperation);
  operations.emplace_back(kUnlistenOperation);
  return operations;
}

}  // namespace

const EmbeddedAsset* AppContext::find_asset(std::string_view path) const {
  const auto found = std::find_if(assets.begin(), assets.end(),
                                  [path](const EmbeddedAsset& asset) { return asset.path == path; });
  return found == assets.end() ? nullptr : &*found;
}

bool AppContext::permits(std::string_view window_label, std::string_view operation) const {
  return std::any_of(permissions.begin(), permissions.end(), [&](const WindowPermission& grant) {
    return grant.window == window_label &&
           std::find(grant.operations.begin(), grant.operations.end(), operation) != grant.operations.end();
  });
}

AppContext app_context() {
  return AppContext{
      .product_name = "Lanceur Velmora",
      .version = std::string(common::kLauncherVersion),
      .identifier = std::string(common::kAppId),
      .description =
          "Lanceur de Velmora : installation et mises à jour du jeu, connexion au compte, bouton « Jouer »",
      .package_name = "launcher",
      .window = {.label = "main",
                 .page = "index.html",
                 .title = "Velmora",
                 .width = 1100,
                 .height = 680,
                 .resizable = false,
                 .centred = true},
      // The page reaches the window through a script message handler, which connect-src does not
      // govern, and the window serves no HTTP endpoint: a plain-HTTP IPC origin would only let the
      // page reach whatever listens on the loopback address.
      .content_security_policy =
          "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
          "font-src 'self'; connect-src ipc:",
      .script_hash = std::string(embedded::script_hash()),
      .permissions = {{.window = "main", .operations = main_window_operations()}},
      .assets = embedded::assets(),
      .icons = embedded::icons(),
      .page_object_script = std::string(embedded::page_object_script()),
  };
}

}  // namespace velmora::core
