// Crash and error reports: JSON lines with user data, no secrets, optional upload.
#include "platform/crash/reporter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "tests/support/http_fixture/http_fixture.h"
#include "tests/support/process.h"

namespace {

using nlohmann::json;
using platform::crash::Config;
using platform::crash::Reporter;

std::vector<json> Lines(const std::string& path) {
  std::vector<json> out;
  std::istringstream in(testsupport::ReadFile(path));
  for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));  // throws if not JSON
  return out;
}

class CrashTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir{"mafia-crash"};
  Config Local() {
    Config c;
    c.data_folder = dir.path();
    c.api_key = "crash-key-should-stay-private";
    c.app_version = "2.3.4";
    c.release_stage = "test";
    c.upload_address = "";
    return c;
  }
};

TEST_F(CrashTest, ReportsAreJsonLinesWithUserAndApp) {
  Reporter reporter(Local());
  reporter.SetUser("17", "a@b.c", "علی");
  reporter.NotifyError("Static Scene", "Homepage");
  reporter.NotifyError("ConnectionError", "", "InvalidOperationException");
  reporter.Notify(std::runtime_error("boom"));
  auto lines = Lines(reporter.reports_path());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(reporter.reports_path(), dir.file("crash-reports.jsonl"));
  EXPECT_EQ(lines[0]["kind"], "error");
  EXPECT_EQ(lines[0]["message"], "Static Scene");
  EXPECT_EQ(lines[0]["stack_trace"], "Homepage");
  EXPECT_EQ(lines[1]["error_class"], "InvalidOperationException");
  EXPECT_EQ(lines[1]["message"], "ConnectionError");
  EXPECT_EQ(lines[2]["kind"], "exception");
  EXPECT_EQ(lines[2]["error_class"], "std::runtime_error");
  EXPECT_EQ(lines[2]["message"], "boom");
  for (auto& l : lines) {
    EXPECT_EQ(l["user"]["id"], "17");
    EXPECT_EQ(l["user"]["email"], "a@b.c");
    EXPECT_EQ(l["user"]["name"], "علی");
    EXPECT_EQ(l["app"]["version"], "2.3.4");
    EXPECT_EQ(l["app"]["release_stage"], "test");
  }
  EXPECT_EQ(reporter.report_count(), 3u);
}

TEST_F(CrashTest, NoSecretReachesAReport) {
  Reporter reporter(Local());
  reporter.LeaveBreadcrumb("GET api/auth/view/1.0 Authorization: Bearer tok-AAAA");
  reporter.NotifyError(R"(body {"status":true,"data":{"token":"tok-BBBB"}})", "phone_number=0912&token=4821");
  reporter.Notify(std::make_exception_ptr(std::runtime_error(R"(parse failed at {"password":"tok-CCCC"})")));
  std::string text = testsupport::ReadFile(reporter.reports_path());
  for (const char* secret : {"tok-AAAA", "tok-BBBB", "tok-CCCC", "4821", "crash-key-should-stay-private"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
  auto lines = Lines(reporter.reports_path());
  EXPECT_EQ(lines[0]["message"], R"(body {"status":true,"data":{"token":"***"}})");
  EXPECT_EQ(lines[0]["stack_trace"], "phone_number=0912&token=***");
  EXPECT_EQ(lines[0]["breadcrumbs"][0]["message"], "GET api/auth/view/1.0 Authorization: Bearer ***");
}

TEST_F(CrashTest, BreadcrumbsKeepTheLatest) {
  Reporter reporter(Local());
  for (int i = 0; i < 40; ++i) reporter.LeaveBreadcrumb("crumb " + std::to_string(i));
  reporter.NotifyError("x");
  auto crumbs = json::parse(reporter.last_report())["breadcrumbs"];
  ASSERT_EQ(crumbs.size(), Reporter::kMaxBreadcrumbs);
  EXPECT_EQ(crumbs.back()["message"], "crumb 39");
  EXPECT_EQ(crumbs.front()["message"], "crumb 15");
}

TEST_F(CrashTest, BrokenTextStillMakesAReport) {
  Reporter reporter(Local());
  reporter.NotifyError(std::string("bad \xC3\x28 bytes"));
  auto lines = Lines(reporter.reports_path());
  ASSERT_EQ(lines.size(), 1u);
}

TEST_F(CrashTest, UnconfiguredReporterKeepsOnlyTheLastReport) {
  Reporter reporter;
  reporter.NotifyError("Static Scene", "Profile");
  EXPECT_EQ(reporter.reports_path(), "");
  EXPECT_EQ(json::parse(reporter.last_report())["stack_trace"], "Profile");
}

TEST_F(CrashTest, UploadsToTheCollectorWithTheKeyInAHeaderOnly) {
  testsupport::HttpFixture collector;
  Config c = Local();
  c.upload_address = collector.base_url() + "reports";
  Reporter reporter(c);
  reporter.NotifyError("Static Scene", "Scores");
  EXPECT_EQ(reporter.FlushUploads(), 0u);
  ASSERT_EQ(collector.request_count(), 1u);
  auto got = collector.last();
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.path, "/reports");
  EXPECT_EQ(got.Header("X-Api-Key"), "crash-key-should-stay-private");
  EXPECT_EQ(got.Header("Content-Type"), "application/json");
  EXPECT_EQ(json::parse(got.body)["stack_trace"], "Scores");
  EXPECT_EQ(got.body, reporter.last_report());
  EXPECT_EQ(got.body.find("crash-key"), std::string::npos);
}

TEST_F(CrashTest, FailedUploadIsCountedAndTheReportStaysLocal) {
  Config c = Local();
  c.upload_address = "http://127.0.0.1:" + std::to_string(testsupport::FreeTcpPort()) + "/reports";
  Reporter reporter(c);
  reporter.NotifyError("lost?");
  EXPECT_EQ(reporter.FlushUploads(), 1u);
  EXPECT_EQ(Lines(reporter.reports_path()).size(), 1u);
}

}  // namespace
