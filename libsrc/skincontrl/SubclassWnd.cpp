/*
 * Chains the hooks of a window through m_pNext, with the newest as head in a process-wide map.
 * SubclassWndProc looks up the head for each message, and WindowProc hands it down the chain to
 * the window's original procedure. Each hook keeps a copy of that procedure, so any of them can be
 * the last to leave.
 */
#include "SubclassWnd.h"

#include <unordered_map>

// One per process: a window's newest hook. UI thread only, so no lock.
class CSubclassWndMap {
 public:
  static CSubclassWndMap& Get() {
    static CSubclassWndMap map;
    return map;
  }
  CSubclassWnd* Lookup(HWND hwnd) const {
    auto it = m_map.find(hwnd);
    return it == m_map.end() ? nullptr : it->second;
  }
  void Add(HWND hwnd, CSubclassWnd* hook) { m_map[hwnd] = hook; }

  void RemoveHook(CSubclassWnd* hook) {
    // Finds the chain through the hook's own m_hWnd, so callers clear that field only afterwards.
    HWND hwnd = hook->m_hWnd;
    CSubclassWnd* newest = Lookup(hwnd);
    if (!newest) return;
    if (newest == hook) {
      if (hook->m_pNext) {
        m_map[hwnd] = hook->m_pNext;
      } else {
        m_map.erase(hwnd);
        ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hook->m_pOldWndProc));
      }
      return;
    }
    for (CSubclassWnd* p = newest; p->m_pNext; p = p->m_pNext) {
      if (p->m_pNext == hook) {
        p->m_pNext = hook->m_pNext;
        return;
      }
    }
    // Not in the chain of its window: nothing changes.
  }

 private:
  std::unordered_map<HWND, CSubclassWnd*> m_map;
};

CSubclassWnd::~CSubclassWnd() {
  if (m_hWnd) {
    CSubclassWndMap::Get().RemoveHook(this);
    m_hWnd = nullptr;
    m_pOldWndProc = nullptr;
  }
}

BOOL CSubclassWnd::HookWindow(HWND hwnd) {
  CSubclassWndMap& map = CSubclassWndMap::Get();
  if (hwnd) {
    // Read before Add, which overwrites the map entry with this hook.
    m_pNext = map.Lookup(hwnd);
    map.Add(hwnd, this);
    if (m_pNext) {
      // The window already runs SubclassWndProc here; fetching the procedure from it again would
      // make the chain call itself.
      m_pOldWndProc = m_pNext->m_pOldWndProc;
    } else {
      m_pOldWndProc = reinterpret_cast<WNDPROC>(
          ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassWndProc)));
    }
  } else if (m_hWnd) {
    map.RemoveHook(this);
    m_pOldWndProc = nullptr;
  }
  m_hWnd = hwnd;
  if (!hwnd) m_pNext = nullptr;
  return TRUE;
}

LRESULT CSubclassWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pNext) return m_pNext->WindowProc(message, wParam, lParam);
  return ::CallWindowProcW(m_pOldWndProc, m_hWnd, message, wParam, lParam);
}

void CSubclassWnd::UnhookAll(HWND hwnd) {
  CSubclassWndMap& map = CSubclassWndMap::Get();
  while (CSubclassWnd* hook = map.Lookup(hwnd)) hook->HookWindow(nullptr);
}

LRESULT SubclassWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!hwnd) return 0;
  CSubclassWnd* newest = CSubclassWndMap::Get().Lookup(hwnd);
  if (!newest) return 0;
  if (message == WM_NCDESTROY) {
    // The hooks leave before the window's own procedure sees its last message.
    WNDPROC old = newest->m_pOldWndProc;
    CSubclassWnd::UnhookAll(hwnd);
    return ::CallWindowProcW(old, hwnd, message, wParam, lParam);
  }
  return newest->WindowProc(message, wParam, lParam);
}
