// UPDATECUSTOMER (module TEST$test004), the dialogs of its saved searches: the name a search is
// saved or renamed under, and the list of the saved searches, with their criteria in words, to
// open, rename or delete one. Each opens over the window of the calling thread.
#pragma once

#include <optional>
#include <string>

#include "app/search_store.h"

// A name for a search, starting from `initial`, with its blanks around it taken away; none when
// the user cancels. An empty name is refused and asked again.
// Yields: other window threads may run.
std::optional<std::string> ASKSEARCHNAME(std::string_view title, std::string_view initial);

// The saved search the user opens; none when the user cancels or nothing is saved (said so).
// Rename and delete act on the store at once and say what failed.
// Yields: other window threads may run.
std::optional<SavedSearch> OPENSAVEDSEARCH();
