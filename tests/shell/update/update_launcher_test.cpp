#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "shell/core/update_launcher.h"

using namespace orvane_desktop::update;
namespace fs = std::filesystem;

namespace {

// What the installer wrote, once it is done. No limit of its own: the test process runs within
// bounds of its own time (tests/run_within_bounds.py), and an installer that never ends leaves it
// asleep.
std::string wait_for_file(const fs::path& p) {
  while (!fs::exists(p.string() + ".done")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// The Linux launcher runs the installer file itself: its words arrive as separate arguments, no
// shell reads them, and the shell's own descriptors stay behind.
TEST(DirectLauncher, RunsTheInstallerFileWithItsWords) {
  fs::path dir = fs::temp_directory_path() / ("orvane-launch-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path out = dir / "args";
  fs::path installer = dir / "Orvane Desktop-0.2.8-installer.exe";
  int leaked = ::open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_GE(leaked, 3);
  {
    std::ofstream script(installer);
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" << out.string()
           << "'\n"
           << "[ -e /proc/$$/fd/" << leaked << " ] && echo inherited >> '" << out.string() << "'\n"
           << ": > '" << out.string() << ".done'\n";
  }
  fs::permissions(installer, fs::perms::owner_all);

  LaunchRequest request{
      InstallerKind::Nsis, installer.string(), "passive", {"a b", "$(touch x)"}, {"/D=C:\\x"}};
  EXPECT_TRUE(DirectLauncher().launch(request).ok());
  ::close(leaked);
  EXPECT_EQ(wait_for_file(out),
            "[/P]\n[/UPDATE]\n[/R]\n[/ARGS]\n[a b]\n[$(touch x)]\n[/D=C:\\x]\n");

  request.installer_path = (dir / "missing.exe").string();
  EXPECT_EQ(DirectLauncher().launch(request).error(),
            "could not start the installer: No such file or directory");
  request.kind = InstallerKind::Msi;
  EXPECT_FALSE(DirectLauncher().launch(request).ok());
  fs::remove_all(dir);
}
