// Ticket rows in the real web view: a change to one row lands on that row, also when ticket keys
// differ only in bytes the page's HTML parser rewrites (CR becomes LF, NUL becomes U+FFFD).
#include <gtest/gtest.h>
#include <kq_ui_kit/ticket_row.h>
#include <kq_web_testing/webkit_page.h>

#include <string>
#include <vector>

#include "harness.h"

namespace kq_ui_kit {
namespace {

namespace html = kq_web::html;
using namespace std::string_literals;
using kq_core::Minutes;
using ticket_row::TicketRowView;
using ticket_row::TicketRowViewProps;

struct RowsProps {
  std::vector<TicketRowViewProps> rows;
  bool operator==(const RowsProps&) const = default;
};

// Each row keyed by its ticket key, as the overview lists them.
html::NodePtr Rows(const RowsProps& p) {
  html::Element main("main");
  for (const auto& row : p.rows)
    main.child(kq_web::component::child(TicketRowView, row, row.row.key));
  return main.build();
}

RowsProps rows(const std::vector<std::pair<std::string, int64_t>>& today) {
  RowsProps out;
  for (const auto& [key, minutes] : today) {
    TicketRowViewProps p;
    p.row.key = key;
    p.row.title = "t";
    p.row.today = Minutes{minutes};
    p.hook = "kq";
    p.href = "#";
    out.rows.push_back(p);
  }
  return out;
}

TEST(TicketRowsInTheWebView, APatchLandsOnItsOwnRowWhenKeysDifferOnlyInRewrittenBytes) {
  kq_web::webkit_page::WebKitPage page;
  ASSERT_EQ(page.problem(), "");
  testing::Harness kit;
  const std::string cr = "gitlab|https://git.example|a\rb|issue|1";
  const std::string lf = "gitlab|https://git.example|a\nb|issue|1";
  const std::string nul = "gitlab|https://git.example|a\0b|issue|2"s;
  const std::string fffd =
      "gitlab|https://git.example|a\xEF\xBF\xBD"
      "b|issue|2";
  kit.render(Rows, rows({{cr, 1}, {lf, 2}, {nul, 3}, {fffd, 4}}));
  page.apply_tree(kit.tree());
  const std::string figures =
      "[...document.querySelectorAll('.kq-today')].map((e) => e.textContent).join()";
  ASSERT_EQ(page.eval(figures), "0:01,0:02,0:03,0:04");
  // The second of each pair changes; the renderer patches just those rows.
  page.eval(
      "window.kqPatches = 0; const patch = kqPatch;"
      "kqPatch = (p, s, b) => { ++kqPatches; return patch(p, s, b); }; 'ok'");
  kit.render(Rows, rows({{cr, 1}, {lf, 20}, {nul, 3}, {fffd, 40}}));
  page.apply_tree(kit.tree());
  EXPECT_EQ(page.eval("String(kqPatches)"), "1");
  EXPECT_EQ(page.eval(figures), "0:01,0:20,0:03,0:40");
}

}  // namespace
}  // namespace kq_ui_kit
