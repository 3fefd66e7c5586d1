// The finished installer made from this build: its package, the real wizard
// installing from it, and the installed client starting.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <elf.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "extract.h"
#include "resources.h"
#include "support.h"

#ifndef TARNEL_BUILD_HAS_CLIENT
#define TARNEL_BUILD_HAS_CLIENT 0
#endif

namespace fs = std::filesystem;

namespace {

// The library search paths (DT_RPATH and DT_RUNPATH, each split at its
// colons) of an ELF file's dynamic section; false with a reason when the
// file cannot be read as one.
template <class Ehdr, class Shdr, class Dyn>
bool SearchPathsOf(const std::string& data, std::vector<std::string>& paths, std::string& error) {
  auto read = [&](auto& into, std::uint64_t at) {
    if (at > data.size() || data.size() - at < sizeof into) return false;
    std::memcpy(&into, data.data() + at, sizeof into);
    return true;
  };
  Ehdr head{};
  if (!read(head, 0) || head.e_shentsize != sizeof(Shdr)) return (error = "no section table"), false;
  for (unsigned i = 0; i < head.e_shnum; ++i) {
    Shdr section{}, strings{};
    if (!read(section, head.e_shoff + std::uint64_t{i} * sizeof(Shdr))) return (error = "cut section table"), false;
    if (section.sh_type != SHT_DYNAMIC) continue;
    if (!read(strings, head.e_shoff + std::uint64_t{section.sh_link} * sizeof(Shdr)))
      return (error = "no string table"), false;
    for (std::uint64_t at = section.sh_offset; at + sizeof(Dyn) <= section.sh_offset + section.sh_size;
         at += sizeof(Dyn)) {
      Dyn entry{};
      if (!read(entry, at)) return (error = "cut dynamic section"), false;
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag != DT_RPATH && entry.d_tag != DT_RUNPATH) continue;
      const std::uint64_t text = strings.sh_offset + entry.d_un.d_val;
      if (text >= data.size()) return (error = "search path outside the file"), false;
      // Every entry, the empty ones too: an empty entry is the current folder.
      const std::string list(data.c_str() + text);
      for (std::size_t start = 0;;) {
        const std::size_t colon = list.find(':', start);
        paths.push_back(list.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
      }
    }
  }
  return true;
}

bool SearchPaths(const std::string& file, std::vector<std::string>& paths, std::string& error) {
  const std::string data = tarnel_test::ReadFile(file);
  if (data.size() < EI_NIDENT) return (error = "too short"), false;
  if (data[EI_CLASS] == ELFCLASS64) return SearchPathsOf<Elf64_Ehdr, Elf64_Shdr, Elf64_Dyn>(data, paths, error);
  return SearchPathsOf<Elf32_Ehdr, Elf32_Shdr, Elf32_Dyn>(data, paths, error);
}

bool IsElf(const fs::path& file) { return tarnel_test::ReadFile(file.string()).rfind(ELFMAG, 0) == 0; }

// A search path the loader resolves inside the installation: $ORIGIN itself or below/beside it.
bool OriginRelative(const std::string& path) {
  for (const char* origin : {"$ORIGIN", "${ORIGIN}"}) {
    const std::size_t n = std::strlen(origin);
    if (path.compare(0, n, origin) == 0 && (path.size() == n || path[n] == '/')) return true;
  }
  return false;
}

TEST(TarnelPackage, InstallsTheClientThatThenStarts) {
  // The installer is not part of the default build: the test makes its own
  // copy from this build's programs, in its own folder. The shipped one in
  // the build's output folder is never written here, so whoever uses it
  // meanwhile never meets a half-written file.
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  const std::string installer = root + "/tarnel-installer";
  const auto make = tarnel_test::RunProgram(
      CMAKE_COMMAND,
      {"-DINPUTS=" TARNEL_INSTALLER_INPUTS, QString::fromStdString("-DSTAGE_DIR=" + root + "/stage"),
       QString::fromStdString("-DPACKAGE=" + root + "/made.7z"), QString::fromStdString("-DOUTPUT=" + installer), "-P",
       MAKE_INSTALLER},
      QProcessEnvironment::systemEnvironment(), 540000);
  ASSERT_TRUE(make.finished && make.exitCode == 0) << make.out.toStdString() << make.err.toStdString();
  fs::remove_all(root + "/stage");

  tarnel::ResourceFile resources;
  std::string error;
  ASSERT_TRUE(resources.Open(installer, &error)) << error;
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

  // No program or library shipped looks for libraries outside the
  // installation: a search path into the build folder (or any fixed folder)
  // would load what someone put there on the target machine.
  std::vector<std::string> programs = {installer};
  for (const auto& entry : fs::recursive_directory_iterator(root + "/x"))
    if (entry.symlink_status().type() == fs::file_type::regular && IsElf(entry.path()))
      programs.push_back(entry.path().string());
  EXPECT_NE(std::find(programs.begin(), programs.end(), root + "/x/install/Palvex"), programs.end());
  for (const std::string& program : programs) {
    std::vector<std::string> paths;
    std::string error;
    ASSERT_TRUE(SearchPaths(program, paths, error)) << program << ": " << error;
    for (const std::string& path : paths)
      EXPECT_TRUE(OriginRelative(path)) << program << " searches \"" << path << "\" for libraries";
  }

  if (!fs::exists(root + "/x/install/app/morvia")) {
    if (TARNEL_BUILD_HAS_CLIENT) FAIL() << "the build makes morvia but the package does not carry it";
    GTEST_SKIP() << "this build has no morvia program yet, so the package carries none";
  }

  // Installed as a user does it on a machine without a display: silently,
  // into a folder given with /D=, with no DISPLAY, no WAYLAND_DISPLAY and no
  // Qt platform named (the installer then draws offscreen for itself). /D=
  // asks the wizard to start the client when done; without a screen it
  // starts nothing, since the client, its service and its web engine would
  // run unseen until somebody killed them.
  const std::string prefix = root + "/prefix";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  env.insert("XDG_DATA_HOME", QString::fromStdString(root + "/data"));
  env.insert("HOME", QString::fromStdString(root + "/home"));
  env.insert("MORVIA_HOME", QString::fromStdString(root + "/home"));
  env.insert("MORVIA_RUNTIME_DIR", QString::fromStdString(root + "/runtime"));  // the one-installer lock's own
  env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");  // the web engine's sandbox refuses to run as root
  const auto install = tarnel_test::RunProgram(QString::fromStdString(installer),
                                               {"/S", QString::fromStdString("/D=" + prefix)}, env, 300000);
  const std::vector<tarnel_test::Process> left = tarnel_test::ProcessesWithin(prefix);
  tarnel_test::EndProcesses(left);  // a failing run leaves nothing behind either
  ASSERT_TRUE(install.finished);
  ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();
  ASSERT_TRUE(fs::exists(prefix + "/morvia"));
  std::string running;
  for (const tarnel_test::Process& p : left) running += "\n  " + std::to_string(p.pid) + ": " + p.commandLine;
  EXPECT_TRUE(left.empty()) << "still running after the installer returned:" << running;
  EXPECT_TRUE(install.err.contains((prefix + "/morvia-local").c_str()))
      << "the installer did not say how to start the client: " << install.err.toStdString();
  EXPECT_TRUE(fs::exists(prefix + "/uninstall.sh"));
  // The client's local service comes along, with its settings, seed, pages,
  // the gift catalogue and download packages they name, and the launcher;
  // the menu item has the site's icon and starts that.
  for (const char* shipped : {"local-service", "morvia-local", "morvia.png", "service/local.conf", "service/seed.json",
                              "service/web/index.html", "resources/ktvres/gift/gift.xml",
                              "service/download/KVGameSetup.exe", "service/download/KVGameSetup.exe.sig"}) {
    EXPECT_TRUE(fs::exists(prefix + "/" + shipped)) << shipped;
  }
  const auto entries = tarnel_test::List(root + "/data/applications");
  ASSERT_EQ(entries.size(), 1u);
  const std::string entry = tarnel_test::ReadFile(root + "/data/applications/" + entries[0]);
  EXPECT_NE(entry.find("\nIcon=" + prefix + "/morvia.png\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nExec=\"" + prefix + "/morvia-local\"\n"), std::string::npos) << entry;

  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("MORVIA_EXIT_AFTER_START", "1");
  const auto client = tarnel_test::RunProgram(QString::fromStdString(prefix + "/morvia"), {}, env, 120000,
                                              QString::fromStdString(prefix));
  ASSERT_TRUE(client.finished) << "the installed morvia did not exit after starting";
  EXPECT_EQ(client.exitCode, 0) << client.err.toStdString();
}

}  // namespace
