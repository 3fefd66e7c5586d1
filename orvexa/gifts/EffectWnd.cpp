/*
 * Plays a gift effect in a translucent window: copies of the gift picture appear at random places,
 * glide onto the points of a shape, and are then held with a background and a text card. Play
 * loads the files on the manager's worker thread and leaves them in m_pending under m_pendingLock.
 * A posted message makes the window's thread take them over and start the timers, and OnTimer
 * steps through the phases. The last timer calls NotifyEffectDone, which releases the waiting
 * worker.
 */
#include "EffectWnd.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

#include <platform/codepage.h>
#include <platform/dc.h>
#include <platform/fileio.h>
#include <platform/image.h>
#include <platform/onscreen.h>
#include <platform/shell.h>
#include <platform/system.h>
#include <uiskin/Logger.h>

#include "util/Folders.h"

namespace gifts {

namespace {

constexpr UINT kWmEffectLoaded = WM_USER + 1;  // the worker loaded an effect
constexpr UINT_PTR kTimerScatter = 1;
constexpr UINT_PTR kTimerGather = 2;
constexpr UINT_PTR kTimerHold = 3;
// At 50 ms a step the glide takes about 3 seconds. Scatter adds at most 3 and the hold 4, so an
// effect lasts about 10 seconds, within the worker's kEffectWaitMs of 15.
constexpr int kGatherSteps = 60;
constexpr int kScatterShown = 60;

bool ReadFileBytes(const std::wstring& path, std::string* out) {
  std::ifstream in(platform::ToUtf8(path), std::ios::binary);
  if (!in) return false;
  std::ostringstream data;
  data << in.rdbuf();
  *out = data.str();
  return true;
}

// Returns a null image when the file cannot be read, which callers test for. QImage, unlike
// QPixmap, may be used outside the GUI thread, and Load runs on the worker.
QImage LoadEffectPicture(const std::wstring& path) {
  QImage image(QString::fromStdWString(path));
  if (image.isNull()) return image;
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

CEffectWnd::CEffectWnd(CEffectManger& manager)
    : m_manager(manager), m_random(static_cast<std::mt19937::result_type>(std::time(nullptr))) {}

CEffectWnd::~CEffectWnd() {
  if (GetSafeHwnd()) DestroyWindow();
}

bool CEffectWnd::CreateWnd() {
  // A tool window of its own: translucent, above the others, never taking
  // the mouse, the keyboard or the focus.
  const DWORD ex = WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE | WS_EX_TOPMOST;
  // Created without WS_VISIBLE, so the window stays hidden until StartAnimation shows it.
  if (!CreateEx(ex, kClassName, L"", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, 0)) return false;
  RECT work{0, 0, 0, 0};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Adding the work area's own offset matters when a panel takes the left or top edge. For a 1920
  // x 1040 area at 0,0 the 950 x 650 window lands at 485,195.
  const int x = work.left + ((work.right - work.left) - kWidth) / 2;
  const int y = work.top + ((work.bottom - work.top) - kHeight) / 2;
  SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

int CEffectWnd::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  // The worker may not look at windows: it reads the main window's minimised
  // state kept here, as the state changes (asking on a clock instead woke
  // the program three times a second for the whole session).
  KeepMainState();
  platform::WatchOnScreen(GetWidget(), [this](QWidget*) { KeepMainState(); });
  return 0;
}

void CEffectWnd::KeepMainState() {
  const HWND main = m_manager.MainWindow();
  // Asking after the main window is what has its changes told.
  if (main && ::IsWindow(main)) platform::IsOnScreen(platform::WidgetFromHandle(main));
  // No main window, or a handle that is no longer valid, counts as not minimised, so effects still
  // play.
  m_mainMinimised.store(main && ::IsWindow(main) && ::IsIconic(main));
}

// A file in the site's folder wins over the one in the general resource folder. The fallback path
// is returned without a check, so a missing file shows up only when it is loaded.
std::wstring CEffectWnd::ResourcePath(const std::wstring& relative) {
  const CString site = PathJoin(GetSiteFolder(), relative.c_str());
  if (::PathFileExistsW(site)) return site.GetString();
  return PathJoin(GetKtvResFolder(), relative.c_str()).GetString();
}

// Gift 42 reads gift/000042.png, while the background and the shape are both named by the effect
// index. False means that nothing was started and no NotifyEffectDone will follow; the worker then
// clears its busy flag itself.
bool CEffectWnd::Play(const EffectRequest& request) {
  wchar_t gift[32], background[48], shape[48];
  std::swprintf(gift, 32, L"gift/%06d.png", request.giftId);
  std::swprintf(background, 48, L"dynamic_effect/%d.png", request.index);
  std::swprintf(shape, 48, L"dynamic_effect/%d.ds", request.index);
  const CardPos card = m_manager.FindCardPos(request.index).value_or(CardPos{});
  return Load(ResourcePath(background), ResourcePath(gift), ResourcePath(shape), request, card);
}

// Plays a shape from explicit paths, with empty names and the card at the background's corner.
bool CEffectWnd::LoadShape(const std::wstring& backgroundPath, const std::wstring& giftPath,
                           const std::wstring& shapePath) {
  return Load(backgroundPath, giftPath, shapePath, EffectRequest{}, CardPos{});
}

// All files are read and checked into a separate bundle first, so a failure leaves the effect
// being shown untouched.
bool CEffectWnd::Load(const std::wstring& backgroundPath, const std::wstring& giftPath, const std::wstring& shapePath,
                      const EffectRequest& request, const CardPos& card) {
  auto loaded = std::make_unique<Loaded>();
  loaded->background = LoadEffectPicture(backgroundPath);
  loaded->gift = LoadEffectPicture(giftPath);
  if (loaded->background.isNull()) {
    LOGGER_ERROR(L"gift effect: background not readable: %ls", backgroundPath.c_str());
    return false;
  }
  if (loaded->gift.isNull()) {
    // A gift without its picture draws as nothing; the effect still runs.
    LOGGER_WARN(L"gift effect: gift picture not readable: %ls", giftPath.c_str());
    loaded->gift = QImage(kMissingGiftSize, kMissingGiftSize, QImage::Format_ARGB32_Premultiplied);
    loaded->gift.fill(Qt::transparent);
  }
  std::string bytes;
  if (!ReadFileBytes(shapePath, &bytes)) {
    LOGGER_ERROR(L"gift effect: shape file missing: %ls", shapePath.c_str());
    return false;
  }
  std::string error;
  std::vector<ShapePoint> points;
  if (!ParseEffectShape(bytes, &points, &error)) {
    LOGGER_ERROR(L"gift effect: shape file %ls refused: %hs", shapePath.c_str(), error.c_str());
    return false;
  }
  // The shape gives the centre of each copy, while drawing needs its top left corner: point 100,80
  // with a 40 x 40 gift becomes 80,60. The 64-bit subtraction cannot overflow, even for extreme
  // coordinates from the file.
  const int halfW = loaded->gift.width() / 2, halfH = loaded->gift.height() / 2;
  loaded->targets.reserve(points.size());
  for (const ShapePoint& p : points)
    loaded->targets.push_back(
        {static_cast<std::int32_t>(std::int64_t{p.x} - halfW), static_cast<std::int32_t>(std::int64_t{p.y} - halfH)});
  ShuffleAndScatter(*loaded);
  loaded->request = request;
  loaded->card = card;
  {
    std::lock_guard<std::mutex> guard(m_pendingLock);
    // Must be in place before the message is posted, or the window's thread could find nothing to
    // take. A bundle that was not yet taken is replaced.
    m_pending = std::move(loaded);
  }
  return ::PostMessageW(GetSafeHwnd(), kWmEffectLoaded, 0, 0) != FALSE;
}

// Makes a random permutation of the points in order by drawing from the indexes still left, so
// each point appears exactly once. The starts are indexed by point, like the targets, and not by
// position in the permutation.
void CEffectWnd::ShuffleAndScatter(Loaded& loaded) {
  const int n = static_cast<int>(loaded.targets.size());
  std::vector<int> left(n);
  for (int i = 0; i < n; ++i) left[i] = i;
  loaded.order.clear();
  while (!left.empty()) {
    const size_t j = m_random() % left.size();
    loaded.order.push_back(left[j]);
    left.erase(left.begin() + static_cast<std::ptrdiff_t>(j));
  }
  const int halfW = loaded.gift.width() / 2, halfH = loaded.gift.height() / 2;
  loaded.starts.clear();
  for (int i = 0; i < n; ++i) {
    int x = static_cast<int>(m_random() % kWidth);
    int y = static_cast<int>(m_random() % kHeight);
    if (x < halfW) x = halfW;
    if (kWidth - x < halfW) x = kWidth - halfW;
    if (y < halfH) y = halfH;
    if (kHeight - y < halfH) y = kHeight - halfH;
    loaded.starts.push_back({x, y});
  }
}

LRESULT CEffectWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kWmEffectLoaded) {
    std::unique_ptr<Loaded> loaded;
    {
      std::lock_guard<std::mutex> guard(m_pendingLock);
      loaded = std::move(m_pending);
    }
    // Two loads in quick succession post two messages but leave one bundle; the second message
    // then finds nothing.
    if (!loaded) return 0;
    m_background = std::move(loaded->background);
    m_gift = std::move(loaded->gift);
    m_targets = std::move(loaded->targets);
    m_order = std::move(loaded->order);
    m_starts = std::move(loaded->starts);
    m_request = std::move(loaded->request);
    m_cardX = loaded->card.cardxpos;
    m_cardY = loaded->card.cardypos;
    // Centres the background in the window: an 800 x 500 picture starts at 75,75. Targets and card
    // positions are relative to this origin, which goes negative for a picture larger than the
    // window.
    m_originX = (kWidth - m_background.width()) / 2;
    m_originY = (kHeight - m_background.height()) / 2;
    // Loaded once and then kept; while it is still null, each new effect tries again.
    if (m_card.isNull()) m_card = LoadEffectPicture(m_manager.GetCardImagePath());
    StartAnimation();
    return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

void CEffectWnd::StartAnimation() {
  // A timer left over from an effect still in progress would otherwise step the new one.
  KillTimer(kTimerScatter);
  KillTimer(kTimerGather);
  KillTimer(kTimerHold);
  m_phase = 1;
  m_shown = 0;
  m_step = 0;
  // Drawn while m_shown is 0 and before the window is shown, so it does not come up with the
  // previous effect's picture.
  Render();
  SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  SetTimer(kTimerScatter, 50, nullptr);
}

void CEffectWnd::OnTimer(UINT_PTR id) {
  if (id == kTimerScatter) {
    const int n = static_cast<int>(m_order.size());
    // Shapes of fewer than 60 points, or whose share does not divide 60,
    // still end the scatter once 60 (or all) pictures are shown.
    m_shown += std::max(1, n / kScatterShown);
    Render();
    // With 240 points, 4 copies are added per tick and the scatter ends after 15 ticks; with 30
    // points, one per tick ends it after 30. Copies beyond those shown here join in the gather
    // phase, which draws them all.
    if (m_shown >= kScatterShown || m_shown >= n) {
      KillTimer(kTimerScatter);
      Render();
      // Changed only after the last scatter frame is drawn, since the phase selects what
      // RenderFrameAt paints.
      m_phase = 2;
      SetTimer(kTimerGather, 50, nullptr);
    }
  } else if (id == kTimerGather) {
    ++m_step;
    Render();
    if (m_step >= kGatherSteps) {
      KillTimer(kTimerGather);
      // No frame is drawn during these 4 seconds; the layered window keeps showing the last gather
      // step.
      SetTimer(kTimerHold, 4000, nullptr);
      m_phase = 3;
    }
  } else if (id == kTimerHold) {
    KillTimer(kTimerHold);
    Render();
    ShowWindow(SW_HIDE);
    m_phase = 0;
    // Comes after hiding, because it wakes the worker, which releases the machine-wide lock and
    // may start the next effect at once.
    m_manager.NotifyEffectDone();
  }
}

// Constructing the CPaintDC validates the update region; without it WM_PAINT would keep coming
// back.
void CEffectWnd::OnPaint() {
  CPaintDC dc(this);  // the layered content stays until the next frame
}

// Paints one complete frame and keeps nothing from the one before. A phase other than 1 or 2
// leaves the picture fully transparent.
void CEffectWnd::RenderFrameAt(QImage& into, int phase, int step) {
  into.fill(Qt::transparent);
  QPainter painter(&into);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const int n = static_cast<int>(m_order.size());
  if (phase == 1) {
    const int shown = std::min(n, m_shown);
    for (int i = 0; i < shown; ++i) {
      const ShapePoint& s = m_starts[m_order[i]];
      painter.drawImage(s.x, s.y, m_gift);
    }
  } else if (phase == 2) {
    // The background comes in only with the last step and is painted first, so the copies lie on
    // top of it and the card on top of them.
    if (step == kGatherSteps) painter.drawImage(m_originX, m_originY, m_background);
    for (int i = 0; i < n; ++i) {
      const int p = m_order[i];
      const ShapePoint& s = m_starts[p];
      const ShapePoint& t = m_targets[p];
      // Moves in a straight line from start to target, with the target shifted by the background's
      // origin. From 100 to target 300 with origin 75, step 30 gives 237.5, drawn at 237, and step
      // 60 gives exactly 375.
      const double x = s.x + (double(t.x) + m_originX - s.x) * step / kGatherSteps;
      const double y = s.y + (double(t.y) + m_originY - s.y) * step / kGatherSteps;
      painter.drawImage(static_cast<int>(x), static_cast<int>(y), m_gift);
    }
    if (step == kGatherSteps) {
      painter.drawImage(m_originX + m_cardX, m_originY + m_cardY, m_card);
      DrawCard(painter);
    }
  }
}

void CEffectWnd::DrawCard(QPainter& painter) {
  // A copy taken under the manager's lock, so a configuration loaded meanwhile cannot change the
  // rectangles halfway through the card.
  const EffectLayout layout = m_manager.Layout();
  QFont font(QString::fromStdWString(platform::MapFontFace(L"宋体").GetString()));
  font.setPixelSize(14);
  font.setWeight(QFont::Medium);
  font.setStyleStrategy(QFont::PreferAntialias);
  painter.setFont(font);
  const QFontMetrics metrics(font);
  wchar_t number[16];
  std::swprintf(number, 16, L"%d", m_request.index);
  // The order must follow LabelField, because the same index picks the text, the rectangle and the
  // colour.
  const std::wstring texts[kLabelFieldCount] = {m_request.sender, m_request.receiver, L"送给", number,
                                                m_request.quantityText};
  for (int field : {kFieldSender, kFieldSend, kFieldReceiver, kFieldNumber, kFieldGiftName}) {
    const LabelRect& r = layout.rects[field];
    // Rectangles are relative to the card. With the origin at 75,75 and the card at 300,280,
    // "42,55,163,75" becomes a box of 121 x 20 at 417,410.
    const QRect box(r.left + m_originX + m_cardX, r.top + m_originY + m_cardY, r.right - r.left, r.bottom - r.top);
    // A field whose rectangle was never configured has zero size and is left out here.
    if (box.width() <= 0 || box.height() <= 0) continue;
    const std::uint32_t c = layout.colours[field];
    // Unpacks the colour with red lowest: 0x00FAA632 gives 50,166,250.
    painter.setPen(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    const bool centred = field == kFieldSender || field == kFieldSend || field == kFieldReceiver;
    // A text wider than its box is shortened with an ellipsis instead of running into the next
    // field.
    const QString text = metrics.elidedText(QString::fromStdWString(texts[field]), Qt::ElideRight, box.width());
    painter.drawText(box, (centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine, text);
  }
}

// Draws a frame into a bitmap of its own and hands it to the system as the window's whole content.
// Without a window or a bitmap the frame is skipped and the previous one stays.
void CEffectWnd::RenderStep(int phase, int step) {
  if (!GetSafeHwnd()) return;
  HBITMAP bitmap = ::CreateDibSection32(kWidth, kHeight);
  if (!bitmap) return;
  if (QImage* pixels = platform::ImageOfBitmap(bitmap)) RenderFrameAt(*pixels, phase, step);
  CDC buffer;
  buffer.CreateCompatibleDC(nullptr);
  HGDIOBJ old = buffer.SelectObject(bitmap);
  // Passing the window's current corner as the destination keeps the update from moving it.
  CRect wr;
  GetWindowRect(&wr);
  POINT dst{wr.left, wr.top};
  SIZE size{kWidth, kHeight};
  POINT src{0, 0};
  // AC_SRC_ALPHA takes the transparency from each pixel and expects premultiplied colours; the
  // constant 255 adds no further fading.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  // UpdateLayeredWindow fails on a window without this style, so it is put back if it has been
  // lost.
  if (!(GetExStyle() & WS_EX_LAYERED)) ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, GetExStyle() | WS_EX_LAYERED);
  HDC screen = ::GetDC(m_hWnd);
  ::UpdateLayeredWindow(m_hWnd, screen, &dst, &size, buffer, &src, 0, &blend, ULW_ALPHA);
  ::ReleaseDC(m_hWnd, screen);
  // The bitmap has to be out of the device context before it can be deleted; otherwise one would
  // leak with each frame.
  buffer.SelectObject(old);
  ::DeleteObject(bitmap);
}

}  // namespace gifts
