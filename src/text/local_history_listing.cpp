/*
 * Picks the entries to show by parsed date, sorts them and joins them as text, leaving the
 * document unchanged, so expired entries stay hidden even before a prune removes them.
 */
#include "text/local_history_listing.h"

#include <algorithm>

namespace tavrin {

std::vector<LocalHistoryEntry> LocalHistoryListing::recent(const LocalHistoryDocument& document, double now) {
  struct Dated {
    double date;
    std::size_t index;
  };
  std::vector<Dated> kept;
  for (std::size_t k = 0; k < document.entries.size(); ++k) {
    const auto date = LocalHistoryDocument::date(document.entries[k].createdAt);
    if (!date) continue;
    const double age = now - *date;
    // The same age window as in prune, but length is not tested, so an over-long entry still
    // shows.
    if (age < 0 || age > LocalHistoryDocument::maxAge) continue;
    // Keeping the index avoids moving whole entries in the sort and settles equal dates by
    // document order.
    kept.push_back({*date, k});
  }
  // Newest first; entries of the same second keep the later-saved one first.
  std::stable_sort(kept.begin(), kept.end(), [](const Dated& a, const Dated& b) {
    if (a.date != b.date) return a.date > b.date;
    return a.index > b.index;
  });
  std::vector<LocalHistoryEntry> entries;
  for (const auto& d : kept) entries.push_back(document.entries[d.index]);
  return entries;
}

std::string LocalHistoryListing::text(const LocalHistoryDocument& document, double now) {
  const auto entries = recent(document, now);
  if (entries.empty()) return emptyText;
  std::string out;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (k > 0) out += "\n\n";
    out += entries[k].createdAt + " · " + entries[k].language + "\n" + entries[k].text;
  }
  return out;
}

}  // namespace tavrin
