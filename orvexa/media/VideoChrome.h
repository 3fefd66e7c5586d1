#pragma once
// The drawing and window-message handling that every video window of the room
// shares: the performer's video window, the one-on-one chat's video windows,
// the live-video panel and the floating video dialog paint their name strips,
// set up their surfaces and button bars, and answer size/paint/drag messages
// the same way, so one place serves them all.

#include "FloatVideoDlg.h"
#include "VideoFlags.h"
#include "VideoSurface.h"

#include <functional>
#include <optional>

#include <platform/dc.h>

namespace media {

// A name strip's text: one centred line, cut with an ellipsis where too long.
inline constexpr UINT kNameStripFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_WORD_ELLIPSIS;
// The colour of a special member's name (red) and of everyone else's.
inline constexpr COLORREF kSpecialNameColour = RGB(255, 0, 0);
inline COLORREF NameStripColour(bool special, COLORREF normal) { return special ? kSpecialNameColour : normal; }

// "name(id)", the caption of a member's video.
CString NameWithId(const CString& name, const CString& idText);
// Draws a name strip: transparent background, the colour given, centred in the strip.
void DrawNameStrip(CDC& dc, const CString& text, const CRect& strip, COLORREF colour);

// A window's background as a nine-patch: each corner a quarter of the
// picture (half its width by half its height), the edges its middle row or
// column stretched, the centre its middle pixel stretched, over w x h.
void DrawHalfSlicedPicture(platform::Graphics& g, const platform::Picture* picture, int w, int h);

// The site's placeholder photo a surface shows before the first picture
// (the big one for the large video style).
CString VideoPlaceholderPhoto(bool big);
// A freshly made surface: the placeholder, its messages to `notify`, hidden.
void PrepareVideoSurface(CVideoPhotoWnd& surface, HWND notify, bool bigPhoto);
// A freshly made button bar: answered by `owner`, hidden, with the four buttons' tips.
void PrepareVideoBar(CVideoLayerWnd& bar, VideoWndInterface* owner);
// The bar's video and sound buttons show a media state's pictures and tips.
void ShowBarMediaState(CVideoLayerWnd& bar, const MediaStateOutcome& outcome);

// Shows a member's video in the floating dialog, lending it the surface
// (or the own preview) the docked window drew into.
void ShowInFloat(CFloatVideoDlg& dialog, HWND lend, const CString& idText, const CString& name);

// Starts moving a caption-less window as though its caption were dragged.
void StartCaptionDrag(CWnd& wnd);

// The size, erase and paint messages of a video window: WM_SIZE lays out and
// goes on to the default handling (nullopt), WM_ERASEBKGND is answered with
// TRUE (everything is painted in WM_PAINT), WM_PAINT paints and answers 0.
// Any other message: nullopt.
std::optional<LRESULT> HandleFrameMessage(UINT message, const std::function<void()>& layout,
                                          const std::function<void()>& paint);

}  // namespace media
