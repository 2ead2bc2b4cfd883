/*
 * Reads the news document and cleans its texts. parse_news parses the whole document first, then
 * walks its items in order. It stops at kMaxNewsItems kept, skips items with a malformed date or a
 * blank title, and passes each text field through clean_news_text with that field's own limit.
 * clean_news_text decodes UTF-8 one code point at a time and encodes it again with append_utf8.
 */
#include "site/news.h"

#include "velmora/base/text.h"

namespace velmora::site {

namespace {

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Only the shape is checked, so "9999-99-99" passes.
bool is_published_date(std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') {
    return false;
  }
  for (std::size_t i = 0; i < date.size(); ++i) {
    if (i != 4 && i != 7 && !is_ascii_digit(date[i])) {
      return false;
    }
  }
  return true;
}

// Encodes one code point in 1 to 4 bytes. Example: U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then
// 0x80|(0xE9&0x3F) = 0xA9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string clean_news_text(std::string_view text, std::size_t max) {
  std::string_view rest = text::trim_white_space(text);
  // Built in one pass; once max characters are in, one more means the text is cut, and the last
  // character kept gives way to the ellipsis.
  std::string out;
  out.reserve(rest.size());
  std::size_t count = 0;
  std::size_t before_last = 0;  // byte length of `out` before its last character
  while (!rest.empty()) {
    const auto decoded = text::decode_utf8(rest);
    const char32_t c = decoded ? decoded->code_point : U'\uFFFD';
    rest.remove_prefix(decoded ? decoded->length : 1);
    // Example, max 3 and "abcd": a, b and c are appended. Reading d finds count 3, so out is cut
    // back to "ab" and becomes "ab…". A text of exactly three characters, "abc", leaves the loop
    // uncut.
    if (count == max) {
      // With max 0 any character is already one too many, and there is no room even for the
      // ellipsis.
      if (max == 0) {
        return {};
      }
      out.resize(before_last);
      out.append("…");
      return out;
    }
    before_last = out.size();
    append_utf8(out, text::is_control(c) ? U' ' : c);
    ++count;
  }
  return out;
}

common::CommandResult<std::vector<NewsItem>> parse_news(std::string_view bytes) {
  auto file = json::parse_as<NewsFile>(bytes);
  if (!file) {
    return fail(common::CommandError::unreadable_reply());
  }
  std::vector<NewsItem> kept;
  for (const NewsItem& item : file->nouvelles) {
    // This check comes before the filters, so items after the sixth kept one are never examined.
    if (kept.size() == kMaxNewsItems) {
      break;
    }
    if (!is_published_date(item.date) || text::trim_white_space(item.titre).empty()) {
      continue;
    }
    kept.push_back(NewsItem{
        .date = item.date,
        .titre = clean_news_text(item.titre, kMaxTitreChars),
        .texte = clean_news_text(item.texte, kMaxTexteChars),
        .etiquette = clean_news_text(item.etiquette, kMaxEtiquetteChars),
    });
  }
  return kept;
}

}  // namespace velmora::site
