// The room window's message table against the room's own sources: every
// room message a panel, pane, dialog or worker of the room posts (by the
// name its header gives it) has a row, and a row whose handling is missing
// says what is missing. The module's registrations are checked here
// without the parts (every one reported missing); the glue's test checks
// the real module set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "RoomLogicLink.h"
#include "RoomMessageTable.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The room's panels and workers: everything of the room module but the room
// window and its frame (which post to their own layouts and panels).
std::vector<fs::path> PanelSources(const fs::path& root) {
  std::vector<fs::path> files;
  for (const char* folder : {"orvexa/chat", "orvexa/media", "orvexa/wnd", "orvexa/room"})
    for (const auto& entry : fs::directory_iterator(root / folder)) {
      const fs::path& p = entry.path();
      if (!entry.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".h")) continue;
      const std::string name = p.filename().string();
      if (name == "RoomWnd.cpp" || name == "AppFrame.cpp" || name == "RoomMessageTable.cpp") continue;
      files.push_back(p);
    }
  return files;
}

}  // namespace

TEST(RoomMessageTable, EveryPostedRoomMessageHasARow) {
  const char* source = std::getenv("MORVIA_SOURCE_DIR");
  if (!source) GTEST_SKIP() << "MORVIA_SOURCE_DIR not set";
  const fs::path root(source);
  ASSERT_TRUE(fs::exists(root / "orvexa/chat")) << root;

  // Every room message name the room's headers define: WM_ROOM_* and kWm*.
  const std::regex definition(R"(\b(WM_ROOM_\w+|kWm\w+)\s*=\s*(?:WM_USER|1024)\s*\+\s*(\d+))");
  std::map<std::string, unsigned> numbers;
  for (const char* folder : {"orvexa/chat", "orvexa/media", "orvexa/wnd", "orvexa/room", "orvexa/glue"})
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      if (!entry.is_regular_file()) continue;
      const std::string text = ReadFile(entry.path());
      for (std::sregex_iterator it(text.begin(), text.end(), definition), end; it != end; ++it)
        numbers[(*it)[1]] = 1024 + static_cast<unsigned>(std::stoul((*it)[2]));
    }
  ASSERT_GT(numbers.size(), 20u);

  // Every line of a panel that posts one of them.
  std::set<std::string> posted;
  const std::regex name(R"(\b(WM_ROOM_\w+|kWm\w+)\b)");
  for (const fs::path& file : PanelSources(root)) {
    std::istringstream lines(ReadFile(file));
    std::string line, previous;
    for (; std::getline(lines, line); previous = line) {
      // A post may be split over two lines.
      const std::string both = previous + line;
      if (both.find("Post") == std::string::npos) continue;
      for (std::sregex_iterator it(line.begin(), line.end(), name), end; it != end; ++it)
        if (numbers.count((*it)[1])) posted.insert((*it)[1]);
    }
  }
  // The panels known to post these; a scan that finds none of them is broken.
  for (const char* known : {"WM_ROOM_INSERTFACE", "WM_ROOM_CHATFONT", "WM_ROOM_SETTINGSMENU", "WM_ROOM_VOLUME",
                            "WM_ROOM_VIDEOUSERMENU", "WM_ROOM_DESTROYFLOATVIDEO"})
    EXPECT_TRUE(posted.count(known)) << known << " not found posted: the scan is broken";

  for (const std::string& message : posted) {
    const RoomMessageRow* row = FindRoomMessage(numbers[message]);
    ASSERT_NE(row, nullptr) << message << " (" << numbers[message] << ") is posted to the room but has no row";
  }
}

TEST(RoomMessageTable, EachMessageHasOneRow) {
  std::set<UINT> seen;
  for (const RoomMessageRow& row : RoomMessageTable()) {
    EXPECT_TRUE(seen.insert(row.message).second) << row.name << " twice";
  }
  EXPECT_EQ(FindRoomMessage(1024 + 146)->owner, RoomMessageOwner::kLogic);    // the gift history
  EXPECT_EQ(FindRoomMessage(1024 + 103)->owner, RoomMessageOwner::kLogic);    // a gift: the gifts' glue sends it
  EXPECT_EQ(FindRoomMessage(1024 + 387)->owner, RoomMessageOwner::kLogic);    // a world gift
  EXPECT_EQ(FindRoomMessage(1024 + 134)->owner, RoomMessageOwner::kLogic);    // the user menu
  EXPECT_EQ(FindRoomMessage(1024 + 141)->owner, RoomMessageOwner::kLogic);    // the enter tips, the chat's
  EXPECT_EQ(FindRoomMessage(1024 + 322)->owner, RoomMessageOwner::kNotRoom);  // the horn composer's own
  EXPECT_EQ(FindRoomMessage(1024 + 315)->owner, RoomMessageOwner::kLogic);    // the second video timer
}

TEST(RoomRegistrations, WithoutThePartsEveryOneIsMissing) {
  // This program has the room window alone: nothing registers.
  const std::vector<std::string> missing = MissingRoomRegistrations();
  const std::set<std::string> names(missing.begin(), missing.end());
  EXPECT_TRUE(names.count("room logic"));
  EXPECT_TRUE(names.count("member order"));
  EXPECT_TRUE(names.count("member head look-up"));
  EXPECT_TRUE(names.count("panel creator of slot 16"));  // the public view
  EXPECT_TRUE(names.count("panel creator of slot 2"));   // the first video window
}
