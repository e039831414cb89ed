// Test helper for the killed-writer test: writes the documents of killed_writer_documents.h
// through the real store, one after the other, and says "wrote <index>" after each.
//
//   collections_writer <folder> <first index> <count>
#include <cstdio>
#include <cstdlib>

#include "collections/collections_store.h"
#include "killed_writer_documents.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: collections_writer <folder> <first index> <count>\n", stderr);
    return 2;
  }
  velkin::collections::CollectionsStore store(argv[1], velkin::platform::make_store_files());
  const int first = std::atoi(argv[2]);
  const int count = std::atoi(argv[3]);
  for (int i = first; i < first + count; ++i) {
    const auto revision = store.read().revision;
    const auto result = store.write(revision, velkin::collections::testing::numbered_document(i));
    if (!result.error.empty()) {
      std::fprintf(stderr, "write %d: %s\n", i, result.error.c_str());
      return 1;
    }
    std::printf("wrote %d\n", i);
    std::fflush(stdout);
  }
  return 0;
}
