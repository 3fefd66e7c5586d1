// The gift effect window (CEffectWnd): a borderless 950 x 650 top-level
// window, translucent per pixel, that takes no input and no focus. One
// effect: the gift's picture appears in many copies at random places
// (phase 1), the copies fly into the effect's shape (phase 2), the
// background and the label card appear with the last step, and four seconds
// later the window hides and tells the manager the effect has ended.
//
// Play runs on the manager's worker thread: it reads the pictures and the
// shape file (site folder first, then the room-resource folder) and hands
// them to the window's thread, where the timers run the animation.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include <QImage>

#include <platform/window.h>

#include "EffectManager.h"
#include "EffectShape.h"

class QPainter;

namespace gifts {

class CEffectWnd : public CWnd, public IEffectPlayer {
 public:
  static constexpr int kWidth = 950;
  static constexpr int kHeight = 650;
  // The size of the empty picture that stands in for a missing gift picture.
  static constexpr int kMissingGiftSize = 40;
  static constexpr const wchar_t* kClassName = L"morvia_dynamic_effect_laryerwnd";

  explicit CEffectWnd(CEffectManger& manager);
  ~CEffectWnd() override;

  // Hidden, centred on the work area of its screen.
  bool CreateWnd();

  // IEffectPlayer (worker thread).
  bool Play(const EffectRequest& request) override;
  bool MainWindowMinimised() override { return m_mainMinimised.load(); }

  // The files of a request: site folder first, else the room-resource folder.
  static std::wstring ResourcePath(const std::wstring& relative);

  // Loads the pictures and the points (any thread); false when a picture or
  // the shape cannot be read (logged). Then the animation starts on the
  // window's thread.
  bool LoadShape(const std::wstring& backgroundPath, const std::wstring& giftPath, const std::wstring& shapePath);

  // The current frame into a 950 x 650 premultiplied image (cleared first);
  // RenderFrameAt draws the frame of a phase and step instead.
  void RenderFrame(QImage& into) { RenderFrameAt(into, m_phase, m_step); }
  void RenderFrameAt(QImage& into, int phase, int step);
  // Draws the current frame (or that of a phase and step) and shows it as
  // the window's content.
  void Render() { RenderStep(m_phase, m_step); }
  void RenderStep(int phase, int step);

  // State, for tests and the review picture.
  int Phase() const { return m_phase; }
  int ShownCount() const { return m_shown; }
  int Step() const { return m_step; }
  size_t PointCount() const { return m_targets.size(); }
  const std::vector<ShapePoint>& StartPoints() const { return m_starts; }
  QPoint Origin() const { return {m_originX, m_originY}; }
  // Advances the running animation by one timer tick (tests).
  void Tick() { OnTimer(m_phase == 1 ? 1 : m_phase == 2 ? 2 : 3); }

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void KeepMainState();
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnTimer(UINT_PTR id) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // What Play loaded, waiting for the window's thread.
  struct Loaded {
    QImage background;
    QImage gift;
    std::vector<ShapePoint> targets;
    std::vector<int> order;
    std::vector<ShapePoint> starts;
    EffectRequest request;
    CardPos card;
  };
  // Loads an effect and hands it to the window's thread.
  bool Load(const std::wstring& backgroundPath, const std::wstring& giftPath, const std::wstring& shapePath,
            const EffectRequest& request, const CardPos& card);
  void ShuffleAndScatter(Loaded& loaded);
  void StartAnimation();
  void DrawCard(QPainter& painter);

  CEffectManger& m_manager;
  std::mt19937 m_random;
  std::mutex m_pendingLock;
  std::unique_ptr<Loaded> m_pending;
  std::atomic<bool> m_mainMinimised{false};

  std::vector<int> m_order;
  std::vector<ShapePoint> m_starts;
  std::vector<ShapePoint> m_targets;
  int m_shown = 0;
  int m_step = 0;
  int m_phase = 0;
  QImage m_gift;
  QImage m_background;
  QImage m_card;
  int m_originX = 0;
  int m_originY = 0;
  int m_cardX = 0;
  int m_cardY = 0;
  EffectRequest m_request;
};

}  // namespace gifts
