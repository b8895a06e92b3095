#include <gtest/gtest.h>
#include <kq_platform/tray_icon.h>

#include <vector>

namespace kq_platform::tray_icon {
namespace {

uint8_t alpha_at(const status_item::Icon& icon, uint32_t x, uint32_t y) {
  return icon.rgba[(size_t{y} * icon.width + x) * 4 + 3];
}

TEST(TrayIcon, DecodesToABlackClockOnSixtyFourSquarePixels) {
  auto icon = decode_png(png());
  ASSERT_TRUE(icon.ok()) << icon.error();
  EXPECT_EQ(icon->width, 64u);
  EXPECT_EQ(icon->height, 64u);
  ASSERT_EQ(icon->rgba.size(), 64u * 64u * 4u);
  size_t opaque = 0;
  for (size_t i = 0; i < icon->rgba.size(); i += 4) {
    ASSERT_EQ(icon->rgba[i] | icon->rgba[i + 1] | icon->rgba[i + 2], 0) << "pixel " << i / 4;
    if (icon->rgba[i + 3] == 255) ++opaque;
  }
  // The glyph lives in the alpha channel: corners clear, the ring at the top and the hand from
  // the centre upwards solid, the space between them clear.
  EXPECT_EQ(alpha_at(*icon, 0, 0), 0);
  EXPECT_EQ(alpha_at(*icon, 63, 63), 0);
  EXPECT_EQ(alpha_at(*icon, 32, 5), 255);
  EXPECT_EQ(alpha_at(*icon, 32, 24), 255);
  EXPECT_EQ(alpha_at(*icon, 20, 20), 0);
  EXPECT_GT(opaque, 400u);
}

TEST(TrayIcon, BrokenPngIsAnErrorNotACrash) {
  const auto bytes = png();
  const std::vector<std::vector<uint8_t>> cases = {
      {},
      {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'},
      std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40),                // header only
      std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2),  // cut in the data
  };
  for (const auto& input : cases) {
    auto icon = decode_png(input);
    ASSERT_FALSE(icon.ok()) << "input of " << input.size() << " bytes";
    EXPECT_FALSE(icon.error().empty());
  }
}

TEST(TrayIcon, SymbolicSvgUsesFilledShapesOnly) {
  // Panels recolour the fill of symbolic icons; a stroke would stay black on a dark panel.
  const std::string_view svg = symbolic_svg();
  EXPECT_TRUE(svg.starts_with("<svg"));
  EXPECT_NE(svg.find("fill:currentColor"), std::string_view::npos);
  EXPECT_EQ(svg.find("stroke"), std::string_view::npos);
}

TEST(TrayIcon, FallbackIsAFullImage) {
  const status_item::Icon icon = fallback_icon();
  EXPECT_EQ(icon.width, 460u);
  EXPECT_EQ(icon.height, 460u);
  ASSERT_EQ(icon.rgba.size(), 460u * 460u * 4u);
  EXPECT_EQ(alpha_at(icon, 230, 230), 255);
  EXPECT_EQ(alpha_at(icon, 0, 0), 0);
}

}  // namespace
}  // namespace kq_platform::tray_icon
