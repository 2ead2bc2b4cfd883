// The site's news: the document nouvelles.json read into at most six cleaned items.
//
// NewsFile is read from {"nouvelles":[…]} (other keys skipped, the key twice refused) or from an
// array of exactly one element, the list. Each NewsItem from an object with date, titre, texte and
// an optional etiquette (other keys skipped, a key twice refused), or from an array of three or four
// strings in that order. Every field must be a string: null is refused even for etiquette. One
// malformed item makes the whole document unreadable.
//
// Pure functions over values; no state, no logging; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/command_error.h"
#include "velmora/json/json.h"

namespace velmora::site {

inline constexpr std::size_t kMaxNewsItems = 6;
inline constexpr std::size_t kMaxTitreChars = 80;
inline constexpr std::size_t kMaxTexteChars = 600;
inline constexpr std::size_t kMaxEtiquetteChars = 20;

struct NewsItem {
  std::string date;  // YYYY-MM-DD as published
  std::string titre;
  std::string texte;
  std::string etiquette;  // empty when the site gives none

  friend bool operator==(const NewsItem&, const NewsItem&) = default;
};

struct NewsFile {
  std::vector<NewsItem> nouvelles;
};

// The first six items whose date is four digits, "-", two digits, "-", two digits (10 bytes, nothing
// else checked) and whose title is not blank before cleaning, in document order, with titre, texte
// and etiquette cleaned to 80, 600 and 20 characters. Items after the sixth kept one are dropped
// unchecked. CommandError::UnreadableReply when the document does not read as a NewsFile.
[[nodiscard]] common::CommandResult<std::vector<NewsItem>> parse_news(std::string_view bytes);

// Trims Unicode White_Space at both ends, then turns every control character (below U+0020, and
// U+007F to U+009F) into a space, then cuts a text longer than `max` code points to its first
// max − 1 followed by "…". `text` is UTF-8; a byte that does not decode counts as one U+FFFD.
[[nodiscard]] std::string clean_news_text(std::string_view text, std::size_t max);

}  // namespace velmora::site

template <>
struct velmora::json::Record<velmora::site::NewsItem> {
  static constexpr auto fields = std::make_tuple(
      json::field("date", &site::NewsItem::date), json::field("titre", &site::NewsItem::titre),
      json::field("texte", &site::NewsItem::texte),
      json::field("etiquette", &site::NewsItem::etiquette, json::Presence::Omittable));
};

template <>
struct velmora::json::Record<velmora::site::NewsFile> {
  static constexpr auto fields = std::make_tuple(json::field("nouvelles", &site::NewsFile::nouvelles));
};
