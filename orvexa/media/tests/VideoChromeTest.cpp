// The drawing and message handling the room's video windows share.
#include "VideoChrome.h"

#include <gtest/gtest.h>

using namespace media;

TEST(VideoChrome, FrameMessagesLayOutPaintAndLeaveTheRestAlone) {
  struct Case {
    UINT message;
    // An empty answer leaves the message to the default handling. WM_PAINT's 0 is a real answer,
    // so it must not compare equal to nullopt.
    std::optional<LRESULT> answer;
    int layouts, paints;
  } cases[] = {
      {WM_SIZE, std::nullopt, 1, 0},  // laid out, then the default handling goes on
      {WM_ERASEBKGND, TRUE, 0, 0},   {WM_PAINT, 0, 0, 1}, {WM_MOVE, std::nullopt, 0, 0}, {WM_TIMER, std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    // Fresh counters for each message, so a callback run for the wrong one shows up in its own
    // case.
    int layouts = 0, paints = 0;
    const auto answer = HandleFrameMessage(
        c.message, [&] { ++layouts; }, [&] { ++paints; });
    EXPECT_EQ(answer, c.answer) << c.message;
    EXPECT_EQ(layouts, c.layouts) << c.message;
    EXPECT_EQ(paints, c.paints) << c.message;
  }
}

TEST(VideoChrome, NameStripTextAndColour) {
  EXPECT_EQ(NameWithId(L"bob", L"1002"), CString(L"bob(1002)"));
  // The flag overrides the colour passed in; without it that colour comes back unchanged.
  EXPECT_EQ(NameStripColour(true, RGB(1, 2, 3)), RGB(255, 0, 0));
  EXPECT_EQ(NameStripColour(false, RGB(1, 2, 3)), RGB(1, 2, 3));
  // Only the tail is compared, 19 and 15 characters with the slash, so the folder before it may
  // vary.
  EXPECT_TRUE(VideoPlaceholderPhoto(true).Right(19) == L"/videoPhoto_big.jpg");
  EXPECT_TRUE(VideoPlaceholderPhoto(false).Right(15) == L"/videoPhoto.jpg");
}
