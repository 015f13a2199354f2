// A server's text in the viewer's pages: whatever markup it holds is shown as text, so the
// page has no tag, attribute or entity of the server's making, and reading the page's text
// back gives the server's text as it came.
#include <gtest/gtest.h>

#include <string>

#include "app/core/html_text.h"

namespace {

using orvanta::HtmlLines;
using orvanta::HtmlText;
using orvanta::TextPage;

// The text a browser shows for `html` made of text, entities and <br> only; fails on any other
// markup.
std::string ShownText(const std::string &html) {
  std::string out;
  for (std::size_t i = 0; i < html.size();) {
    if (html.compare(i, 4, "<br>") == 0) {
      out += '\n';
      i += 4;
    } else if (html[i] == '<' || html[i] == '>' || html[i] == '"' || html[i] == '\'') {
      ADD_FAILURE() << "markup character at " << i << " of " << html;
      return out;
    } else if (html[i] == '&') {
      const std::size_t end = html.find(';', i);
      if (end == std::string::npos) {
        ADD_FAILURE() << "a bare & at " << i << " of " << html;
        return out;
      }
      const std::string entity = html.substr(i, end + 1 - i);
      if (entity == "&amp;")
        out += '&';
      else if (entity == "&lt;")
        out += '<';
      else if (entity == "&gt;")
        out += '>';
      else if (entity == "&quot;")
        out += '"';
      else if (entity == "&#39;")
        out += '\'';
      else
        ADD_FAILURE() << "entity " << entity << " in " << html;
      i = end + 1;
    } else {
      out += html[i++];
    }
  }
  return out;
}

// Titles and abstracts a hostile server may send.
const char *const kHostile[] = {
    "<img src=\"file:///etc/passwd\">",
    "<img src=\"/home/u/x.png\">",
    "<IMG SRC='probe:x'>",
    "<a href=\"http://elsewhere.example/\">click</a>",
    "<meta http-equiv=\"refresh\" content=\"0; url=file:///etc/shadow\">",
    "<body background=\"file:///etc/hosts\">",
    "</body></html><html><body background=x>",
    "a &lt; b &amp;amp; c &#60;img&#62; &nbsp;",
    "line one\nline <b>two</b>\n\n",
    "<<img src=x>>\">'",
    "Übersicht – Straßen",  // UTF-8 stays as it is
    "",
};

TEST(HtmlText, HostileTextsStayText) {
  for (const char *text : kHostile) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ShownText(HtmlLines(text)), text);
    const std::string one_line = HtmlText(text);
    EXPECT_EQ(one_line.find("<br>"), std::string::npos);
    EXPECT_EQ(ShownText(one_line), text);  // a line break stays a character
  }
}

TEST(HtmlText, PageHoldsOnlyItsOwnMarkup) {
  const std::string head = "<html><body>", tail = "</body></html>";
  for (const char *text : kHostile) {
    SCOPED_TRACE(text);
    const std::string page = TextPage(text);
    ASSERT_EQ(page.compare(0, head.size(), head), 0);
    ASSERT_GE(page.size(), head.size() + tail.size());
    ASSERT_EQ(page.compare(page.size() - tail.size(), tail.size(), tail), 0);
    EXPECT_EQ(ShownText(page.substr(head.size(), page.size() - head.size() - tail.size())), text);
  }
  EXPECT_EQ(TextPage(nullptr), "<html><body></body></html>");
  EXPECT_EQ(TextPage("a\nb"), "<html><body>a<br>b</body></html>");
}

}  // namespace
