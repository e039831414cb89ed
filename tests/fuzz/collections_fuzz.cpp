// The collections store's reading of a stored document and its checking of a write request,
// fed any bytes. The first byte chooses: even, the rest is a stored file's text; odd, the rest
// is the JSON arguments of collections_write. Invariants:
// - no exception escapes, and a refusal is one line of text;
// - an accepted document keeps the format's bounds (checked here independently) and only the
//   format's keys, and what the store would write for it reads back as the same document;
// - a write request is accepted exactly when its document is, and then carries it unchanged.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "collections/collections_document.h"
#include "fuzz_check.h"

namespace {

using nlohmann::json;
using velkin::fuzz::require;
namespace col = velkin::collections;

bool within_bounds(const json& list) {
  if (!list.is_array() || list.size() > col::kMemberLimit) return false;
  for (const auto& member : list) {
    if (!member.is_string()) return false;
    const auto size = member.get_ref<const std::string&>().size();
    if (size == 0 || size > col::kFamilyNameBytes) return false;
  }
  return true;
}

void check_accepted(const json& document) {
  require(document.is_object() && document.size() == 4, "only the format's four keys");
  require(document.at("version") == 1, "version 1");
  require(document.at("revision").is_number_unsigned() &&
              document.at("revision").get<std::uint64_t>() <= col::kRevisionLimit,
          "a revision the page holds exactly");
  require(within_bounds(document.at("starred")), "starred within bounds");
  const json& collections = document.at("collections");
  require(collections.is_array() && collections.size() <= col::kCollectionLimit,
          "at most 500 collections");
  for (const auto& entry : collections) {
    require(entry.is_object() && entry.size() == 2, "a collection has a name and families only");
    require(entry.at("name").is_string() && !entry.at("name").get_ref<const std::string&>().empty(),
            "a collection's name is text");
    require(within_bounds(entry.at("families")), "families within bounds");
  }
  const auto revision = document.at("revision").get<std::uint64_t>();
  const std::string written = col::serialize(document, revision);
  const col::Checked again = col::parse_document(written);
  if (written.size() <= col::kDocumentLimit) {
    require(again.ok() && again.document == document, "what is written reads back the same",
            again.problem);
  }
}

void check_refusal(const std::string& text) {
  require(!text.empty() && text.find('\n') == std::string::npos, "a refusal is one line", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    if (data[0] % 2 == 0) {
      const col::Checked checked = col::parse_document(text);
      if (checked.ok()) {
        check_accepted(checked.document);
        require(text.size() <= col::kDocumentLimit, "a stored file within 1 MiB");
      } else {
        check_refusal(checked.problem);
        require(checked.document.is_null(), "no document with a refusal");
      }
      return 0;
    }
    const json args = json::parse(text, nullptr, false);
    if (args.is_discarded()) return 0;
    const auto request = col::check_write_request(args);
    const bool has_document = args.is_object() && args.contains("document");
    const col::Checked document =
        has_document ? col::check_document(args["document"]) : col::Checked{json(), "none"};
    if (const auto* accepted = std::get_if<col::WriteRequest>(&request)) {
      require(document.ok(), "a request is accepted only with a sound document");
      require(accepted->document == document.document, "the request carries its document");
      require(accepted->revision <= col::kRevisionLimit, "a revision the page holds exactly");
      check_accepted(accepted->document);
    } else {
      const auto& refusal = std::get<std::string>(request);
      check_refusal(refusal);
      if (refusal.starts_with("invalid document: ")) {
        require(!document.ok() && refusal == "invalid document: " + document.problem,
                "the document's own reason", refusal);
      }
    }
  } catch (const std::exception& e) {
    require(false, "no exception escapes", e.what());
  }
  return 0;
}
