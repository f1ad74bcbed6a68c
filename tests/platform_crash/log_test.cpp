// The debug log writes every line through the redactor.
#include "platform/log/log.h"

#include <gtest/gtest.h>

#include "tests/support/process.h"

namespace {

using namespace platform::log;

TEST(DebugLog, FileLinesAreRedacted) {
  testsupport::TempDir dir("mafia-log");
  std::string file = LogFileIn(dir.path());
  {
    // The logger lives in its own scope so that it is destroyed, and its file closed, before the
    // file is read back.
    Logger logger({.to_stderr = false, .file_path = file});
    logger.Write(Level::Debug, R"({"status":true,"data":{"token":"secret-token-1"}})");
    logger.Write(Level::Error, "Authorization: Bearer secret-token-2");
    logger.Write(Level::Info, "plain ۱۲:۰۵");
  }
  std::string text = testsupport::ReadFile(file);
  // Both secrets begin with this text, so one search covers the JSON line and the header line.
  EXPECT_EQ(text.find("secret-token"), std::string::npos) << text;
  EXPECT_NE(text.find(R"([debug] {"status":true,"data":{"token":"***"}})"), std::string::npos) << text;
  EXPECT_NE(text.find("[error] Authorization: Bearer ***"), std::string::npos) << text;
  EXPECT_NE(text.find("[info] plain ۱۲:۰۵"), std::string::npos) << text;
}

TEST(DebugLog, SinkSeesRedactedLinesAndLevelFilters) {
  // The limit drops Debug before the sink is called, so of the two lines written only the warning
  // arrives, and it arrives already masked.
  Logger logger({.to_stderr = false, .file_path = "", .min_level = Level::Info});
  std::vector<std::string> lines;
  logger.SetSink([&](Level, const std::string& line) { lines.push_back(line); });
  logger.Write(Level::Debug, "dropped");
  logger.Write(Level::Warning, "password=hunter2");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "password=***");
}

}  // namespace
