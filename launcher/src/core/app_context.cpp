#include "core/app_context.h"

#include "common/build_info.h"

namespace velmora::shell {

AppContext app_context() {
  return AppContext{
      .product_name = "Lanceur Velmora",
      .version = std::string(launcher::kLauncherVersion),
      .identifier = std::string(launcher::kAppId),
      .description =
          "Lanceur d'Velmora : installation et mises à jour du jeu, connexion au compte, bouton « Jouer »",
      .window = {.label = "main",
                 .page = "index.html",
                 .title = "Velmora",
                 .width = 1100,
                 .height = 680,
                 .resizable = false,
                 .centred = true},
  };
}

}  // namespace velmora::shell
