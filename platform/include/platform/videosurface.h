// Video surfaces: the mapping of a window handle to the live picture shown in
// it. The media library presents decoded (or own camera) frames for a handle
// from its own threads; the surface keeps an owned copy and paints it, or the
// "WAITPIC" / "NOVIDEO" picture, over the window's client area on the UI
// thread, before the window's own WM_ERASEBKGND / WM_PAINT, so overlays that
// the window paints itself stay on top (its background must not be erased
// then). One mapping for every window that shows video.
#pragma once

#include <platform/types.h>

#include <QImage>
#include <string>

class QPainter;
class QRect;

namespace platform {

enum class VideoSurfaceState { None, Waiting, Playing, NoVideo };

// Any thread. The image is copied (implicitly shared, detached from the caller).
void VideoSurfacePresent(HWND hwnd, const QImage& frame);
// Any thread. Waiting shows WAITPIC, NoVideo shows NOVIDEO, None paints nothing.
void VideoSurfaceSetState(HWND hwnd, VideoSurfaceState state);
VideoSurfaceState VideoSurfaceGetState(HWND hwnd);
// The last frame presented (null image when none); a copy.
QImage VideoSurfaceLastFrame(HWND hwnd);
// How many frames were presented for the handle since it was attached.
std::uint64_t VideoSurfaceFrameCount(HWND hwnd);
// "WAITPIC" or "NOVIDEO": the picture file for every surface (empty: none).
void VideoSurfaceSetPicture(const char* name, const std::wstring& path);
// The picture set for "WAITPIC" or "NOVIDEO" (null image when none), for
// windows that show it themselves (an empty performer window).
QImage VideoSurfacePicture(const char* name);
// Off: the surface does not paint by itself; the window calls VideoSurfacePaint.
void VideoSurfaceSetAutoPaint(HWND hwnd, bool on);
// UI thread: paints the surface's content scaled into rect.
void VideoSurfacePaint(HWND hwnd, QPainter& painter, const QRect& rect);
// Any thread: forgets the handle's frame and state (the window repaints).
void VideoSurfaceDetach(HWND hwnd);

}  // namespace platform
