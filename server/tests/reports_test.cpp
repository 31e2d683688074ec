// Report documents: rights by kind and token, and every report is a valid
// PDF whose text holds the organisation, a Thai project name and the ledger.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "db/ledger.hpp"
#include "harness.hpp"

namespace orv::test {
namespace {

// Runs a command and answers its exit status and what it printed.
std::pair<int, std::string> run(const std::string& cmd) {
  // The added 2>&1 joins the error output to the normal one, so a tool's complaints can be shown
  // when a check fails.
  std::string out;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  // No exit status is negative, so -1 cannot be mistaken for a result of the command.
  if (!p) return {-1, ""};
  std::array<char, 4096> buf{};
  size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  // The pipe is read to its end before this wait; a command still writing into a full pipe would
  // otherwise never finish.
  int status = ::pclose(p);
  return {WEXITSTATUS(status), out};
}

// Members are set up in the order written: the project needs mali's token, and mali needs the
// Lumen organisation. The owner has a separate one, so the platform report must count two.
struct Studio {
  TestServer s;
  Account owner = s.register_owner("Ostrand Films", "owner");
  std::string lumen = s.add_org("Lumen ภาพยนตร์", 5000);
  Account mali = s.add_user(lumen, "mali", "manager", 300);
  Account niran = s.add_user(lumen, "niran", "member");
  // Thai letters are joined by parentheses, which delimit strings inside a PDF and so need
  // escaping there.
  std::string project = s.post("/api/projects", {{"name", "ทะเลสาบ (Lake)"}}, mali.token).body["id"];

  // Writes a ledger row directly, with no generation run behind it. The project is Lumen's, so the
  // person should be too; a negative amount is a refund.
  void charge(const Account& who, int64_t satang, const std::string& action) {
    auto conn = s.service().context().db.acquire();
    db::LedgerEntry e;
    e.org_id = who.org_id;
    e.user_id = who.user_id;
    e.user_nick = who.login;
    e.project_id = project;
    e.project_name = "ทะเลสาบ (Lake)";
    e.provider = "seedance";
    e.category = "video";
    e.action = action;
    e.qty = 1;
    e.cost_satang = satang;
    e.ts_ms = s.service().clock().now_ms();
    db::add_ledger_entry(*conn, e);
  }

  // The document's text, after qpdf found it sound.
  std::string text_of(const std::string& bytes, const std::string& name) {
    auto dir = std::filesystem::path(s.service().config().data_dir) / "reports-out";
    std::filesystem::create_directories(dir);
    auto file = dir / (name + ".pdf");
    // The temporary stream closes with this statement, so the tools below read a finished file.
    std::ofstream(file, std::ios::binary) << bytes;
    auto [check, said] = run("qpdf --check '" + file.string() + "'");
    // qpdf ends with a non-zero status for warnings as well as errors, so a merely repairable
    // document fails here.
    EXPECT_EQ(check, 0) << said;
    auto [rc, text] = run("pdftotext -layout '" + file.string() + "' -");
    EXPECT_EQ(rc, 0);
    return text;
  }
};

TEST(Reports, RightsByKindAndTokenWithRefusalsAsPages) {
  Studio t;
  struct Case {
    std::string kind;
    const Account* who;
    int status;
  };
  // "org" is a second name for the organisation report, and an unknown kind is a 403, not a 404.
  // The row without an account sends a forged token, which is a 401.
  const std::vector<Case> cases = {
      {"usage", &t.mali, 200},         {"usage", &t.niran, 403},    {"usage", &t.owner, 200},
      {"organization", &t.niran, 200}, {"org", &t.niran, 200},      {"platform", &t.mali, 403},
      {"platform", &t.owner, 200},     {"anything", &t.niran, 403}, {"usage", nullptr, 401},
  };
  for (const auto& c : cases) {
    std::string path = "/api/reports/" + c.kind + ".pdf?t=" + (c.who ? c.who->token : "forged");
    Reply r = t.s.get(path);
    SCOPED_TRACE(path);
    EXPECT_EQ(r.status, c.status);
    std::string type = r.headers.count("Content-Type") ? r.headers.find("Content-Type")->second : "";
    if (c.status == 200) {
      EXPECT_EQ(type, "application/pdf");
      // Searching backwards from position 0 can match at the very start alone, where a PDF has its
      // signature.
      EXPECT_EQ(r.text.rfind("%PDF-", 0), 0u);
      // The file name carries the full word even when the short kind was asked for.
      std::string want = c.kind == "org" ? "organization" : c.kind;
      EXPECT_NE(r.headers.find("Content-Disposition")->second.find("inline; filename=\"orvane-" + want + "-"),
                std::string::npos);
    } else {
      EXPECT_NE(type.find("text/html"), std::string::npos) << type;
      EXPECT_EQ(r.text.find("%PDF"), std::string::npos);
    }
  }
}

TEST(Reports, EveryReportIsSoundAndPrintsThaiNamesAndTheLedger) {
  Studio t;
  t.charge(t.mali, 8620, "Video · 5s 1080p");
  t.charge(t.niran, -8620, "Refund · failed render");
  // Enough rows to run over several pages.
  for (int i = 0; i < 120; ++i) t.charge(t.mali, 656, "Still pack " + std::to_string(i));

  Reply usage = t.s.get("/api/reports/usage.pdf?t=" + t.mali.token);
  ASSERT_EQ(usage.status, 200);
  std::string text = t.text_of(usage.text, "usage");
  // The refund of -8620 satang must print as -฿86.20, with the minus before the currency sign.
  // "Still pack 119" is the last of the 120 rows, so finding it shows that the table runs on to
  // its end.
  for (const char* want : {"Lumen ภาพยนตร์", "ทะเลสาบ (Lake)", "Video · 5s 1080p", "Refund · failed render", "-฿86.20",
                           "Still pack 119", "Seedance 2.5", "mali", "niran", "฿"})
    EXPECT_NE(text.find(want), std::string::npos) << want;
  EXPECT_GT(std::stoi(usage.headers.find("X-Report-Pages")->second), 1);

  // Asked for by a plain member, who may read this report though not the usage one.
  std::string org = t.text_of(t.s.get("/api/reports/organization.pdf?t=" + t.niran.token).text, "organization");
  for (const char* want : {"Lumen ภาพยนตร์", "ทะเลสาบ (Lake)", "mali", "Manager", "฿300.00"})
    EXPECT_NE(org.find(want), std::string::npos) << want;

  std::string platform = t.text_of(t.s.get("/api/reports/platform.pdf?t=" + t.owner.token).text, "platform");
  for (const char* want : {"Ostrand Films", "Lumen ภาพยนตร์", "niran", "Organisations: 2"})
    EXPECT_NE(platform.find(want), std::string::npos) << want;
}

}  // namespace
}  // namespace orv::test
