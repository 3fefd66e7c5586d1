// The fonts read ahead: the worker reads the font configuration before the
// application object exists and fills Qt's font database once it does,
// while the main thread makes fonts of its own.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>

#include <cstdlib>

#include <platform/fonts_ahead.h>

#include "test_app.h"

namespace {

// Each runs in a process of its own, as the program's start does.
[[noreturn]] void FillTheDatabaseBesideTheMainThread() {
  platform::ReadFontsAhead();
  EnsureApp();
  platform::WaitForFontsAhead();
  // The main thread's own fonts, while the worker fills the database.
  QFont bold(QFontDatabase::families().value(0));
  bold.setPixelSize(14);
  bold.setBold(true);
  if (QFontMetrics(bold).height() <= 0) std::_Exit(2);
  if (QFontMetrics(QFont()).horizontalAdvance(QStringLiteral("morvia")) <= 0) std::_Exit(3);
  platform::FinishFontsAhead();
  if (QFontDatabase::families().isEmpty()) std::_Exit(4);
  platform::FinishFontsAhead();  // a second time: nothing to wait for
  std::_Exit(0);
}

// A program that ends before its application object exists: the worker
// leaves without touching Qt's font database.
[[noreturn]] void EndBeforeTheApplication() {
  platform::ReadFontsAhead();
  platform::FinishFontsAhead();
  std::_Exit(0);
}

// The same through exit(), without finishing the worker: it is ended with
// the program's statics instead of aborting the program.
[[noreturn]] void ExitBeforeTheApplication() {
  platform::ReadFontsAhead();
  std::exit(0);
}

}  // namespace

TEST(FontsAhead, TheWorkerFillsTheFontDatabaseWhileTheMainThreadMakesFonts) {
  // 2, 3: a font of the main thread measured nothing; 4: no families.
  EXPECT_EXIT(FillTheDatabaseBesideTheMainThread(), testing::ExitedWithCode(0), "");
}

TEST(FontsAhead, EndsCleanlyWhateverStepTheProgramLeavesAt) {
  EXPECT_EXIT(EndBeforeTheApplication(), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(ExitBeforeTheApplication(), testing::ExitedWithCode(0), "");
}
