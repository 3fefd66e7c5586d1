// The finished installer made from this build: its package, the real wizard
// installing from it, and the installed client starting.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>

#include "extract.h"
#include "resources.h"
#include "support.h"

#ifndef TARNEL_BUILD_HAS_CLIENT
#define TARNEL_BUILD_HAS_CLIENT 0
#endif

namespace fs = std::filesystem;

namespace {

TEST(TarnelPackage, InstallsTheClientThatThenStarts) {
  // The installer is not part of the default build: make it now.
  const auto build =
      tarnel_test::RunProgram(CMAKE_COMMAND, {"--build", MORVIA_BUILD_DIR, "--target", "tarnel_installer"},
                              QProcessEnvironment::systemEnvironment(), 540000);
  ASSERT_TRUE(build.finished && build.exitCode == 0) << build.out.toStdString() << build.err.toStdString();

  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  tarnel::ResourceFile resources;
  std::string error;
  ASSERT_TRUE(resources.Open(TARNEL_INSTALLER, &error)) << error;
  ASSERT_TRUE(resources.Find("BITMAP", 132) && resources.Find("GIF", 134));
  const auto package = resources.Find("PKG", 129);
  ASSERT_TRUE(package);
  ASSERT_TRUE(resources.CopyTo(*package, root + "/install.7z"));

  // A solid 7z archive with BCJ and LZMA2, everything below install/.
  const auto listing = tarnel_test::RunProgram("7zz", {"l", "-slt", QString::fromStdString(root + "/install.7z")},
                                               QProcessEnvironment::systemEnvironment());
  ASSERT_EQ(listing.exitCode, 0);
  EXPECT_NE(listing.out.indexOf("Solid = +"), -1);
  EXPECT_NE(listing.out.indexOf("BCJ"), -1);
  EXPECT_NE(listing.out.indexOf("LZMA2"), -1);

  fs::create_directory(root + "/x");
  ASSERT_EQ(tarnel::ExtractPackage(root + "/install.7z", root + "/x", {}), 0);
  EXPECT_EQ(tarnel_test::List(root + "/x"), std::vector<std::string>{"install"});
  ASSERT_TRUE(fs::is_regular_file(root + "/x/install/Palvex"));

  if (!fs::exists(root + "/x/install/app/morvia")) {
    if (TARNEL_BUILD_HAS_CLIENT) FAIL() << "the build makes morvia but the package does not carry it";
    GTEST_SKIP() << "this build has no morvia program yet, so the package carries none";
  }

  const std::string prefix = root + "/prefix";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", QString::fromStdString(root + "/data"));
  env.insert("HOME", QString::fromStdString(root + "/home"));
  const auto install = tarnel_test::RunProgram(
      QString::fromStdString(root + "/x/install/Palvex"),
      {QString::fromStdString("setupname=tarnel-installer?setuptype=/s?setuppath=" + prefix)}, env);
  ASSERT_TRUE(install.finished);
  ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();
  ASSERT_TRUE(fs::exists(prefix + "/morvia"));
  EXPECT_TRUE(fs::exists(prefix + "/uninstall.sh"));
  // The client's local service comes along, with its settings, seed, pages
  // and the launcher; the menu item has the site's icon and starts that.
  for (const char* shipped : {"local-service", "morvia-local", "morvia.png", "service/local.conf", "service/seed.json",
                              "service/web/index.html"}) {
    EXPECT_TRUE(fs::exists(prefix + "/" + shipped)) << shipped;
  }
  const auto entries = tarnel_test::List(root + "/data/applications");
  ASSERT_EQ(entries.size(), 1u);
  const std::string entry = tarnel_test::ReadFile(root + "/data/applications/" + entries[0]);
  EXPECT_NE(entry.find("\nIcon=" + prefix + "/morvia.png\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nExec=\"" + prefix + "/morvia-local\"\n"), std::string::npos) << entry;

  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("MORVIA_EXIT_AFTER_START", "1");
  env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");  // the web engine's sandbox refuses to run as root
  env.insert("MORVIA_HOME", QString::fromStdString(root + "/home"));
  const auto client = tarnel_test::RunProgram(QString::fromStdString(prefix + "/morvia"), {}, env, 120000,
                                              QString::fromStdString(prefix));
  ASSERT_TRUE(client.finished) << "the installed morvia did not exit after starting";
  EXPECT_EQ(client.exitCode, 0) << client.err.toStdString();
}

}  // namespace
