/*
 * Registers the collections_read and collections_write handlers. Each handler returns a task that,
 * given a reply, hands the file work to the runtime's blocking pool and answers with a JSON text
 * or an error. Both capture the runtime by reference and hold the store through the shared
 * pointer, so the store stays alive while any job is pending.
 */
#include "collections/collections_commands.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <variant>

#include "collections/collections_document.h"
#include "shell/command_args.h"

namespace velkin::collections {

void add_collections_commands(shell::CommandTable& table, shell::Runtime& runtime,
                              std::shared_ptr<CollectionsStore> store) {
  table.emplace(kCollectionsRead, [&runtime, store](const nlohmann::json& args) -> shell::Task {
    // This is built only to check the argument shape. A refusal surfaces here, before any task
    // exists.
    shell::CommandArgs read(kCollectionsRead, args);  // refuses anything but nothing or an object
    return [&runtime, store](shell::Reply reply) {
      runtime.spawn_blocking(
          std::string(kCollectionsRead),
          [store] {
            // An error text from the store is passed to the page unchanged, with no revision or
            // document.
            auto result = store->read();
            if (!result.error.empty()) return shell::Outcome::error(std::move(result.error));
            // This stays JSON null when nothing was moved aside, which gives the documented null
            // in the answer.
            nlohmann::json moved = nullptr;
            if (!result.moved_aside.empty()) moved = std::move(result.moved_aside);
            return shell::Outcome::value(nlohmann::json{
                {"revision", result.revision},
                {"document", std::move(result.document)},
                {"moved_aside",
                 std::move(moved)}}.dump());
          },
          std::move(reply));
    };
  });
  table.emplace(kCollectionsWrite, [&runtime, store](const nlohmann::json& args) -> shell::Task {
    // Checked on the worker: a large document takes a few milliseconds the page should not wait
    // for on the main thread.
    auto request_args = std::make_shared<const nlohmann::json>(args);
    return [&runtime, store, request_args](shell::Reply reply) {
      runtime.spawn_blocking(
          std::string(kCollectionsWrite),
          [store, request_args] {
            // A refusal text goes back as the command's error and the store is never touched.
            auto request = check_write_request(*request_args);
            if (auto* refusal = std::get_if<std::string>(&request)) {
              return shell::Outcome::error(std::move(*refusal));
            }
            const auto& checked = std::get<WriteRequest>(request);
            auto result = store->write(checked.revision, checked.document);
            if (!result.error.empty()) return shell::Outcome::error(std::move(result.error));
            // Only the new revision is returned; the page already holds the document it sent.
            return shell::Outcome::value(nlohmann::json{{"revision", result.revision}}.dump());
          },
          std::move(reply));
    };
  });
}

}  // namespace velkin::collections
