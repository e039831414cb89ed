// The document's shape, as the store checks it on read and on write, and the write request.
#include "collections/collections_document.h"

#include <gtest/gtest.h>

#include <string>

#include "collections_fixture.h"

namespace velkin::collections {
namespace {

using nlohmann::json;
using testing::document;

// Tests the collections document's shape rules, its serialized form and the checks on a write
// request, using small JSON builders. A table of documents runs through check_document, and each
// case expects either an accepted document or one exact problem string. serialize drops unknown
// keys, writes the keys in a fixed order with the revision it is given, and ends with a newline.
// parse_document reads stored text back into the same document. It refuses input that is
// oversized, malformed or invalid UTF-8. check_write_request returns either a WriteRequest or the
// refusal text that a command reply carries.
std::string repeat(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// The names are distinct ("Family 0", "Family 1", …), so lists can hit the 5000-member bound
// without repeating a name.
json members(std::size_t count) {
  json list = json::array();
  for (std::size_t i = 0; i < count; ++i) list.push_back("Family " + std::to_string(i));
  return list;
}

// Takes the value by copy and replaces one key, so a single field can be corrupted in an otherwise
// valid document.
json with(json value, const char* key, json member) {
  value[key] = std::move(member);
  return value;
}

// With families omitted, the collection has an empty list, which is enough to test names and
// collection counts.
json collection(json name, json families = json::array()) {
  return {{"name", std::move(name)}, {"families", std::move(families)}};
}

TEST(CollectionsDocument, ShapeRules) {
  const struct {
    const char* what;
    json value;
    std::string problem;  // empty: accepted
  } cases[] = {
      {"the smallest document", document(0, json::array()), ""},
      {"members at their bounds",
       document(9007199254740991u, members(5000),
                {collection(std::string(60, 'x'), {std::string(200, 'a'), "ä"}),
                 collection("  " + repeat("ü", 60) + "\t\u3000", members(5000))}),
       ""},
      {"not an object", json::array(), "the document must be an object"},
      {"version 2",
       {{"version", 2},
        {"revision", 0},
        {"starred", json::array()},
        {"collections", json::array()}},
       "version must be 1"},
      {"version as text",
       {{"version", "1"},
        {"revision", 0},
        {"starred", json::array()},
        {"collections", json::array()}},
       "version must be 1"},
      {"negative revision", with(document(0, json::array()), "revision", -1),
       "revision must be a non-negative integer"},
      {"fractional revision", with(document(0, json::array()), "revision", 1.5),
       "revision must be a non-negative integer"},
      {"revision beyond the page's exact numbers",
       with(document(0, json::array()), "revision", 9007199254740992u),
       "revision must be a non-negative integer"},
      {"starred missing",
       {{"version", 1}, {"revision", 0}, {"collections", json::array()}},
       "starred is missing"},
      {"starred an object", document(0, json::object()), "starred must be an array"},
      {"a starred number", document(0, {"Arvo", 5}),
       "starred[1] must be a family name of 1 to 200 bytes"},
      {"an empty family name", document(0, {""}),
       "starred[0] must be a family name of 1 to 200 bytes"},
      {"a family name of 201 bytes", document(0, {std::string(199, 'a') + "ä"}),
       "starred[0] must be a family name of 1 to 200 bytes"},
      {"5,001 starred", document(0, members(5001)), "starred has more than 5000 members"},
      {"collections missing",
       {{"version", 1}, {"revision", 0}, {"starred", json::array()}},
       "collections must be an array"},
      {"501 collections", document(0, json::array(), json(std::vector<json>(501, collection("A")))),
       "there are more than 500 collections"},
      {"a collection that is a list", document(0, json::array(), json::array({json::array()})),
       "collections[0] must be an object"},
      {"a blank name",
       document(0, json::array(), json::array({collection("A"), collection(" \u00a0\n")})),
       "collections[1].name must have 1 to 60 characters after trimming"},
      {"a name of 61 characters",
       document(0, json::array(), json::array({collection(repeat("ß", 61))})),
       "collections[0].name must have 1 to 60 characters after trimming"},
      {"a name that is a number", document(0, json::array(), json::array({collection(7)})),
       "collections[0].name must have 1 to 60 characters after trimming"},
      {"families missing", document(0, json::array(), {{{"name", "A"}}}),
       "collections[0].families is missing"},
      {"5,001 families", document(0, json::array(), json::array({collection("A", members(5001))})),
       "collections[0].families has more than 5000 members"},
      {"a family that is null",
       document(0, json::array(), json::array({collection("A", json::array({nullptr}))})),
       "collections[0].families[0] must be a family name of 1 to 200 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Checked checked = check_document(c.value);
    EXPECT_EQ(checked.problem, c.problem);
    // An accepted case carries a document, and a refused case carries a null one, so ok() and the
    // document never disagree.
    EXPECT_EQ(checked.ok(), !checked.document.is_null());
  }
}

// The input holds unknown keys at both levels ("colour", "theme") and lists its keys out of order.
// The check keeps only the known ones.
TEST(CollectionsDocument, UnknownKeysAreDroppedAndTheFormatsOrderWritten) {
  const json value = json::parse(R"({"collections":[{"families":["Arvo"],"colour":"red",
    "name":"Serifen"}],"starred":["Inter","Arvo"],"theme":"dark","revision":4,"version":1})");
  const Checked checked = check_document(value);
  ASSERT_TRUE(checked.ok()) << checked.problem;
  // serialize writes the revision it is given (5) instead of the document's own (4), orders the
  // keys as version, revision, starred, collections, and keeps starred in the order the input
  // gave.
  EXPECT_EQ(serialize(checked.document, 5),
            R"({"version":1,"revision":5,"starred":["Inter","Arvo"],)"
            R"("collections":[{"name":"Serifen","families":["Arvo"]}]})"
            "\n");
  // What the store writes reads back as the same document.
  const Checked again = parse_document(serialize(checked.document, 4));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.document, checked.document);
}

// The cases are empty text, a missing closing brace, a raw 0xFF byte, and an escaped lone
// surrogate. All of them fail as "not JSON", so the parser refuses invalid UTF-8 in both raw and
// escaped form.
TEST(CollectionsDocument, StoredTextThatIsNoDocument) {
  const struct {
    std::string text;
    std::string problem;
  } cases[] = {
      {"", "the file is not JSON"},
      {R"({"version":1,"revision":0,"starred":[],"collections":[])", "the file is not JSON"},
      {"{\"version\":1,\"revision\":0,\"starred\":[\"\xff\"],\"collections\":[]}",
       "the file is not JSON"},
      {R"({"version":1,"revision":0,"starred":["\ud800"],"collections":[]})",
       "the file is not JSON"},
      {std::string(kDocumentLimit + 1, ' '), "the file is larger than 1 MiB"},
      {"null", "the document must be an object"},
  };
  // The oversized case is only spaces, yet it reports size and not "not JSON", so the size limit
  // is checked before parsing. "null" parses but fails the shape check.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    EXPECT_EQ(parse_document(c.text).problem, c.problem);
  }
}

// Null arguments report a missing revision, as an empty map would, while a string is refused as
// the wrong type. A negative or textual revision gets its own message, and a null or malformed
// document is reported with the "invalid document:" prefix.
TEST(CollectionsDocument, WriteRequests) {
  const json good = document(3, {"Arvo"});
  const struct {
    json args;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {{{"revision", 3}, {"document", good}}, ""},
      {"text",
       "invalid args for command `collections_write`: invalid type: string \"text\", "
       "expected a map"},
      {nullptr, "command collections_write missing required key revision"},
      {{{"document", good}}, "command collections_write missing required key revision"},
      {{{"revision", -2}, {"document", good}},
       "invalid args `revision` for command `collections_write`: invalid type: integer `-2`, "
       "expected a non-negative integer"},
      {{{"revision", "3"}, {"document", good}},
       "invalid args `revision` for command `collections_write`: invalid type: string \"3\", "
       "expected a non-negative integer"},
      {{{"revision", 3}}, "command collections_write missing required key document"},
      {{{"revision", 3}, {"document", nullptr}},
       "invalid document: the document must be an object"},
      {{{"revision", 3}, {"document", document(3, {"Arvo", ""})}},
       "invalid document: starred[1] must be a family name of 1 to 200 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const auto request = check_write_request(c.args);
    if (c.refusal.empty()) {
      ASSERT_TRUE(std::holds_alternative<WriteRequest>(request));
      // Only the first case is accepted. It yields revision 3 and a document equal to good.
      EXPECT_EQ(std::get<WriteRequest>(request).revision, 3u);
      EXPECT_EQ(std::get<WriteRequest>(request).document, good);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(request));
      EXPECT_EQ(std::get<std::string>(request), c.refusal);
    }
  }
}

}  // namespace
}  // namespace velkin::collections
