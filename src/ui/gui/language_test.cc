#include "ui/gui/language.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "support/fake_desktop.h"
#include "support/frame_harness.h"
#include "ui/gui/pages.h"

namespace zalveth::ui::gui {
namespace {

using ::testing::ElementsAre;
using testing::FrameHarness;

class LanguageRow : public ::testing::Test {
 protected:
  void TearDown() override { i18n::set_active_locale("en"); }

  std::shared_ptr<testing::FakeDesktop> desktop = std::make_shared<testing::FakeDesktop>();
  App app = testing::test_app(desktop);
  FrameHarness harness{[this] { app.update(); }};
};

TEST_F(LanguageRow, ShowsTheActiveLanguageAndItsLabel) {
  i18n::set_active_locale("en");
  harness.frame();
  EXPECT_TRUE(harness.shows("English"));
  EXPECT_TRUE(harness.shows("Language:"));
}

}  // namespace
}  // namespace zalveth::ui::gui
