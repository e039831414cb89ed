// The stored collections document and the write request: their shape, checked the same way on
// read and on write, and the one form in which the store writes a document.
//
//   {"version": 1, "revision": n, "starred": [family, ...],
//    "collections": [{"name": text, "families": [family, ...]}, ...]}
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace velkin::collections {

// Bound of the serialized document.
inline constexpr std::size_t kDocumentLimit = std::size_t{1} << 20;
// Members of "starred" and of each collection's "families".
inline constexpr std::size_t kMemberLimit = 5000;
inline constexpr std::size_t kCollectionLimit = 500;
// A family name, in UTF-8 bytes.
inline constexpr std::size_t kFamilyNameBytes = 200;
// A collection name, in code points after trimming.
inline constexpr std::size_t kCollectionNameLength = 60;
// The largest revision the page's numbers hold exactly (2^53 - 1).
inline constexpr std::uint64_t kRevisionLimit = (std::uint64_t{1} << 53) - 1;

// A document with only the keys of its format, in their order; or why `value` is none.
struct Checked {
  nlohmann::json document;  // null when `problem` is set
  std::string problem;
  bool ok() const { return problem.empty(); }
};

Checked check_document(const nlohmann::json& value);

// Reads a stored file's text: at most kDocumentLimit bytes of JSON in the document's shape.
Checked parse_document(std::string_view text);

// The bytes the store writes for a checked document under `revision`.
std::string serialize(const nlohmann::json& document, std::uint64_t revision);

// A checked collections_write call: {"revision": r, "document": {...}}.
struct WriteRequest {
  std::uint64_t revision = 0;
  nlohmann::json document;  // as check_document() returns it
};

// The request, or the refusal text for the page: the argument reader's texts for missing or
// mistyped arguments, "invalid document: <reason>" for a document of the wrong shape.
std::variant<WriteRequest, std::string> check_write_request(const nlohmann::json& args);

}  // namespace velkin::collections
