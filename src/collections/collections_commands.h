// The page's commands for its collections: collections_read takes nothing and resolves with
// {"revision": n, "document": {...} or null, "moved_aside": file name or null};
// collections_write takes {"revision": r, "document": {...}} and resolves with
// {"revision": new}. The texts of their refusals are in collections_store.h and
// collections_document.h.
#pragma once

#include <memory>
#include <string_view>

#include "collections/collections_store.h"
#include "shell/dispatcher.h"
#include "shell/runtime.h"

namespace velkin::collections {

inline constexpr std::string_view kCollectionsRead = "collections_read";
inline constexpr std::string_view kCollectionsWrite = "collections_write";

// Adds the two commands to `table`. Their file work runs on threads of `runtime`, which must
// outlive the table's calls; the store serialises it.
void add_collections_commands(shell::CommandTable& table, shell::Runtime& runtime,
                              std::shared_ptr<CollectionsStore> store);

}  // namespace velkin::collections
