// The desktop's default handler, set up in a private data folder: a handler script records what
// it was asked to open.
#include "platform/desktop_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "eventually.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace velmora::testing {
namespace {

using namespace platform;

// GIO reads the desktop's handler folders once per process, so every test shares one set-up.
class DesktopOpen : public ::testing::Test {
 protected:
  struct Desktop {
    TempDir dir;
    ScopedEnv data{"XDG_DATA_HOME", (dir / "data").native()};
    ScopedEnv data_dirs{"XDG_DATA_DIRS", "/usr/share"};
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").native()};
    ScopedEnv config_dirs{"XDG_CONFIG_DIRS", (dir / "none").native()};
    ScopedEnv current{"XDG_CURRENT_DESKTOP", std::nullopt};

    Desktop() {
      const auto script = dir.write("handler.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$0.log\"\n");
      ::chmod(script.c_str(), 0700);
      dir.write("data/applications/velmora-test-handler.desktop",
                "[Desktop Entry]\nType=Application\nName=Test handler\nExec=" + script.native() +
                    " %u\nMimeType=x-scheme-handler/https;inode/directory;\nNoDisplay=true\n");
      dir.write("config/mimeapps.list",
                "[Default Applications]\nx-scheme-handler/https=velmora-test-handler.desktop\n"
                "inode/directory=velmora-test-handler.desktop\n");
    }
  };

  static Desktop& desktop() {
    static Desktop instance;
    return instance;
  }

  void SetUp() override { std::filesystem::remove(desktop().dir / "handler.sh.log"); }

  // What the handler has been given so far, once it wrote `lines` lines.
  static std::string opened(std::size_t lines) {
    const auto log = desktop().dir / "handler.sh.log";
    std::string text;
    // The caller compares what came.
    eventually(
        [&] {
          text = read_file(log);
          return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines;
        },
        std::chrono::seconds(10));
    return text;
  }
};

TEST_F(DesktopOpen, AnAddressGoesToItsDefaultHandlerAsOneArgument) {
  // Characters a shell would act on must reach the handler untouched.
  const std::string address = "https://site.example/compte.html#inscription?a=1;b=$(x)";
  ASSERT_TRUE(open_uri(address));
  EXPECT_EQ(opened(1), address + "\n");
}

TEST_F(DesktopOpen, AFolderGoesToTheFileManager) {
  const auto folder = desktop().dir / "Jeux Velmora";
  std::filesystem::create_directories(folder);
  const auto opened_folder = open_folder(folder);
  ASSERT_TRUE(opened_folder) << opened_folder.error();
  // GIO hands a local file:// address to the handler as its path.
  EXPECT_EQ(opened(1), folder.native() + "\n");
}

TEST_F(DesktopOpen, NoHandlerIsAnErrorWithTheDesktopsText) {
  const auto refused = open_uri("velmora-nothing-handles-this:x");
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
}

}  // namespace
}  // namespace velmora::testing
