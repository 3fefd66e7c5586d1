// The process-wide font factory: the small fixed set of fonts all drawn
// text uses. The UI face "微软雅黑" when it is available (through the
// platform's face mapping), otherwise "宋体". Controls use these fonts and
// never delete them.
#pragma once

#include <core/Singleton.h>
#include <platform/dc.h>

class CFontCreator : public Singleton<CFontCreator> {
 public:
  CFontCreator();
  ~CFontCreator() override;

  static CFontCreator* Instance() { return Singleton<CFontCreator>::Instance(); }

  // A new font (the caller owns it) of the height and weight in the UI
  // face, or in "宋体" when the UI face is missing.
  HFONT MakeFont(int height, int weight);
  // The height handed to the font for a requested height in the UI face
  // (negative: character height).
  static int UiFaceHeight(int height);

  bool IsFaceFound() const { return m_bFaceFound; }
  // Whether the last made font (after construction: the factory's fonts)
  // uses the UI face.
  bool UsesUiFace() const { return m_bLastMadeUiFace; }

  // Made at its first use: the cell height of a fixed face is measured
  // with the face itself, which loads it (the frame's first window uses
  // none).
  HFONT Fixed12() const;
  HFONT Normal12() const { return m_hNormal12; }
  HFONT Bold12() const { return m_hBold12; }
  HFONT Normal13() const { return m_hNormal13; }
  HFONT Bold13() const { return m_hBold13; }
  HFONT Normal14() const { return m_hNormal14; }
  HFONT Bold14() const { return m_hBold14; }

 private:
  bool m_bFaceFound = false;
  bool m_bLastMadeUiFace = false;
  mutable HFONT m_hFixed12 = nullptr;
  HFONT m_hNormal12 = nullptr;
  HFONT m_hBold12 = nullptr;
  HFONT m_hNormal13 = nullptr;
  HFONT m_hBold13 = nullptr;
  HFONT m_hNormal14 = nullptr;
  HFONT m_hBold14 = nullptr;
};
