// The song requests against a recording room: the lists asked for with the
// target as cookie and shown for that cookie's user, the own list's add and
// remove results (a list above ten songs is fetched again), the duplicate
// test and the words of a request (song and blessing escaped).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "songs/SongFeature.h"

#include <platform/unicode.h>

namespace {

using songs::SongBook;
using songs::SongFeature;
using songs::SongItem;

struct Sent {
  std::uint32_t type;
  std::uint64_t cookie;
  std::unique_ptr<records::MsgRecord> body;
};

class RecordingRoom : public songs::ISongRoom {
 public:
  std::int64_t own = 20001;
  int levelIndex = 7;
  std::map<std::int64_t, TUserData> users;
  std::vector<Sent> sent;
  std::vector<std::wstring> prompts, systems;

  void Add(std::int64_t id, const wchar_t* nick) {
    TUserData u;
    u.userId = id;
    u.nickname = nick;
    users[id] = u;
  }
  std::int64_t OwnUserId() override { return own; }
  int OwnLobbyLevelIndex() override { return levelIndex; }
  const TUserData* FindUser(std::int64_t id) override {
    auto it = users.find(id);
    return it == users.end() ? nullptr : &it->second;
  }
  bool Send(std::uint32_t type, const records::MsgRecord& body, std::uint64_t cookie) override {
    sent.push_back(Sent{type, cookie, body.clone()});
    return true;
  }
  void AddPromptLine(const std::wstring& html) override { prompts.push_back(html); }
  void AddSystemMessage(const std::wstring& text) override { systems.push_back(text); }
  std::wstring ResultText(std::int32_t) override { return L""; }
  void SendWordsProp(std::int64_t target, const std::wstring& text) override { wordsProps.emplace_back(target, text); }
  std::vector<std::pair<std::int64_t, std::wstring>> wordsProps;
};

class Window : public songs::ISongWindow {
 public:
  std::vector<std::int32_t> shown;
  std::vector<SongItem> ownRows;
  int managerShown = 0;
  SongBook* book = nullptr;
  void ShowUserSongs(std::int32_t userId) override {
    shown.push_back(userId);
    if (userId == book->OwnListUser()) ownRows = *book->Songs(userId);
  }
  void AppendOwnSong(const SongItem& song) override { ownRows.push_back(song); }
  void RemoveOwnSong(std::int32_t songId) override {
    for (auto it = ownRows.begin(); it != ownRows.end(); ++it)
      if (it->id == songId) {
        ownRows.erase(it);
        break;
      }
  }
  void ShowManager() override { ++managerShown; }
};

std::unique_ptr<RvComEnvelope> ListAnswer(std::int64_t cookieUser,
                                          std::vector<std::pair<std::int64_t, std::wstring>> songs,
                                          std::int32_t result = 0) {
  auto e = std::make_unique<RvComEnvelope>();
  e->type = E_MSG_KTV_SONGLIST_RES;
  e->cookie = reinterpret_cast<void*>(static_cast<std::uintptr_t>(cookieUser));
  auto res = std::make_unique<MSG_KTV_SONGLIST_RES>();
  res->result = result;
  for (auto& [id, name] : songs) res->songs.push_back(SongEntry{id, platform::ToU16(name), u""});
  e->record = std::move(res);
  return e;
}

std::unique_ptr<RvComEnvelope> EditAnswer(std::int64_t cookieUser, std::uint8_t op, std::int64_t id,
                                          const std::wstring& name, std::int32_t result = 0) {
  auto e = std::make_unique<RvComEnvelope>();
  e->type = E_MSG_KTV_EDITSONG_RES;
  e->cookie = reinterpret_cast<void*>(static_cast<std::uintptr_t>(cookieUser));
  auto res = std::make_unique<MSG_KTV_EDITSONG_RES>();
  res->result = result;
  res->flag = op;
  res->songId = id;
  res->name = platform::ToU16(name);
  e->record = std::move(res);
  return e;
}

class Songs : public ::testing::Test {
 protected:
  Songs() : feature(room) {
    window.book = &feature.Book();
    feature.SetWindow(&window);
    room.Add(20001, L"爱丽丝");
    room.Add(20002, L"小波");
    IE_USER own;
    own.userId = 20001;
    feature.ApplyStampInfo(own);  // the login answer: a one-star host
  }
  RecordingRoom room;
  Window window;
  SongFeature feature;
};

TEST_F(Songs, ListsAreAskedWithTheTargetAsCookieAndShownForThatUser) {
  feature.RequestSongList(20002);
  ASSERT_EQ(room.sent.size(), 1u);
  EXPECT_EQ(room.sent[0].type, E_MSG_KTV_SONGLIST_REQ);
  EXPECT_EQ(room.sent[0].cookie, 20002u);
  const auto& req = dynamic_cast<const MSG_KTV_SONGLIST_REQ&>(*room.sent[0].body);
  EXPECT_EQ(req.requesterId, 20001);
  EXPECT_EQ(req.targetId, 20002);
  EXPECT_EQ(window.managerShown, 1);

  // A member not in the room: nothing sent, the manager still shows.
  feature.RequestSongList(777);
  EXPECT_EQ(room.sent.size(), 1u);
  EXPECT_EQ(window.managerShown, 2);

  // The answer belongs to the cookie's user (the record's own id is not read).
  EXPECT_TRUE(
      feature.OnServerMessage(E_MSG_KTV_SONGLIST_RES, *ListAnswer(20002, {{5, L"月亮代表我的心"}, {6, L"甜蜜蜜"}})));
  ASSERT_EQ(window.shown, std::vector<std::int32_t>{20002});
  ASSERT_NE(feature.Book().Songs(20002), nullptr);
  EXPECT_EQ(feature.Book().Songs(20002)->size(), 2u);
  ASSERT_EQ(feature.Book().Singers().size(), 1u);
  EXPECT_EQ(feature.Book().Singers()[0].name, L"小波");

  // The own list is titled "我的点歌单"; a later fetch under a new nickname keeps the first title.
  feature.OnServerMessage(E_MSG_KTV_SONGLIST_RES, *ListAnswer(20001, {}));
  EXPECT_EQ(feature.Book().Singer(20001)->name, L"我的点歌单");
  room.users[20002].nickname = L"新名字";
  feature.OnServerMessage(E_MSG_KTV_SONGLIST_RES, *ListAnswer(20002, {{7, L"后来"}}));
  EXPECT_EQ(feature.Book().Singer(20002)->name, L"小波");
  EXPECT_EQ(feature.Book().Songs(20002)->size(), 1u);

  // A failed answer, and one for a member who left, show nothing.
  const std::size_t before = window.shown.size();
  feature.OnServerMessage(E_MSG_KTV_SONGLIST_RES,
                          *ListAnswer(20002, {{8, L"x"}}, static_cast<std::int32_t>(0x80140004)));
  room.users.erase(20002);
  feature.OnServerMessage(E_MSG_KTV_SONGLIST_RES, *ListAnswer(20002, {{9, L"y"}}));
  EXPECT_EQ(window.shown.size(), before);
  EXPECT_EQ(feature.Book().Songs(20002)->front().name, L"后来");
}

TEST_F(Songs, TheOwnListIsFetchedAgainOnceItGrowsAboveTen) {
  std::vector<std::pair<std::int64_t, std::wstring>> ten;
  for (int i = 1; i <= 10; ++i) ten.push_back({i, L"歌" + std::to_wstring(i)});
  feature.OnServerMessage(E_MSG_KTV_SONGLIST_RES, *ListAnswer(20001, ten));
  ASSERT_EQ(window.ownRows.size(), 10u);
  room.sent.clear();

  // The 11th song: the whole list is asked for again and the row is not added locally.
  feature.OnServerMessage(E_MSG_KTV_EDITSONG_RES, *EditAnswer(20001, 1, 11, L"第十一首"));
  EXPECT_EQ(window.ownRows.size(), 10u);
  ASSERT_EQ(room.sent.size(), 1u);
  EXPECT_EQ(room.sent[0].type, E_MSG_KTV_SONGLIST_REQ);
  EXPECT_EQ(room.sent[0].cookie, 20001u);

  // Removing: the first song of that id goes; an id no longer there changes nothing.
  feature.OnServerMessage(E_MSG_KTV_EDITSONG_RES, *EditAnswer(20001, 2, 3, L""));
  EXPECT_EQ(window.ownRows.size(), 9u);
  EXPECT_EQ(feature.Book().Songs(20001)->size(), 10u);
  feature.OnServerMessage(E_MSG_KTV_EDITSONG_RES, *EditAnswer(20001, 2, 3, L""));
  EXPECT_EQ(window.ownRows.size(), 9u);

  // A failed result becomes one system line and changes no list.
  feature.OnServerMessage(E_MSG_KTV_EDITSONG_RES,
                          *EditAnswer(20001, 1, 12, L"x", static_cast<std::int32_t>(0x800A0008)));
  ASSERT_EQ(room.systems.size(), 1u);
  EXPECT_EQ(room.systems[0], L"800a0008");
  EXPECT_EQ(feature.Book().Songs(20001)->size(), 10u);
}

TEST_F(Songs, ResultsForAUserWithoutAnEditableListAreIgnored) {
  room.levelIndex = 3;
  IE_USER own;
  own.userId = 20001;
  feature.ApplyStampInfo(own);
  EXPECT_EQ(feature.Book().OwnListUser(), -1);
  feature.OnServerMessage(E_MSG_KTV_EDITSONG_RES, *EditAnswer(20001, 1, 1, L"a"));
  EXPECT_EQ(feature.Book().Songs(20001), nullptr);
  EXPECT_TRUE(window.ownRows.empty());
}

TEST_F(Songs, ADuplicateNameIsRefusedWithoutARequest) {
  feature.OnServerMessage(E_MSG_KTV_SONGLIST_RES, *ListAnswer(20001, {{1, L"Hello World"}}));
  room.sent.clear();
  const struct {
    const wchar_t* name;
    bool duplicate;
  } cases[] = {{L"hello world", true}, {L"  HELLO WORLD\t", true}, {L"Hello  World", false}, {L"Hello World!", false}};
  for (const auto& c : cases) {
    room.prompts.clear();
    room.sent.clear();
    feature.RequestAddSong(20001, c.name);
    if (c.duplicate) {
      EXPECT_TRUE(room.sent.empty()) << c.name;
      ASSERT_EQ(room.prompts.size(), 1u) << c.name;
      EXPECT_NE(room.prompts[0].find(L"不能添加重复的歌曲名"), std::wstring::npos);
    } else {
      ASSERT_EQ(room.sent.size(), 1u) << c.name;
      const auto& req = dynamic_cast<const MSG_KTV_EDITSONG_REQ&>(*room.sent[0].body);
      EXPECT_EQ(req.flag, 1);
      EXPECT_EQ(req.songId, 0);
      EXPECT_EQ(room.sent[0].cookie, 20001u);
    }
  }
  // Another user's list is never edited.
  room.sent.clear();
  feature.RequestAddSong(20002, L"新歌");
  feature.RequestRemoveSong(20002, 1);
  EXPECT_TRUE(room.sent.empty());
  // Removal sign-extends the dialog's 32-bit id.
  feature.RequestRemoveSong(20001, -5);
  ASSERT_EQ(room.sent.size(), 1u);
  EXPECT_EQ(dynamic_cast<const MSG_KTV_EDITSONG_REQ&>(*room.sent[0].body).songId, -5);
}

TEST_F(Songs, ARequestSendsTheWordsPropWithSongAndBlessingEscaped) {
  feature.OnServerMessage(E_MSG_KTV_SONGLIST_RES, *ListAnswer(20002, {{4, L"<b>坏歌</b>"}}));
  feature.RequestSong(20002, 4, L" 祝你 <快乐> ");
  // The room's words prop carries it (its form and sequence are the room's).
  ASSERT_EQ(room.wordsProps.size(), 1u);
  EXPECT_EQ(room.wordsProps[0].first, 20002);
  EXPECT_EQ(room.wordsProps[0].second,
            L"&nbsp;<font style=\"font-size:13px\" color=\"#efa63d\">点播歌曲《&lt;b&gt;坏歌&lt;/b&gt;》，"
            L"并送上祝福寄语【祝你&nbsp;&lt;快乐&gt;】</font>");
  EXPECT_EQ(songs::BuildSongRequestText(L"歌", L"  "),
            L"&nbsp;<font style=\"font-size:13px\" color=\"#efa63d\">点播歌曲《歌》</font>");
  // A recipient who left: the system line, nothing sent.
  room.users.erase(20002);
  feature.RequestSong(20002, 4, L"");
  EXPECT_EQ(room.wordsProps.size(), 1u);
  ASSERT_EQ(room.prompts.size(), 1u);
  EXPECT_NE(room.prompts[0].find(L"不在房间"), std::wstring::npos);
}

}  // namespace
