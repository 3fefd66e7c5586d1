/*
 * Runs the sign-in dialog: it collects an account and a password, fills them from the saved
 * accounts and posts the user's choice to the lobby window. The account box reports to
 * OnLoginAccount, which looks the text up in m_store and sets password, head and tick. The button,
 * the Enter key, the lobby's retry and a finished registration all end in Login, which stores the
 * strings that GetLoginUserId gives out, locks the input and posts WM_LOBBY_LOGIN. The picture
 * buttons are not windows, so the dialog passes them the mouse messages and paints them.
 */
#include "login/ui/LoginDlg.h"

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <platform/dc.h>
#include <platform/profile.h>
#include <platform/registry.h>
#include <platform/shell.h>

#include "BitmapPool.h"
#include "DrawHelpers.h"
#include "FontCreator.h"
#include "MemoryDC.h"
#include "UMessageBox.h"
#include "WebPageWnd.h"
#include "core/AppConfig.h"
#include "core/RegisterKey.h"
#include "lobby/LobbySettings.h"
#include "login/HeadPictures.h"
#include "login/LoginDlgLogic.h"
#include "uiskin/Logger.h"

CString LoginBackgroundPath() { return RenewedSitePicture(L"back.bmp"); }

CString RenewedSitePicture(const wchar_t* name) {
  // A picture the updater downloaded comes first (either per-user data
  // folder), then the site's own picture of the skin.
  CString candidates[3];
  // An empty folder gives an empty candidate, which the loop below skips, and not a path starting
  // at the root. Slashes at the end are trimmed, so "data" and "data/" both lead to "data/renew/"
  // and the name.
  auto renew = [name](CString folder) {
    if (folder.IsEmpty()) return CString();
    folder.TrimRight(L'/');
    return folder + L"/renew/" + name;
  };
  if (g_pAppConfig) {
    candidates[0] = renew(g_pAppConfig->m_strUpdateFolder);
    candidates[1] = renew(g_pAppConfig->m_strUpdateFolder2);
  }
  const CString site = g_pAppConfig ? g_pAppConfig->m_strSiteId : CString(L"local");
  candidates[2] = GetSkinFolder() + site + L"/" + name;
  // The first file that exists wins. With none the result is empty, which callers have to test
  // before loading.
  for (const CString& path : candidates)
    if (!path.IsEmpty() && PathFileExistsW(path)) return path;
  return CString();
}

namespace {

// The index is the one kept in m_nNetwork and used for kNetworkX when painting.
const wchar_t* const kNetworkNames[4] = {L"自动", L"电信", L"联通", L"移动"};

CString SkinPath(const wchar_t* rel) { return GetSkinFolder() + rel; }

// Succeeds when the value exists, fits in four bytes and is a REG_DWORD. A four-byte value of
// another type is refused, but the output has been overwritten by then, so callers look at the
// result first.
bool ReadDword(CRegisterKey& key, const wchar_t* name, DWORD& value) {
  DWORD type = 0, size = sizeof value;
  return RegQueryValueExW(key.m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
         type == REG_DWORD;
}

// The head picture of a saved account: the installed avatar picture, or our
// own drawn one (kept in the site's documents folder) where none is there.
CString HeadPicturePath(int headIndex) {
  // The catalogue is shared by all calls and loaded at the first one. The flag is set before
  // loading, so a load that finds nothing is not repeated for each account.
  static AvatarCatalogue catalogue;
  static bool loaded = false;
  if (!loaded) {
    loaded = true;
    catalogue.LoadInstalled();
  }
  return HeadPictureFile(catalogue, headIndex, SiteDataFolder() + L"heads");
}

}  // namespace

CLoginDlg::CLoginDlg(CWnd* lobby, CString accountsPath) : m_pLobby(lobby), m_store(std::move(accountsPath)) {}

CLoginDlg::~CLoginDlg() {
  // The icon was loaded from a file for this dialog alone and is destroyed here, whereas the three
  // pictures belong to the pool and are just let go.
  if (m_hIcon) DestroyIcon(m_hIcon);
  m_bmpBack.Detach();
  m_bmpHeadFrame.Detach();
  m_bmpRadio.Detach();
  if (m_hWnd) DestroyWindow();
}

CSize CLoginDlg::InitialSize() const { return CSize(login_layout::kWidth, login_layout::kHeight); }

// The null past the end is what stops the loops that count i upward. A new button has to be added
// here to receive presses, moves and the leave message; its release is handled in OnLButtonUp, and
// OnPaint has a list of its own.
CGdiPlusButton* CLoginDlg::Controls(int i) {
  CGdiPlusButton* all[] = {&m_btnClose, &m_btnMin, &m_chkRemember, &m_chkAuto,  &m_lnkRegister, &m_lnkFindPassword,
                           &m_btnQr,    &m_btnQq,  &m_btnRenren,   &m_btnLogin, &m_btnGuest};
  return i < static_cast<int>(std::size(all)) ? all[i] : nullptr;
}

namespace {

// While the login dialog is up, the window behind it (the main frame with
// the lobby) may be made anew and shown by the web engine when the start
// page loads; the new window then takes the keyboard and the keys the user
// is typing into the dialog land in the lobby's search box. Until the user
// clicks into that window himself, its activation is given back to the
// dialog and the keys sent to it go to the dialog's focused box. Other
// windows (message boxes, the registration page, pop-up lists) are left
// alone.
class LoginKeyKeeper : public QObject {
 public:
  // Installed on the application, the filter sees events before the widgets they are meant for. As
  // a child of the dialog's widget, the keeper is deleted with it.
  explicit LoginKeyKeeper(QWidget* dialog) : QObject(dialog), m_dialog(dialog) { qApp->installEventFilter(this); }
  ~LoginKeyKeeper() override {
    // At program exit the application object may already be gone.
    if (qApp) qApp->removeEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!m_dialog || !m_dialog->isVisible()) {
      // Hiding the dialog forgets the user's choice, so the keys are guarded again the next time
      // it is shown.
      m_userLeft = false;
      return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    // An application filter also sees events for objects that are not widgets; those pass
    // untouched.
    if (!widget) return false;
    QWidget* window = widget->window();
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::NonClientAreaMouseButtonPress:
        // The user's own choice of window holds.
        if (window == m_dialog->window())
          m_userLeft = false;
        else if (IsBehind(window))
          m_userLeft = true;
        return false;
      case QEvent::WindowActivate:
        // Qt passes the activation on to the child widgets too; comparing widget with window picks
        // out the window's own event, so one activation is answered once.
        if (!m_userLeft && widget == window && IsBehind(window)) {
          QPointer<QWidget> dialog = m_dialog;
          // The zero timer lets the current activation finish first. By the time it fires the
          // dialog may be hidden or gone, or the user may have clicked into the other window, so
          // all of this is tested again.
          QTimer::singleShot(0, this, [this, dialog] {
            if (dialog && dialog->isVisible() && !m_userLeft) Reactivate();
          });
        }
        return false;
      case QEvent::ShortcutOverride:
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        // Keys for the dialog itself take this way out, and so does the copy sent below, which
        // passes through this same filter; otherwise it would be forwarded without end.
        if (m_userLeft || !IsBehind(window)) return false;
        // focusWidget names the box that last had the focus in the dialog even while another
        // window is active.
        QWidget* target = m_dialog->focusWidget() ? m_dialog->focusWidget() : m_dialog.data();
        // ShortcutOverride is accepted and swallowed without a copy: this keeps the lobby's
        // shortcuts from firing, and the key press that follows is the event to forward.
        if (event->type() != QEvent::ShortcutOverride) {
          const auto* key = static_cast<QKeyEvent*>(event);
          QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                         key->nativeModifiers(), key->text(), key->isAutoRepeat(), key->count());
          QApplication::sendEvent(target, &copy);
          // The press alone brings the dialog back to the front; its release needs no second
          // activation.
          if (event->type() == QEvent::KeyPress) Reactivate();
        }
        event->accept();
        return true;
      }
      default:
        return false;
    }
  }

 private:
  // The window the dialog stands over: its owner's (the lobby's main frame).
  bool IsBehind(QWidget* window) const {
    // A dialog without an owner has nothing behind it, and the keeper then changes nothing.
    QWidget* owner = m_dialog->parentWidget();
    return owner && window == owner->window() && window != m_dialog->window();
  }
  void Reactivate() {
    // Read before the window is activated, as the activation may move the focus.
    QWidget* focus = m_dialog->focusWidget();
    m_dialog->window()->raise();
    m_dialog->window()->activateWindow();
    if (focus) focus->setFocus(Qt::ActiveWindowFocusReason);
  }

  QPointer<QWidget> m_dialog;
  bool m_userLeft = false;
};

}  // namespace

// Reads the site's switches first, because they decide which buttons exist, then loads the
// pictures, makes the two boxes, sets up the buttons and places everything. The key keeper comes
// last.
BOOL CLoginDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Registry switches of the site: no guests, or a guest login remembered.
  CRegisterKey key;
  if (key.Create(GetAppString(10021)) == ERROR_SUCCESS) {
    DWORD value = 0;
    // A "noguest" value of 1 wins, and "guestlogin" is then not read at all. The latter is what
    // LoginAsGuest writes when asked to remember.
    if (ReadDword(key, L"noguest", value) && value == 1) {
      m_bGuestAllowed = FALSE;
    } else if (ReadDword(key, L"guestlogin", value) && value == 1 && g_pAppConfig) {
      g_pAppConfig->m_nAutoGuest = 0;
    }
  }
  // Without a background neither of the two other pictures is loaded, and OnPaint then leaves out
  // the head frame and the four network choices.
  if (const CString back = LoginBackgroundPath(); !back.IsEmpty() && LoadPooledBitmap(back, &m_bmpBack)) {
    LoadPooledBitmap(SkinPath(L"login/loginAvatar.bmp"), &m_bmpHeadFrame);
    LoadPooledBitmap(SkinPath(L"checkFlower.bmp"), &m_bmpRadio);
  }

  // The window's icon: the site's logo.
  if (!m_hIcon) {
    const CString site = g_pAppConfig ? g_pAppConfig->m_strSiteId : CString(L"local");
    m_hIcon = static_cast<HICON>(
        LoadImageW(nullptr, GetSkinFolder() + site + L"/logo.ico", IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
  }
  if (m_hIcon) {
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
  }

  // The account box first: it is the dialog's first box, before the
  // password box below it, in the order of the Tab key.
  m_combo.Create(nullptr, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, CRect(0, 0, 0, 0), this, kComboId);
  m_combo.SetFrames(L"controls/Border/edit_normal_border.bmp", L"controls/Border/edit_focus_border.bmp");

  // Has to come before Create, because the container makes its edit with these style bits while it
  // is being created.
  m_password.SetEditStyle(ES_PASSWORD);
  m_password.Create(nullptr, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, CRect(0, 0, 0, 0), this,
                    GetTickCount() & 0x7FFF);
  m_password.Edit().m_strPrompt = L"请输入密码";
  m_password.Edit().ApplyLook();
  m_password.SetFrames(L"controls/Border/edit_normal_border.bmp", L"controls/Border/edit_focus_border.bmp");
  if (HFONT font = CFontCreator::Instance()->Normal14()) m_password.Edit().SendMessage(WM_SETFONT, WPARAM(font), TRUE);
  m_combo.Edit().SetFocus();

  // A null image gives a control with text alone, as for the two links; a null caption gives one
  // with a picture alone.
  auto setup = [this](CGdiPlusButton& b, const wchar_t* image, const wchar_t* caption) {
    b.SetHost(this);
    if (image) b.SetImage(SkinPath(image), 4);
    if (caption) b.SetCaption(caption);
  };
  setup(m_btnClose, L"login/btn_close.png", nullptr);
  setup(m_btnMin, L"login/btn_min.png", nullptr);
  setup(m_btnLogin, L"login/btn_common.png", L"登    录");
  setup(m_btnGuest, L"login/btn_common.png", L"游    客");
  setup(m_btnQr, L"login/erweima.png", nullptr);
  setup(m_btnQq, L"login/QQLogin_Btn.png", nullptr);
  setup(m_chkRemember, L"login/ckeckbox.png", L"记住密码");
  setup(m_chkAuto, L"login/ckeckbox.png", L"自动登录");
  setup(m_lnkRegister, nullptr, L"用户注册");
  setup(m_lnkFindPassword, nullptr, L"找回密码");
  m_btnLogin.SetTextColor(0xFF000000);
  m_btnGuest.SetTextColor(0xFF000000);
  m_lnkRegister.SetTextColor(0xFF482B38);
  m_lnkFindPassword.SetTextColor(0xFF482B38);
  m_btnQq.SetVisible(FALSE);
  if (!m_bGuestAllowed) m_btnGuest.SetVisible(FALSE);
  // The Renren button only for a site that has a Renren sign-in.
  m_bRenren = g_pAppConfig && !g_pAppConfig->m_strRRLoginUrl.IsEmpty();
  if (m_bRenren) setup(m_btnRenren, L"login/RenrenLogin_Btn.png", nullptr);
  m_btnRenren.SetVisible(m_bRenren);

  const CString title = CString(L"登录") + (g_pAppConfig ? g_pAppConfig->m_strSiteName : CString());
  SetWindowText(title);
  CRect area(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  MoveWindow(area.left + (area.Width() - login_layout::kWidth) / 2,
             area.top + (area.Height() - login_layout::kHeight) / 2, login_layout::kWidth, login_layout::kHeight);
  // Called directly because InitialSize already has this width and height, so the move alone need
  // not bring a size message and the controls would stay unplaced.
  OnSize(0, login_layout::kWidth, login_layout::kHeight);
  if (QWidget* widget = GetWidget(); widget && !m_keyKeeper) m_keyKeeper = new LoginKeyKeeper(widget);
  return TRUE;
}

// The layout is fixed: the rectangles come from login_layout, whatever size is passed in.
void CLoginDlg::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  using namespace login_layout;
  if (m_combo.GetSafeHwnd()) m_combo.MoveWindow(&kAccountBox);
  if (m_password.GetSafeHwnd()) m_password.MoveWindow(&kPasswordBox);
  m_btnClose.SetRect(CloseButtonRect());
  m_btnMin.SetRect(MinimiseButtonRect());
  // The login button's rectangle depends on whether a guest button stands beside it.
  m_btnLogin.SetRect(LoginButtonRect(m_bGuestAllowed));
  m_btnGuest.SetRect(m_bGuestAllowed ? kGuestButton : RECT{});
  m_btnQr.SetRect(kQrButton);
  m_btnQq.SetRect(kQqButton);
  m_btnRenren.SetRect(m_bRenren ? kRenrenButton : RECT{});
  m_chkRemember.SetRect(kRememberBox);
  m_chkAuto.SetRect(kAutoLoginBox);
  m_lnkRegister.SetRect(kRegisterLink);
  m_lnkFindPassword.SetRect(kFindPasswordLink);
}

// ---- accounts -------------------------------------------------------------------------

void CLoginDlg::InitAccounts(const wchar_t* regUrl, const CString& regBase, const wchar_t* pwdUrl) {
  // Null addresses become empty strings, and ShowRegisterPage does nothing with an empty one. The
  // base is kept so that the front part of the registration address can be exchanged later.
  m_strRegUrl = regUrl ? regUrl : L"";
  m_strRegBase = regBase;
  m_strPwdUrl = pwdUrl ? pwdUrl : L"";
  m_lnkFindPassword.SetTarget(m_strPwdUrl);
  m_store.LoadAccounts();
  FillFromAccounts();
}

// Every saved account becomes a row, while the first one also presets the sign-in strings, the
// tick and the password box.
void CLoginDlg::FillFromAccounts() {
  const auto& accounts = m_store.Accounts();
  for (size_t i = 0; i < accounts.size(); ++i) {
    const SavedAccount& a = accounts[i];
    if (i == 0) {
      m_strAccount = a.userIdx.c_str();
      // An account saved without a login name goes by its userIdx, here and in the row below, so
      // that the name shown and the name sent agree.
      m_strLoginName = a.account.empty() ? a.userIdx.c_str() : a.account.c_str();
      m_strPassword = a.password.c_str();
      m_bRemember = a.rememberPassword != 0;
      m_chkRemember.SetCheck(m_bRemember);
      if (m_password.Edit().GetSafeHwnd()) m_password.Edit().SetWindowText(m_strPassword);
    }
    AccountListItem item;
    item.displayName = a.nickname;
    item.account = a.account.empty() ? a.userIdx : a.account;
    item.password = a.password;
    item.headPath = HeadPicturePath(a.headIndex).GetString();
    m_combo.List().AddAccount(std::move(item));
  }
  // This posts a report of code 1, or of 2 when there are no rows. OnLoginAccount handles it later
  // and sets password, head and tick again from the store.
  m_combo.SelectFirstAccount();
  // With the account already filled in, the password is the next thing to type.
  if (!m_combo.GetAccountText().IsEmpty() && m_password.Edit().GetSafeHwnd()) m_password.Edit().SetFocus();
}

void CLoginDlg::SetHead(int headIndex) {
  m_head = platform::Picture::FromFile(HeadPicturePath(headIndex));
  // The head is drawn inside this area, so the rest of the dialog need not be repainted.
  if (m_hWnd) InvalidateRect(&login_layout::kHeadArea, FALSE);
}

void CLoginDlg::OnLoginAccount(WPARAM code, LPARAM value) {
  // The first start after a partner's installation signs in as a guest:
  // the account box's reports change nothing then.
  if (g_pAppConfig && g_pAppConfig->m_bFirstStart) return;
  // A pick starts with a press in the pop-up, and its release may land on the dialog once the
  // pop-up has closed. OnLButtonUp skips that release; a press on the dialog itself clears the
  // flag first.
  m_bIgnoreNextClick = TRUE;
  // The account is this message's own copy, taken before any box can run.
  const std::unique_ptr<std::wstring> text = TakeAccount(value);
  if (code == 0) {
    if (!text) return;
    const std::wstring account = *text;
    UMessageBox box(this);
    // The question waits for an answer, and nothing has been changed yet, so any answer but OK
    // leaves the account as it was.
    if (box.Show(GetAppString(10092), L"提示", MB_OKCANCEL) != IDOK) return;
    // Both boxes are cleared if they show the account being deleted; another account typed there
    // stays.
    if (std::wstring(m_combo.GetAccountText().GetString()) == account) {
      m_combo.SetAccountText(L"");
      m_password.Edit().SetWindowText(L"");
      m_bRemember = FALSE;
      m_chkRemember.SetCheck(FALSE);
    }
    // Store and list are changed together, or the account would remain visible in one and be gone
    // from the other.
    m_store.RemoveAccount(account);
    m_combo.List().DeleteAccount(account);
    return;
  }
  if (code == 1) {
    const std::wstring typed = text ? *text : std::wstring();
    if (typed.empty()) return;
    // Emptied before the lookup, so a password filled in for one account does not stay beside the
    // name of another. It returns below if the match has its password remembered.
    m_password.Edit().SetWindowText(L"");
    if (const auto match = MatchSavedAccount(m_store.Accounts(), typed)) {
      m_strLoginName = match->loginName.c_str();
      m_strAccount = match->account.c_str();
      m_strPassword = match->password.c_str();
      if (match->remember) m_password.Edit().SetWindowText(m_strPassword);
      SetHead(match->headIndex);
      m_bRemember = match->remember;
      m_chkRemember.SetCheck(m_bRemember);
    } else {
      // A new account: its password is kept only when the automatic login
      // (which needs it) is ticked.
      m_bRemember = m_bAutoLogin;
      m_chkRemember.SetCheck(m_bRemember);
    }
    Invalidate(FALSE);
    return;
  }
  // With no saved accounts there is no head to look up, so index 0 is shown.
  if (code == 2) SetHead(0);
}

void CLoginDlg::RememberAccount(const TUserData& user) {
  // Sign-ins through either outside service, and users whose roomLevelIndex is 0, are not saved.
  // The boxes and the tick are cleared for them.
  if (user.roomLevelIndex == 0 || m_bQQ || m_bRenrenStarted) {
    m_combo.SetAccountText(L"");
    m_password.Edit().SetWindowText(L"");
    m_bRemember = FALSE;
    m_chkRemember.SetCheck(FALSE);
    return;
  }
  SavedAccount record;
  record.userId = user.userId;
  record.account = m_strLoginName.GetString();
  // The text1 field is preferred, and idText stands in when it is empty.
  record.userIdx = user.text1.IsEmpty() ? std::wstring(user.idText.GetString()) : std::wstring(user.text1.GetString());
  record.nickname = user.nickname.GetString();
  record.password = m_strPassword.GetString();
  record.headIndex = user.avatar;
  record.rememberPassword = m_bRemember ? 1 : 0;
  // A value too long for its field is refused (logged by the store), never cut.
  if (!m_store.RememberAccount(record)) return;
  AccountListItem item;
  item.displayName = record.nickname;
  item.account = record.account.empty() ? record.userIdx : record.account;
  item.headPath = HeadPicturePath(record.headIndex).GetString();
  // AddAccount drops an older row of the same account, so signing in again renews the nickname and
  // head and moves the row to the end.
  m_combo.List().AddAccount(std::move(item));
}

void CLoginDlg::UpdateSavedPassword(const wchar_t* account, const wchar_t* password) {
  // An empty password is turned away, so a saved one cannot be wiped through this call.
  if (!account || !password || !*password) return;
  // The box and m_strPassword follow only when the store reports that it made the change.
  if (m_store.UpdateSavedPassword(account, password)) {
    m_strPassword = password;
    if (m_password.Edit().GetSafeHwnd()) m_password.Edit().SetWindowText(m_strPassword);
  }
}

void CLoginDlg::GetLoginUserId(CString& userId, CString& password) const {
  password = m_strPassword;
  userId = m_store.GetLoginUserId(std::wstring(m_strLoginName.GetString()));
  // When the store returns the very name it was given, the account kept by Login or by the last
  // match is used in its place.
  if (userId == m_strLoginName) userId = m_strAccount;
}

// ---- logging in -----------------------------------------------------------------------

void CLoginDlg::DoLogin() {
  // An earlier attempt through an outside service may have left these set, and RememberAccount
  // would then refuse to save this account.
  m_bQQ = FALSE;
  m_bRenrenStarted = FALSE;
  CString account = m_combo.GetAccountText();
  // Trimming makes a box with nothing but spaces count as empty.
  account.Trim();
  CString password = m_password.Edit().GetSafeHwnd() ? m_password.Edit().GetWindowText() : CString();
  password.Trim();
  // An empty box is named, and gets the keys.
  if (account.IsEmpty()) {
    AskFor(L"请输入帐号", m_combo.Edit());
    return;
  }
  if (password.IsEmpty()) {
    AskFor(L"请输入密码", m_password.Edit());
    return;
  }
  // The typed text serves as login name and as account alike.
  Login(account, account, password);
}

void CLoginDlg::AskFor(const wchar_t* text, CWnd& box) {
  m_strLastPrompt = text;
  UMessageBox prompt(this);
  prompt.Show(text, L"提示", MB_OK);
  // Done after the message box has closed, so the keyboard ends up in the box that was named.
  if (box.GetSafeHwnd()) box.SetFocus();
}

// Arguments may point into the dialog's own strings, as in the retry in OnCommand. Each member is
// therefore assigned from its own argument before anything else could change the three.
void CLoginDlg::Login(const wchar_t* loginName, const wchar_t* account, const wchar_t* password) {
  m_strLoginName = loginName;
  m_strAccount = account;
  m_strPassword = password;
  if (m_bRotate) m_bAllTried = TRUE;
  WritePrivateProfileStringW(L"Server", L"name", L"", SiteDataFolder() + L"config.dat");
  // Locking the input first keeps the user from starting a second attempt with the buttons while
  // this one is pending.
  EnableLoginControls(FALSE);
  // The 1 asks for a sign-in; closing the dialog posts the same message with 0.
  PostToLobby(WM_LOBBY_LOGIN, 1);
}

void CLoginDlg::LoginAsGuest(BOOL remember) {
  // A guest is marked by "!" as name and account with an empty password, the same as for a click
  // on the guest button.
  Login(L"!", L"!", L"");
  if (!remember) return;
  CRegisterKey key;
  if (key.Create(GetAppString(10021)) == ERROR_SUCCESS) {
    // OnInitDialog looks for this value the next time the dialog is set up, unless guests are
    // switched off there.
    const DWORD one = 1;
    RegSetValueExW(key.m_hKey, L"guestlogin", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
  }
}

void CLoginDlg::PostToLobby(UINT message, LPARAM lParam) {
  // Posted and not sent, so the lobby acts after the current handler has returned. Without a lobby
  // window the message is dropped.
  if (m_pLobby && m_pLobby->GetSafeHwnd()) m_pLobby->PostMessage(message, 0, lParam);
}

void CLoginDlg::EnableLoginControls(BOOL enable) {
  m_bEnabled = enable;
  m_combo.EnableInput(enable);
  if (m_password.Edit().GetSafeHwnd()) m_password.Edit().EnableWindow(enable);
  // Close, minimise, the two ticks and the two links are left out, so they keep working while a
  // sign-in is pending.
  for (CGdiPlusButton* b : {&m_btnLogin, &m_btnGuest, &m_btnQr, &m_btnQq, &m_btnRenren}) {
    if (b == &m_btnRenren && !m_bRenren) continue;
    const int state = enable ? 0 : 3;
    // Comparing first avoids repainting buttons that already have the wanted state, 0 for enabled
    // and 3 for disabled.
    if (b->GetState() != state) {
      b->SetState(state);
      if (m_hWnd) InvalidateRect(&b->GetRect(), FALSE);
    }
  }
}

void CLoginDlg::ClearPassword() {
  // Without the edit nothing happens at all, which is why OnSignedOut empties the stored password
  // itself in that case.
  if (!m_password.Edit().GetSafeHwnd()) return;
  m_password.Edit().SetWindowText(L"");
  EnableLoginControls(TRUE);
  m_strPassword.Empty();
}

void CLoginDlg::OnSignedOut() {
  // A remembered password stays in place, so signing in again takes one click.
  if (m_bRemember) {
    EnableLoginControls(TRUE);
    return;
  }
  if (m_password.Edit().GetSafeHwnd())
    ClearPassword();
  else
    m_strPassword.Empty();
}

// Unlike a click on the tick, this does not also tick the remembered password, so a caller turning
// it on has to see to that.
void CLoginDlg::SetAutoLoginCheck(BOOL check) {
  m_bAutoLogin = check;
  m_chkAuto.SetCheck(check);
  if (m_hWnd) Invalidate(FALSE);
}

// ---- input ---------------------------------------------------------------------------

BOOL CLoginDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kLoginCommand) {
    // The lobby's retry after the server's own time-out: log in again with
    // what was typed, without a message.
    Login(m_strLoginName, m_strAccount, m_strPassword);
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

LRESULT CLoginDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LOGIN_ACCOUNT) {
    OnLoginAccount(wParam, lParam);
    return 0;
  }
  // Hiding brings no leave message for the minimise button, which would still look hovered when
  // the dialog is shown again.
  if (message == WM_SHOWWINDOW && !wParam) ResetMinimiseButton();
  if (message == WM_LOBBY_REGRESULT && lParam) {
    // The text is read in place and not freed here, so it must stay valid until this call returns.
    // A text that cannot be parsed is ignored.
    if (const auto result = ParseRegistrationResult(reinterpret_cast<const wchar_t*>(lParam))) {
      m_combo.SetAccountText(result->first.c_str());
      m_password.Edit().SetWindowText(result->second.c_str());
      Login(result->first.c_str(), result->first.c_str(), result->second.c_str());
    }
    return 0;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

BOOL CLoginDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN) {
    if (msg->wParam == VK_TAB) {
      // Tab moves from the account to the password and selects it, ready to be overtyped. Pressed
      // anywhere else it is swallowed.
      if (msg->hwnd == m_combo.Edit().GetSafeHwnd()) {
        if (auto* line = qobject_cast<QLineEdit*>(m_password.Edit().GetWidget())) line->selectAll();
        m_password.Edit().SetFocus();
      }
      return TRUE;
    }
    // Swallowed so that the dialog's default handling does not cancel it.
    if (msg->wParam == VK_ESCAPE) return TRUE;
    if (msg->wParam == VK_RETURN) {
      DoLogin();
      return TRUE;
    }
  }
  return CDialog::PreTranslateMessage(msg);
}

void CLoginDlg::OnLButtonDown(UINT flags, CPoint point) {
  m_bIgnoreNextClick = FALSE;
  bool taken = false;
  // Every button sees the press, with no early stop, so each can update its own look; taken
  // records whether any of them claimed it.
  for (int i = 0; CGdiPlusButton* b = Controls(i); ++i) taken |= b->OnMouse(WM_LBUTTONDOWN, flags, &point) != FALSE;
  if (taken) {
    SetCapture();
  } else {
    // A press that no button took drags the window. The message is only posted, so the network
    // choice below is dealt with first.
    PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
  }
  const int choice = login_layout::NetworkChoiceAt(point.x, point.y);
  if (choice >= 0 && choice != m_nNetwork) {
    m_nNetwork = choice;
    Invalidate(FALSE);
  }
}

// The first button to accept the release is the one that was clicked, and those after it in the
// chain are not asked. The full repaint at the end shows any changed button states.
void CLoginDlg::OnLButtonUp(UINT flags, CPoint point) {
  ReleaseCapture();
  if (m_bIgnoreNextClick) {
    m_bIgnoreNextClick = FALSE;
    return;
  }
  if (m_btnClose.OnMouse(WM_LBUTTONUP, flags, &point)) {
    // Closing tells the lobby that the user gave up, while minimising below just hides the dialog.
    PostToLobby(WM_LOBBY_LOGIN, 0);
    ShowWindow(SW_HIDE);
  } else if (m_btnMin.OnMouse(WM_LBUTTONUP, flags, &point)) {
    ShowWindow(SW_HIDE);
  } else if (m_btnLogin.OnMouse(WM_LBUTTONUP, flags, &point)) {
    DoLogin();
  } else if (m_bGuestAllowed && m_btnGuest.OnMouse(WM_LBUTTONUP, flags, &point)) {
    Login(L"!", L"!", L"");
  } else if (m_chkRemember.OnMouse(WM_LBUTTONUP, flags, &point)) {
    m_bRemember = IsTickedState(m_chkRemember.GetCheckState());
    // Signing in by itself needs the password: no automatic login without it.
    if (!m_bRemember && m_bAutoLogin) SetAutoLoginCheck(FALSE);
  } else if (m_chkAuto.OnMouse(WM_LBUTTONUP, flags, &point)) {
    m_bAutoLogin = IsTickedState(m_chkAuto.GetCheckState());
    // The other half of the same rule: ticking the automatic login ticks the remembered password
    // too, so the first is not on without the second after a click.
    if (m_bAutoLogin && !m_bRemember) {
      m_bRemember = TRUE;
      m_chkRemember.SetCheck(TRUE);
    }
  } else if (m_lnkRegister.OnMouse(WM_LBUTTONUP, flags, &point)) {
    ShowRegisterPage();
  } else if (m_lnkFindPassword.OnMouse(WM_LBUTTONUP, flags, &point)) {
    m_lnkFindPassword.SetTarget(FindPasswordAddress());
    OpenWebPage(m_lnkFindPassword.GetTarget());
  } else if (m_btnQr.OnMouse(WM_LBUTTONUP, flags, &point)) {
    ShowQrPanel();
  } else if (m_btnQq.OnMouse(WM_LBUTTONUP, flags, &point)) {
    // RememberAccount reads this flag later and does not save the account; DoLogin clears it.
    m_bQQ = TRUE;
    PostToLobby(WM_LOBBY_QQLOGIN, 0);
    EnableLoginControls(FALSE);
  } else if (m_bRenren && m_btnRenren.OnMouse(WM_LBUTTONUP, flags, &point)) {
    m_bRenrenStarted = TRUE;
    PostToLobby(WM_LOBBY_RENRENLOGIN, 0);
    EnableLoginControls(FALSE);
  }
  Invalidate(FALSE);
}

CString CLoginDlg::FindPasswordAddress() const {
  // As the registration page's: the address was built when the lobby was
  // made, and on a first start the site's domain comes only with the site
  // query's answer after that, so the site's page is taken afresh.
  const CString current = GetAppString(10016);
  // An empty stored address stays empty even if a fresh one exists, and an empty fresh one falls
  // back to the stored address.
  return m_strPwdUrl.IsEmpty() || current.IsEmpty() ? m_strPwdUrl : current;
}

void CLoginDlg::ShowRegisterPage() {
  if (m_strRegUrl.IsEmpty()) return;
  if (!m_regDlg) m_regDlg = std::make_unique<CRegDlg>(this);
  if (!m_regDlg->m_hWnd && !m_regDlg->Create(100, this)) {
    // After a failed creation the object is dropped, so the next click starts over. After a
    // success the same dialog is used again.
    m_regDlg.reset();
    return;
  }
  // The site's addresses follow its domain, which the site query may have
  // changed since the dialog was set up: the page's base is taken afresh.
  CString url = m_strRegUrl;
  const CString base = GetAppString(10015);
  // Only an address that begins with the old base is changed: with the base going from OLD to NEW,
  // "OLD/reg" becomes "NEW/reg". Otherwise the stored address is used as it is.
  if (!m_strRegBase.IsEmpty() && !base.IsEmpty() && url.Left(m_strRegBase.GetLength()) == m_strRegBase)
    url = base + url.Mid(m_strRegBase.GetLength());
  m_regDlg->Navigate(url);
  CRect own;
  GetWindowRect(&own);
  // 261 and 210 are half of 522 and 420, which centres the page on this dialog.
  m_regDlg->MoveWindow(own.CenterPoint().x - 261, own.CenterPoint().y - 210, 522, 420);
  m_regDlg->ShowWindow(SW_SHOW);
  ::SetForegroundWindow(m_regDlg->m_hWnd);
}

void CLoginDlg::ShowQrPanel() {
  if (!m_qrPanel) m_qrPanel = std::make_unique<CErWeiDlg>();
  if (!m_qrPanel->m_hWnd && !m_qrPanel->Create(100, this)) {
    m_qrPanel.reset();
    return;
  }
  CRect rc;
  GetWindowRect(&rc);
  m_qrPanel->ShowWindow(SW_SHOW);
  ::SetForegroundWindow(m_qrPanel->m_hWnd);
  // The panel takes this dialog's rectangle before the dialog is hidden, and BackToLogin later
  // does the reverse.
  m_qrPanel->MoveWindow(rc.left, rc.top, rc.Width(), rc.Height());
  ShowWindow(SW_HIDE);
}

void CLoginDlg::OnMouseMove(UINT flags, CPoint point) {
  // Each button gets the move, so the one the mouse has just left can drop its hover look.
  for (int i = 0; CGdiPlusButton* b = Controls(i); ++i) b->OnMouse(WM_MOUSEMOVE, flags, &point);
  CDialog::OnMouseMove(flags, point);
}

void CLoginDlg::OnMouseLeave() {
  for (int i = 0; CGdiPlusButton* b = Controls(i); ++i) b->OnMouse(WM_MOUSELEAVE, 0, nullptr);
}

void CLoginDlg::OnKillFocus(CWnd* newFocus) {
  ResetMinimiseButton();
  CDialog::OnKillFocus(newFocus);
}

void CLoginDlg::ResetMinimiseButton() {
  // A minimise button left hovered or pressed shows normal again.
  if (m_btnMin.GetState() != 0) {
    m_btnMin.SetState(0);
    if (m_hWnd) InvalidateRect(&m_btnMin.GetRect(), FALSE);
  }
}

// The dialog is hidden and not destroyed, so what was typed is still there when it is shown again.
void CLoginDlg::OnClose() {
  PostToLobby(WM_LOBBY_LOGIN, 0);
  ShowWindow(SW_HIDE);
}

// ---- painting ------------------------------------------------------------------------

void CLoginDlg::OnPaint() {
  CPaintDC paint(this);
  CRect client;
  GetClientRect(&client);
  CMemoryDC dc(&paint, &client);
  dc.FillSolidRect(&client, RGB(255, 255, 255));
  if (m_bmpBack.GetSafeHandle()) m_bmpBack.Draw(&dc, 0, 0, login_layout::kWidth, login_layout::kHeight, 0, 0, 0, 0);
  dc.SetBkMode(TRANSPARENT);
  // This first call returns the font to restore at the end. The later SelectObject's result is not
  // kept, as it would be the bold font from here.
  HGDIOBJ oldFont = dc.SelectObject(CFontCreator::Instance()->Bold14());
  dc.SetTextColor(RGB(255, 255, 255));
  const CString site = g_pAppConfig ? g_pAppConfig->m_strSiteName : CString();
  CRect title(100, 40, login_layout::kWidth - 20, 80);
  dc.DrawText(site, -1, &title, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  dc.SelectObject(CFontCreator::Instance()->Normal12());
  dc.SetTextColor(RGB(0x48, 0x2B, 0x38));
  if (m_bmpRadio.GetSafeHandle()) {
    for (int i = 0; i < 4; ++i) {
      const int x = login_layout::kNetworkX[i], y = login_layout::kNetworkY;
      // The picture holds two 22-pixel images side by side, and the chosen network takes the
      // second, at x = 22.
      m_bmpRadio.DrawTransparentEx(&dc, x, y, 22, 22, kSkinKeyColor, i == m_nNetwork ? 22 : 0, 0, 22, 22);
      dc.TextOut(x + 22, y + 4, kNetworkNames[i]);
    }
  }
  if (m_bmpHeadFrame.GetSafeHandle()) {
    const CSize s = m_bmpHeadFrame.GetSize();
    m_bmpHeadFrame.Draw(&dc, 25, 136, s.cx, s.cy, 0, 0, 0, 0);
  }
  if (m_head) {
    platform::Graphics g(dc.GetSafeHdc());
    // The head is drawn after its frame and sits 2 pixels in from the frame's corner at (25, 136).
    g.DrawImage(m_head.get(), 27, 138, 54, 54);
  }
  dc.SelectObject(oldFont);
  for (CGdiPlusButton* b :
       {static_cast<CGdiPlusButton*>(&m_btnClose), static_cast<CGdiPlusButton*>(&m_btnMin),
        static_cast<CGdiPlusButton*>(&m_chkRemember), static_cast<CGdiPlusButton*>(&m_chkAuto),
        static_cast<CGdiPlusButton*>(&m_lnkRegister), static_cast<CGdiPlusButton*>(&m_lnkFindPassword),
        static_cast<CGdiPlusButton*>(&m_btnQr), static_cast<CGdiPlusButton*>(&m_btnRenren),
        static_cast<CGdiPlusButton*>(&m_btnLogin), static_cast<CGdiPlusButton*>(&m_btnGuest)}) {
    if (b->IsVisible()) b->Draw(&dc);
  }
  ApplySkinWindowRgn(&dc, m_hWnd);
}
