#include "commands/app_info.h"

#include "base/product.h"

namespace orvane::commands {

// The display name is the product's name, which is also the configuration's
// and the main window's title.
AppInfo this_app_info() { return AppInfo{"bible", std::string(base::product_name), "orvane", false, true}; }

std::string encode_app_info(AppInfo info) {
  nlohmann::ordered_json json;
  json["edition"] = std::move(info.edition);
  json["name"] = std::move(info.name);
  json["slug"] = std::move(info.slug);
  json["hasCodingTools"] = info.hasCodingTools;
  json["bibleProminent"] = info.bibleProminent;
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void app_info(CommandReply& reply) { reply.reply_ok(encode_app_info(this_app_info())); }

}  // namespace orvane::commands
