// The published site of the engine and download tests: a folder of objects served by a private
// nginx on 127.0.0.1, over TLS 1.3 + HTTP/2 when the build has the test PKI (else plain HTTP), and
// the update context that points at it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "nginx_server.h"
#include "release_builder.h"
#include "temp_dir.h"
#include "test_client.h"
#include "update/update_context.h"

namespace velmora::testing {

class TestSite {
 public:
  // Fails the current test (fatally) when nginx cannot start.
  static std::unique_ptr<TestSite> start() {
    auto site = std::unique_ptr<TestSite>(new TestSite());
    auto nginx = NginxServer::start(site->root_.path());
    if (!nginx) {
      ADD_FAILURE() << nginx.error();
      return nullptr;
    }
    site->nginx_ = std::make_unique<NginxServer>(std::move(*nginx));
    return site;
  }

  [[nodiscard]] const std::filesystem::path& root() const { return root_.path(); }
  [[nodiscard]] bool has_tls() const { return nginx_->has_tls(); }
  // The game-content base: https when the build can verify it, else plain http.
  [[nodiscard]] std::string base() const { return has_tls() ? https_base() : http_base(); }
  [[nodiscard]] std::string https_base() const { return nginx_->https_url(""); }
  [[nodiscard]] std::string http_base() const { return nginx_->http_url(""); }

  [[nodiscard]] velmora::Result<PublishedRelease, std::string> publish(std::span<const PublishedFile> files,
                                                                       const ReleaseOptions& options = {}) {
    return publish_release(root_.path(), files, options);
  }

  // Access-log lines of requests whose target starts with `prefix` (e.g. "/objets/").
  [[nodiscard]] std::vector<std::string> requests(std::string_view prefix) const {
    std::vector<std::string> found;
    std::istringstream log(nginx_->access_log());
    const std::string needle = "\"GET " + std::string(prefix);
    for (std::string line; std::getline(log, line);) {
      if (line.find(needle) != std::string::npos) {
        found.push_back(line);
      }
    }
    return found;
  }
  [[nodiscard]] std::size_t object_requests() const { return requests("/objets/").size(); }

  [[nodiscard]] update::UpdateContext context(const std::filesystem::path& install_dir,
                                              const std::string& base) const {
    return update::UpdateContext::make(make_test_client(), base, "https://site.example", install_dir);
  }
  [[nodiscard]] update::UpdateContext context(const std::filesystem::path& install_dir) const {
    return context(install_dir, base());
  }

 private:
  TestSite() = default;
  TempDir root_;
  std::unique_ptr<NginxServer> nginx_;
};

}  // namespace velmora::testing
