// UpdateContext: what the update task is given when it starts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "net/http.h"

namespace velmora::update {

struct UpdateContext {
  net::HttpClient client;
  std::string game;  // game-content base, no trailing "/"
  std::string site;  // site base, no trailing "/"
  std::filesystem::path install_dir;
  std::optional<std::filesystem::path> exe;

  // `game` and `site` lose every trailing "/"; `exe` starts empty.
  static UpdateContext make(net::HttpClient client, std::string_view game, std::string_view site,
                            std::filesystem::path install_dir) {
    const auto strip = [](std::string_view s) {
      while (!s.empty() && s.back() == '/') {
        s.remove_suffix(1);
      }
      return std::string(s);
    };
    return UpdateContext{std::move(client), strip(game), strip(site), std::move(install_dir), std::nullopt};
  }
};

}  // namespace velmora::update
