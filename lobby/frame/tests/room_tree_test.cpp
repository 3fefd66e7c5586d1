// The hall list and its room tree filled from room-list records: rows per
// node id, updates in place, the order of the list, counts, the hall node,
// LocalNode.xml, activation and search.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FrameTestSupport.h"
#include "frame/LobbyListWnd.h"

namespace {

using namespace frametest;

// Builds one list record. The defaults give a node with no link and no flags, so a caller names
// these only where its case depends on them.
RoomListNode Node(int id, const char16_t* name, int kind, int count, const char16_t* link = u"", unsigned flags = 0) {
  RoomListNode n;
  n.id = id;
  n.name = name;
  n.kind = kind;
  n.onlineCount = count;
  n.link = link;
  n.flags = flags;
  return n;
}

// The tree most tests here start from: three categories and three rooms, so six rows. The category
// counts are -1, 12 and 3, and 12 is the sum of the two rooms below it (7 + 5). The tests rely on
// these numbers and on the positions in children, so a change here shifts their expected values.
RoomTreeNode SampleList() {
  RoomTreeNode root;
  RoomCategoryNode hall;
  // Assigning through the base reference sets only the fields a category shares with a room and
  // leaves its children alone.
  static_cast<RoomListNode&>(hall) = Node(100, u"返回大厅", 1, -1, u"http://w/hall?node=100");
  RoomCategoryNode hot;
  static_cast<RoomListNode&>(hot) = Node(200, u"热点推荐", 0, 12, u"http://w/hall?node=200", 2);
  hot.children.push_back(Node(2001, u"星光大道", 1, 7, u"http://w/room?rid=2001"));
  hot.children.push_back(Node(2002, u"午夜电台", 1, 5, u"http://w/room?rid=2002", 1));
  RoomCategoryNode music;
  static_cast<RoomListNode&>(music) = Node(300, u"音乐", 0, 3);
  music.children.push_back(Node(3001, u"私人包厢", 1, 3, u"http://w/room?rid=3001"));
  root.children = {hall, hot, music};
  return root;
}

class Owner : public ILobbyListOwner {
 public:
  void OpenTreeNode(int id, const CString& link, int kind, const CString& name) override {
    // The four arguments are joined by spaces into one string, so a single comparison checks them
    // all along with the number and order of the calls.
    opened.push_back(std::to_wstring(id) + L" " + link.GetString() + L" " + std::to_wstring(kind) + L" " +
                     name.GetString());
  }
  void SearchRooms(const CString& text) override { searches.push_back(text.GetString()); }
  void EnterRoomNode(int roomId) override { entered.push_back(roomId); }
  void ShowLobbyHome(const CString& key) override { homes.push_back(key.GetString()); }
  std::vector<std::wstring> opened, searches, homes;
  std::vector<int> entered;
};

class HallListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    ASSERT_TRUE(m_dir.isValid());
    // The path points into a fresh temporary directory where no file exists yet. A test that wants
    // local nodes must write the file before it calls FillTree.
    m_list.SetLocalNodeFile(CString(m_dir.filePath("LocalNode.xml")));
    m_list.SetOwner(&m_owner);
    ASSERT_TRUE(m_list.CreateEx(0, nullptr, nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 240, 600, nullptr, 0));
  }
  // Runs several rounds because handling one message can post another. The fixed number of rounds
  // keeps a test from hanging when nothing arrives.
  void Pump() {
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::processEvents();
      platform::DeliverPostedMessages();
    }
  }
  // Members are destroyed in reverse order, so the list goes first, while the owner it points to
  // and the directory still exist.
  QTemporaryDir m_dir;
  Owner m_owner;
  CLobbyListWnd m_list;
};

TEST_F(HallListTest, FillsOneRowPerNodeInListOrderAndUpdatesInPlace) {
  m_list.FillTree(SampleList());
  CRoomListCtrlTree& tree = m_list.Tree();
  EXPECT_EQ(tree.NodeCount(), 6u);
  // Top level in list order, rooms under their category.
  CTreeItem* first = tree.GetChildItem(tree.GetRootItem());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetText(), CString(L"返回大厅"));
  auto* hot = tree.FindNode(200);
  ASSERT_NE(hot, nullptr);
  EXPECT_EQ(hot->m_nLevelMark, 0);
  EXPECT_EQ(hot->m_nHeight, 35);
  EXPECT_TRUE(hot->IsExpanded()) << "flags bit 1 opens the row";
  auto* star = tree.FindNode(2001);
  ASSERT_NE(star, nullptr);
  EXPECT_EQ(star->m_pParent, hot);
  EXPECT_EQ(star->m_nLevelMark, 1);
  EXPECT_EQ(star->m_nHeight, 30);
  EXPECT_EQ(star->m_pNext, tree.FindNode(2002));
  // Caption count: categories only, -1 left out.
  EXPECT_EQ(tree.TotalCount(), 15);
  // The hall node is kept; the node map holds every link.
  EXPECT_EQ(m_list.HallNode().id, 100);
  EXPECT_EQ(m_list.NodeMap().at(2001), L"http://w/room?rid=2001");

  // The same list again with new values: still one row per id.
  RoomTreeNode again = SampleList();
  again.children[1].children[0].name = u"星光大道二";
  again.children[1].children[0].onlineCount = 9;
  // The category's count is raised along with its room's, keeping it the sum of its rooms: 9 + 5 =
  // 14.
  again.children[1].onlineCount = 14;
  m_list.FillTree(again);
  EXPECT_EQ(tree.NodeCount(), 6u);
  // The same pointer as before the second fill: the row was changed, not replaced, so the checks
  // below can go on using star.
  EXPECT_EQ(tree.FindNode(2001), star);
  EXPECT_EQ(star->GetText(), CString(L"星光大道二"));
  EXPECT_EQ(star->m_nCount, 9);
  // 14 + 3 from the categories; the room's own 9 is not added on top.
  EXPECT_EQ(tree.TotalCount(), 17);

  // Clearing empties rows and links.
  m_list.ClearTree();
  EXPECT_EQ(tree.NodeCount(), 0u);
  EXPECT_TRUE(m_list.NodeMap().empty());
  EXPECT_EQ(tree.GetChildItem(tree.GetRootItem()), nullptr);
}

TEST_F(HallListTest, AListWhoseRootIsNotZeroAddsNothingNotEvenLocalNodes) {
  // The file has to be there, or zero rows would say nothing about local nodes being left out.
  QFile f(m_dir.filePath("LocalNode.xml"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("<TreeNode><items><a name=\"本地\" type=\"2\" url=\"http://local/a\"/></items></TreeNode>");
  f.close();
  RoomTreeNode root = SampleList();
  root.id = 5;
  m_list.FillTree(root);
  EXPECT_EQ(m_list.Tree().NodeCount(), 0u);
}

TEST_F(HallListTest, LocalNodesFollowTheCategoriesAndShareIdZero) {
  QFile f(m_dir.filePath("LocalNode.xml"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The second item has no type attribute.
  f.write(
      "<TreeNode><items><a name=\"本地一\" type=\"2\" url=\"http://local/1\"/>"
      "<b name=\"本地二\" url=\"http://local/2\"/></items></TreeNode>");
  f.close();
  m_list.FillTree(SampleList());
  auto* local = m_list.Tree().FindNode(0);
  ASSERT_NE(local, nullptr);
  // Both have id 0: one row, the first link kept in the map.
  EXPECT_EQ(m_list.NodeMap().at(0), L"http://local/1");
  // Six rows from the sample plus one that both local items share.
  EXPECT_EQ(m_list.Tree().NodeCount(), 7u);
}

TEST_F(HallListTest, AMissingOrBrokenLocalNodeFileIsIgnored) {
  m_list.FillTree(SampleList());
  EXPECT_EQ(m_list.Tree().NodeCount(), 6u);
  QFile f(m_dir.filePath("LocalNode.xml"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The text stops inside an attribute, so it is not well-formed XML.
  f.write("<TreeNode><items><a name=");
  f.close();
  // Without clearing, the six rows of the first fill would still be there and would hide a second
  // fill that added none.
  m_list.ClearTree();
  m_list.FillTree(SampleList());
  EXPECT_EQ(m_list.Tree().NodeCount(), 6u);
}

TEST_F(HallListTest, ActivationOpensTheMappedLinkAndSearchNormalisesTheText) {
  m_list.FillTree(SampleList());
  // SendMessage returns after the message is handled, so the owner's record can be checked without
  // pumping.
  m_list.SendMessage(WM_LOBBYLIST_NODECLICK, 1, 2001);
  m_list.SendMessage(WM_LOBBYLIST_NODECLICK, 1, 987654);  // not in the map: ignored
  EXPECT_EQ(m_owner.opened, std::vector<std::wstring>{L"2001 http://w/room?rid=2001 1 星光大道"});

  m_list.SearchBox().SetWindowText(L"  12 3 4  ");
  m_list.SendMessage(WM_COMMAND, CLobbyListWnd::kSearchButtonId, 0);
  m_list.SearchBox().SetWindowText(L"");
  m_list.RunSearch();  // an empty box does nothing
  m_list.SearchBox().SetWindowText(L"   ");
  m_list.RunSearch();
  // Three runs give two searches. Spaces inside the text go as well as those around it, and a box
  // holding only spaces still searches, with an empty text, while a truly empty box does not.
  EXPECT_EQ(m_owner.searches, (std::vector<std::wstring>{L"1234", L""}));
}

TEST_F(HallListTest, AClickOnARoomPostsItsKindAndACategoryOfKindZeroPostsNothing) {
  m_list.FillTree(SampleList());
  CRoomListCtrlTree& tree = m_list.Tree();
  Pump();
  // Find the rows on screen and click them.
  RECT row{};
  CTreeItem* hit = nullptr;
  int yRoom = -1, yCategory = -1;
  // Steps of 5 pixels cannot jump over a row, as rows are 30 or 35 high. The first hit in each row
  // is kept.
  for (int y = 0; y < 500; y += 5) {
    hit = tree.ItemFromPoint(&row, 50, y);
    if (hit == tree.FindNode(2001) && yRoom < 0) yRoom = y;
    if (hit == tree.FindNode(300) && yCategory < 0) yCategory = y;
  }
  // A row that was not found would leave -1, and the click on the category would then miss it and
  // pass for the wrong reason.
  ASSERT_GE(yRoom, 0);
  ASSERT_GE(yCategory, 0);
  // The category goes first, and it lies below room 2001, so opening or closing it does not move
  // the room away from yRoom.
  tree.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, yCategory));
  tree.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(50, yCategory));
  // The click's result is posted, so the check for an empty record means something only after
  // pumping.
  Pump();
  EXPECT_TRUE(m_owner.opened.empty());
  tree.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, yRoom));
  tree.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(50, yRoom));
  Pump();
  EXPECT_EQ(m_owner.opened, std::vector<std::wstring>{L"2001 http://w/room?rid=2001 1 星光大道"});
}

// A double click on a room row enters that room; on a category row it only
// opens or closes the category.
TEST_F(HallListTest, ADoubleClickOnARoomRowEntersTheRoom) {
  m_list.FillTree(SampleList());
  CRoomListCtrlTree& tree = m_list.Tree();
  Pump();
  RECT row{};
  int yRoom = -1, yCategory = -1;
  for (int y = 0; y < 500; y += 5) {
    CTreeItem* hit = tree.ItemFromPoint(&row, 50, y);
    if (hit == tree.FindNode(2002) && yRoom < 0) yRoom = y;
    // Node 100 has kind 1, the same as a room, but sits at the top level. The test thus shows that
    // kind alone does not make a double click enter.
    if (hit == tree.FindNode(100) && yCategory < 0) yCategory = y;
  }
  ASSERT_GE(yRoom, 0);
  ASSERT_GE(yCategory, 0);
  tree.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(50, yCategory));
  Pump();
  EXPECT_TRUE(m_owner.entered.empty());
  tree.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(50, yRoom));
  Pump();
  EXPECT_EQ(m_owner.entered, std::vector<int>{2002});
  // A room the tree no longer shows is not entered.
  m_list.SendMessage(WM_LOBBYLIST_ROOMENTER, 0, 987654);
  // Still the single entry from the double click; the unknown id added nothing.
  EXPECT_EQ(m_owner.entered, std::vector<int>{2002});
}

}  // namespace
