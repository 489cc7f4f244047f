/*
 * Tests the dialog rules against the filters a page sends, HTML (html, htm) then Text (txt, text):
 * options read with defaults for absent or null members and refused for wrong types, file types in
 * any letter case with All Files last, the extension a typed name gets, where a picker starts, and
 * the titles and answers of pickers and boxes. Table cases carry their input into the failure
 * message.
 */
#include "bridge/dialog_options.h"

#include <gtest/gtest.h>

#include <set>

namespace orvane::bridge {
namespace {

using Json = nlohmann::ordered_json;

// Two filters, so file_types gives three types and index 2 is All Files; "html" is the fallback
// extension.
const std::vector<FileFilter> kPageFilters{{"HTML", {"html", "htm"}}, {"Text", {"txt", "text"}}};

TEST(PickerOptions, ReadsWhatThePageSendsAndRefusesWrongTypes) {
  Result<PickerOptions> options = read_picker_options(Json::parse(
      R"({"options":{"defaultPath":"Untitled.html","filters":[{"name":"HTML","extensions":["html","htm"]},)"
      R"({"name":"Text","extensions":["txt","text"]}],"multiple":false}})"));
  ASSERT_TRUE(options.ok()) << options.error().description;
  EXPECT_EQ(options.value().default_path, "Untitled.html");
  ASSERT_EQ(options.value().filters.size(), 2u);
  EXPECT_EQ(options.value().filters[1].extensions, (std::vector<std::string>{"txt", "text"}));
  EXPECT_FALSE(options.value().title.has_value());

  // No options member, and a null title, are accepted; each bad case below has one member of the
  // wrong shape.
  EXPECT_TRUE(read_picker_options(Json::object()).ok());
  EXPECT_TRUE(read_picker_options(Json::parse(R"({"options":{"title":null}})")).ok());
  for (const char* bad : {R"({"options":5})", R"({"options":{"filters":{}}})",
                          R"({"options":{"filters":[{"name":"HTML"}]}})", R"({"options":{"multiple":"yes"}})",
                          R"({"options":{"defaultPath":1}})", R"({"options":{"filters":[{"name":"A","extensions":[1]}]}})"}) {
    EXPECT_FALSE(read_picker_options(Json::parse(bad)).ok()) << bad;
  }
}

TEST(FileTypes, MatchTheExtensionsInAnyLetterCaseWithAllFilesLast) {
  std::vector<FileType> types = file_types(kPageFilters);
  ASSERT_EQ(types.size(), 3u);
  EXPECT_EQ(types[0].label, "HTML");
  EXPECT_EQ(types[0].patterns, (std::vector<std::string>{"*.[hH][tT][mM][lL]", "*.[hH][tT][mM]"}));
  EXPECT_EQ(types[1].patterns, (std::vector<std::string>{"*.[tT][xX][tT]", "*.[tT][eE][xX][tT]"}));
  EXPECT_EQ(types[2].label, "All Files");
  EXPECT_EQ(types[2].patterns, (std::vector<std::string>{"*"}));
  // The digit stays as it is and the '[' is escaped, so it opens no glob bracket.
  EXPECT_EQ(file_types({{"Odd", {"a1", "b[c"}}})[0].patterns, (std::vector<std::string>{"*.[aA]1", "*.[bB]\\[[cC]"}));
  ASSERT_EQ(file_types({}).size(), 1u);
  EXPECT_EQ(file_types({})[0].patterns, (std::vector<std::string>{"*"}));
  // A filter that already shows every file gets no second one.
  EXPECT_EQ(file_types({{"Any", {"*"}}, {"HTML", {"html"}}}).size(), 2u);
}

TEST(DefaultExtension, IsTheFirstFiltersFirstAndGoesOnANameWithoutOneOfTheTypesExtensions) {
  EXPECT_EQ(default_extension(kPageFilters), "html");
  EXPECT_EQ(default_extension({}), std::nullopt);
  // The first filter has no extension and only the first is tried as fallback, so the second's
  // "html" is never used.
  EXPECT_EQ(default_extension({{"None", {}}, {"HTML", {"html"}}}), std::nullopt);
  // "sermon.txt" keeps its extension with HTML chosen because every filter counts; "xhtml" has no
  // dot before "html"; ".html" is too short to have one; a dot in a folder ("a.html/notes") is not
  // looked at.
  struct Case {
    const char* typed;
    std::size_t chosen;
    const char* saved;
  } cases[] = {
      {"/home/a/sermon", 0, "/home/a/sermon.html"},
      {"/home/a/sermon.txt", 0, "/home/a/sermon.txt"},
      {"/home/a/sermon.HTML", 1, "/home/a/sermon.HTML"},
      {"/home/a/sermon.Text", 0, "/home/a/sermon.Text"},
      // A dot that begins no extension of the types offered.
      {"/home/a/Sermon on John 3.16", 0, "/home/a/Sermon on John 3.16.html"},
      {"/home/a/Sermon on John 3.16", 1, "/home/a/Sermon on John 3.16.txt"},
      {"/home/a/notes.md", 0, "/home/a/notes.md.html"},
      {"/home/a/xhtml", 0, "/home/a/xhtml.html"},
      {"/home/a.html/notes", 0, "/home/a.html/notes.html"},
      {"/home/a/.profile", 0, "/home/a/.profile.html"},
      {"/home/a/.html", 0, "/home/a/.html.html"},
      {"notes", 1, "notes.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(with_extension(c.typed, kPageFilters, c.chosen), c.saved) << c.typed;
  // Without filters there is no default extension, so the path stays as it is.
  EXPECT_EQ(with_extension("/home/a/sermon", {}), "/home/a/sermon");
}

TEST(DefaultExtension, FollowsTheChosenTypeAndFallsBackToTheFirstFilters) {
  // Index 1 names "*" and index 2 names nothing; both fall back to the first filter's "html".
  const std::vector<FileFilter> odd{{"HTML", {"html"}}, {"Any", {"*"}}, {"Empty", {}}};
  struct Case {
    const std::vector<FileFilter>* filters;
    std::size_t chosen;
    std::optional<std::string> extension;
  } cases[] = {
      {&kPageFilters, 0, "html"}, {&kPageFilters, 1, "txt"}, {&kPageFilters, 2, "html"},  // All Files
      {&kPageFilters, 9, "html"}, {&odd, 1, "html"},          {&odd, 2, "html"},
  };
  // Index 9, past every type, still gives the first filter's extension.
  for (const Case& c : cases) EXPECT_EQ(default_extension(*c.filters, c.chosen), c.extension) << c.chosen;
}

TEST(PickerTitle, IsThePagesOrWhatThePickerDoes) {
  PickerOptions options;
  EXPECT_EQ(picker_title(options, false), "Open");
  EXPECT_EQ(picker_title(options, true), "Save");
  options.directory = true;
  EXPECT_EQ(picker_title(options, false), "Select Folder");
  // A page's title wins over every default, saving too.
  options.title = "Export";
  EXPECT_EQ(picker_title(options, true), "Export");
}

TEST(StartLocation, AFolderOpensEmptyAFileFillsTheNameField) {
  // "/home/a/missing" is no folder here, yet it is still the start folder for a file under it.
  const std::set<std::string> folders{"/home/a", "/home/a/docs", "/work/docs", "/"};
  auto is_folder = [&](const std::string& p) { return folders.contains(p); };
  // The working folder is "/work": relative paths resolve against it, except a bare name, which
  // gets no folder.
  struct Case {
    const char* given;
    StartLocation expected;
  } cases[] = {
      {"Untitled.html", {std::nullopt, "Untitled.html"}},
      {"/home/a/docs", {"/home/a/docs", std::nullopt}},
      {"/home/a/docs/", {"/home/a/docs", std::nullopt}},
      {"/home/a//docs/new.html", {"/home/a/docs", "new.html"}},
      {"/home/a/missing/new.html", {"/home/a/missing", "new.html"}},
      {"docs", {"/work/docs", std::nullopt}},
      {"docs/new.html", {"/work/docs", "new.html"}},
      {"/new.html", {"/", "new.html"}},
      {"/", {"/", std::nullopt}},
      {"", {std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(start_location(c.given, "/work", is_folder), c.expected) << c.given;
}

TEST(MessageOptions, TitleDefaultsToTheProductAndOnlyOkIsOk) {
  Result<MessageOptions> confirm =
      read_message_options(Json::parse(R"({"message":"Discard?","title":"Unsaved changes","buttons":"OkCancel"})"),
                           "Orvane");
  ASSERT_TRUE(confirm.ok());
  EXPECT_EQ(confirm.value().title, "Unsaved changes");
  EXPECT_EQ(confirm.value().buttons, MessageButtons::OkCancel);
  // A question: its icon, and Return must not answer OK.
  EXPECT_EQ(confirm.value().kind, MessageKind::Question);
  EXPECT_FALSE(ok_is_default(confirm.value()));
  // An explicit kind stays even with Cancel, and OK is still not the default.
  Result<MessageOptions> warning =
      read_message_options(Json::parse(R"({"message":"m","kind":"warning","buttons":"OkCancel"})"), "Orvane");
  ASSERT_TRUE(warning.ok());
  EXPECT_EQ(warning.value().kind, MessageKind::Warning);
  EXPECT_FALSE(ok_is_default(warning.value()));
  // A message alone: the product's title, one OK button, Info, and Return answers OK.
  Result<MessageOptions> alert = read_message_options(Json::parse(R"({"message":"42"})"), "Orvane");
  ASSERT_TRUE(alert.ok());
  EXPECT_EQ(alert.value().title, "Orvane");
  EXPECT_EQ(alert.value().buttons, MessageButtons::Ok);
  EXPECT_EQ(alert.value().kind, MessageKind::Info);
  EXPECT_TRUE(ok_is_default(alert.value()));
  // A message that is not a string fails the whole read.
  EXPECT_FALSE(read_message_options(Json::parse(R"({"message":5})"), "Orvane").ok());
  EXPECT_EQ(message_answer(true), "Ok");
  EXPECT_EQ(message_answer(false), "Cancel");
}

}  // namespace
}  // namespace orvane::bridge
