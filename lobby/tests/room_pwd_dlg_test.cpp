// The room-password prompt: what it hands back after OK, Enter and Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QWidget>
#include <QTimer>

#include <functional>

#include <core/AppConfig.h>
#include <platform/window.h>

#include "RoomPwdDlg.h"
#include "tests/common/QtTestApp.h"

namespace {

class RoomPwdDlgTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testsupport::EnsureQtApp("test_lobby");
    // The skin the build renders, so that the dialog draws as it would.
    static CAppConfig config;
    const QString out = qEnvironmentVariable("MORVIA_OUT_DIR");
    if (!g_pAppConfig && !out.isEmpty()) {
      config.m_strSkinFolder = CString(out + "/resources/skin/skin_blue/");
      config.m_strSiteId = L"local";
      g_pAppConfig = &config;
    }
  }

  // Runs the dialog modally; once it shows, types text into the edit and
  // then does what finish does.
  static INT_PTR Run(CRoomPwdDlg& dlg, const wchar_t* text, const std::function<void(CRoomPwdDlg&)>& finish) {
    QTimer::singleShot(0, [&dlg, text, finish] {
      dlg.PasswordEdit().SetWindowText(text);
      finish(dlg);
    });
    return dlg.DoModal();
  }
};

TEST_F(RoomPwdDlgTest, OkButtonAndEnterHandBackWhatWasTyped) {
  CRoomPwdDlg byButton;
  EXPECT_TRUE(byButton.GetPassword().IsEmpty());
  EXPECT_EQ(Run(byButton, L"门 pass 1",
                [](CRoomPwdDlg& d) { d.SendMessage(WM_COMMAND, MAKEWPARAM(CRoomPwdDlg::kOkId, BN_CLICKED), 0); }),
            IDOK);
  EXPECT_EQ(byButton.GetPassword(), CString(L"门 pass 1"));

  // Enter in the edit confirms exactly like the OK button.
  CRoomPwdDlg byEnter;
  EXPECT_EQ(Run(byEnter, L"secret", [](CRoomPwdDlg& d) { d.PasswordEdit().SendMessage(WM_KEYDOWN, VK_RETURN, 0); }),
            IDOK);
  EXPECT_EQ(byEnter.GetPassword(), CString(L"secret"));

  // An empty edit gives an empty password with OK.
  CRoomPwdDlg empty;
  EXPECT_EQ(
      Run(empty, L"", [](CRoomPwdDlg& d) { d.SendMessage(WM_COMMAND, MAKEWPARAM(CRoomPwdDlg::kOkId, BN_CLICKED), 0); }),
      IDOK);
  EXPECT_TRUE(empty.GetPassword().IsEmpty());
}

TEST_F(RoomPwdDlgTest, CancelLeavesThePasswordEmpty) {
  CRoomPwdDlg dlg;
  EXPECT_EQ(Run(dlg, L"typed",
                [](CRoomPwdDlg& d) { d.SendMessage(WM_COMMAND, MAKEWPARAM(CRoomPwdDlg::kCancelId, BN_CLICKED), 0); }),
            IDCANCEL);
  EXPECT_TRUE(dlg.GetPassword().IsEmpty());
}

TEST_F(RoomPwdDlgTest, LayoutAndCaption) {
  CRoomPwdDlg dlg;
  QTimer::singleShot(0, [&dlg] {
    CRect client;
    dlg.GetClientRect(&client);
    EXPECT_EQ(client.Size(), CSize(288, 168));
    CRect edit;
    dlg.PasswordEdit().GetWindowRect(&edit);
    dlg.ScreenToClient(&edit);
    EXPECT_EQ(edit, CRect(126, 60, 236, 78));
    EXPECT_EQ(dlg.GetCaption(), CString(L"请输入密码"));
    EXPECT_EQ(dlg.PasswordEdit().GetDlgCtrlID(), int(CRoomPwdDlg::kEditId));

    // For review: the dialog as drawn, with a password typed.
    dlg.PasswordEdit().SetWindowText(L"secret");
    const QString out = qEnvironmentVariable("MORVIA_OUT_DIR");
    const QString folder = (out.isEmpty() ? QDir::currentPath() : QFileInfo(out).absolutePath()) + "/shots";
    QDir().mkpath(folder);
    EXPECT_TRUE(dlg.GetWidget()->grab().save(folder + "/room-password-dialog.png", "PNG"));
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(CRoomPwdDlg::kCancelId, BN_CLICKED), 0);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

}  // namespace
