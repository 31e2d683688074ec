/*
 * Fills a database with sample organisations, people, projects and a backdated ledger, and returns
 * the sign-ins that go with them. A single seeder carries the connection, one fixed "now" and
 * lookup maps from generated ids to names, markups and plain passwords. Its steps build on each
 * other through those maps: an organisation and a person come before a membership, and an
 * organisation and any project come before a charge. Each charge prices a call at provider cost,
 * applies the organisation's markup and writes one ledger row.
 */
#include "app/demo.hpp"

#include <map>

#include "auth/passwords.hpp"
#include "db/accounts.hpp"
#include "db/ledger.hpp"
#include "money/prices.hpp"
#include "money/registry.hpp"
#include "util/clock.hpp"
#include "util/random.hpp"

namespace orv {

namespace {

// In milliseconds, and 64-bit on purpose: the 30 days used for memberships come to 2,592,000,000,
// which does not fit a 32-bit int.
constexpr int64_t kHour = 3600LL * 1000;

// An aggregate that seed_demo fills by position, so adding or moving a field means changing that
// initializer too. The connection and config are held by reference and must outlive it.
struct Seeder {
  db::Connection& db;
  const Config& config;
  int64_t now;
  std::vector<DemoLogin> logins;
  std::map<std::string, std::string> org_names;  // org id -> name
  std::map<std::string, double> markups;         // org id -> markup

  // Takes the credit in baht and passes it on times 100, so 2500 becomes 250000. The markup
  // remembered here is what charge applies later: 1.0 for the platform's own organisation, 1.10
  // otherwise.
  std::string org(const std::string& name, const std::string& plan, int64_t credit_baht, bool self = false) {
    std::string id = db::create_org(db, name, plan, credit_baht * 100, self, now);
    org_names[id] = name;
    markups[id] = self ? 1.0 : 1.10;
    return id;
  }

  // A sign-in with a generated password.
  std::string person(const std::string& email, bool is_master = false) {
    // Only the hash goes to create_person, so the plain password is kept by person id for member
    // to put in the sign-in list.
    std::string password = new_password();
    std::string id = db::create_person(db, email, hash_password(password, config.password_cost), is_master, now);
    passwords[id] = password;
    return id;
  }

  // Returns the user id of this membership, not the person's id. One person may join several
  // organisations, each time with the same password. The person and organisation must already have
  // been made here, since an unknown id would silently give an empty password or name.
  std::string member(const std::string& person_id, const std::string& org_id, const std::string& nick,
                     const std::string& role, int64_t cap_baht = 0, const std::string& cap_mode = "manual",
                     bool owner = false) {
    db::NewUser u;
    u.person_id = person_id;
    u.org_id = org_id;
    u.nick = nick;
    u.role = role;
    u.cap_satang = cap_baht * 100;
    u.cap_mode = cap_mode;
    // Joined 30 days (720 hours) ago, which is earlier than the oldest charge seeded below, at 600
    // hours.
    std::string id = db::create_user(db, u, now - 30 * 24 * kHour);
    // The owner flag changes only the role shown in the sign-in list; the stored user keeps the
    // role passed in.
    logins.push_back({nick, passwords[person_id], owner ? "owner" : role, org_names[org_id]});
    return id;
  }

  // A pending member has no person and so no password, and gets no entry in the sign-in list. The
  // invite runs for seven days from the seeding time.
  void invited(const std::string& org_id, const std::string& nick, int64_t cap_baht) {
    db::NewUser u;
    u.org_id = org_id;
    u.nick = nick;
    u.status = "invited";
    u.cap_satang = cap_baht * 100;
    u.invite_token = new_token();
    u.invite_expires_ms = now + 7 * 24 * kHour;
    db::create_user(db, u, now);
  }

  std::string folder(const std::string& org_id, const std::string& name, int64_t age_hours) {
    std::string id = new_id();
    db.exec("INSERT INTO project_folders (id, org_id, name, created) VALUES (?, ?, ?, ?)", id, org_id, name,
            iso_utc(now - age_hours * kHour));
    return id;
  }

  std::string project(const std::string& org_id, const std::string& name, const std::string& kind,
                      const std::optional<std::string>& folder_id, int64_t age_hours, const std::string& by) {
    std::string id = new_id();
    db.exec(
        "INSERT INTO projects (id, org_id, name, kind, folder_id, created, created_by) VALUES (?, ?, ?, ?, ?, ?, ?)",
        id, org_id, name, kind, folder_id, iso_utc(now - age_hours * kHour), by);
    // Remembered so that charge can copy the name into its ledger rows.
    project_names[id] = name;
    return id;
  }

  // What one metered call costs the provider, and how the ledger names it.
  struct Priced {
    std::string provider;
    std::string action;
    int64_t provider_cost = 0;
  };

  // The price of one image times the count, using the configured exchange rate. A model the
  // registry does not know is put under the "gemini" provider.
  Priced images(const std::string& model, const std::string& quality, int count) const {
    const money::ImageModel* m = money::image_model(model);
    return {m ? m->provider : "gemini", "Image generation",
            count * money::image_satang(model, quality, config.fx_rate)};
  }
  static Priced video(const std::string& res, int seconds, int clips = 1) {
    return {"seedance", "Video render", money::video_satang("Seedance 2.5", res, seconds) * clips};
  }
  // The exact negative of video for one clip of the same resolution and length, so the two cancel
  // out before markup.
  static Priced refund(const std::string& res, int seconds) {
    return {"seedance", "Refund · failed render", -money::video_satang("Seedance 2.5", res, seconds)};
  }
  static Priced assistant(int replies) { return {"openai", "Prompt assistant", replies * money::kPromptSatang}; }

  // A ledger row charged at the organisation's markup, `age_hours` ago.
  void charge(const std::string& org_id, const std::string& user_id, const std::string& nick,
              const std::optional<std::string>& project_id, const std::string& category, int qty, int64_t age_hours,
              const Priced& call) {
    // The organisation must come from org: an unknown id would read a markup of 0.0 from the map.
    // Without a project, the project name stays unset.
    db::LedgerEntry e;
    e.org_id = org_id;
    e.user_id = user_id;
    e.user_nick = nick;
    e.project_id = project_id;
    if (project_id) e.project_name = project_names[*project_id];
    e.category = category;
    e.qty = qty;
    e.ts_ms = now - age_hours * kHour;
    e.provider = call.provider;
    e.action = call.action;
    e.cost_satang = money::with_markup(call.provider_cost, markups[org_id]);
    db::add_ledger_entry(db, e);
  }

  std::map<std::string, std::string> passwords;      // person id -> password
  std::map<std::string, std::string> project_names;  // project id -> name
};

}  // namespace

// Returns one entry per membership in the order they are made, so ploy appears twice and the
// invited kasem not at all.
std::vector<DemoLogin> seed_demo(db::Connection& db, const Config& config, int64_t now_ms) {
  Seeder s{db, config, now_ms, {}, {}, {}, {}, {}};

  // The platform owner and their own organisation (charged at cost).
  std::string ostrand = s.org("Ostrand Films", "Platform", 20000, true);
  std::string owner = s.person("owner@ostrand.test", true);
  std::string owner_user = s.member(owner, ostrand, "ostrand", "manager", 0, "manual", true);

  // A studio with a manager, capped members and a pending invite.
  std::string lumen = s.org("Lumen Pictures", "Studio", 2500);
  std::string mali = s.member(s.person("mali@lumen.test"), lumen, "mali", "manager");
  std::string niran = s.member(s.person("niran@lumen.test"), lumen, "niran", "member", 200);
  std::string ploy_person = s.person("ploy@lumen.test");
  // Reuses the person id kept above, because the same person joins Harbour Games below. The cap of
  // 120 baht is stored as 12000 satang.
  std::string ploy = s.member(ploy_person, lumen, "ploy", "member", 120, "monthly");
  s.invited(lumen, "kasem", 80);

  // A games studio that ploy also belongs to, as its second manager.
  std::string harbour = s.org("Harbour Games", "Indie", 5000);
  std::string tao = s.member(s.person("tao@harbour.test"), harbour, "tao", "manager");
  std::string ploy_h = s.member(ploy_person, harbour, "ploy", "manager");

  // A third organisation, for rights tests across organisations.
  std::string north = s.org("Northwind Ads", "Studio", 2500);
  std::string anan = s.member(s.person("anan@northwind.test"), north, "anan", "manager");
  std::string dao = s.member(s.person("dao@northwind.test"), north, "dao", "member", 150);

  std::string client_work = s.folder(lumen, "Client work", 300);
  s.folder(lumen, "Archive", 200);
  std::string pilot = s.project(lumen, "Night Shift Pilot", "film", client_work, 240, mali);
  std::string monsoon = s.project(lumen, "Monsoon Trailer", "film", std::nullopt, 120, niran);
  std::string tiles = s.project(lumen, "Temple Tiles", "game", std::nullopt, 48, ploy);
  std::string tales = s.project(harbour, "Harbour Tales", "game", std::nullopt, 96, tao);
  std::string spot = s.project(north, "Rice Spot 30s", "film", std::nullopt, 72, anan);
  std::string reel = s.project(ostrand, "Platform Showreel", "film", std::nullopt, 500, owner_user);

  // Lumen: a month of work across every model, a refunded render and a few
  // assistant calls outside any project.
  const auto sd = [&](int n) { return s.images("Seedream 5", "2K", n); };
  const auto nb = [&](int n) { return s.images("Nano Banana 2", "2K", n); };
  // The quantity and the priced count are separate arguments that nothing compares, so change both
  // together.
  s.charge(lumen, mali, "mali", pilot, "characters", 4, 600, sd(4));
  s.charge(lumen, mali, "mali", pilot, "characters", 4, 596, s.images("Nano Banana 2", "4K", 4));
  s.charge(lumen, mali, "mali", pilot, "locations", 4, 590, nb(4));
  s.charge(lumen, niran, "niran", pilot, "props", 4, 420, sd(4));
  s.charge(lumen, niran, "niran", pilot, "stills", 4, 400, s.images("Seedream 5", "2.8K", 4));
  s.charge(lumen, niran, "niran", pilot, "stills", 4, 150, sd(4));
  s.charge(lumen, niran, "niran", pilot, "assistant", 1, 149, Seeder::assistant(1));
  s.charge(lumen, niran, "niran", pilot, "video", 1, 140, Seeder::video("1080p", 8));
  // Reverses the render an hour before it; the one at 138 hours is the retry, leaving one 8-second
  // render to pay for.
  s.charge(lumen, niran, "niran", pilot, "video", 1, 139, Seeder::refund("1080p", 8));
  s.charge(lumen, niran, "niran", pilot, "video", 1, 138, Seeder::video("1080p", 8));
  s.charge(lumen, mali, "mali", pilot, "video", 1, 70, Seeder::video("4K", 5));
  s.charge(lumen, ploy, "ploy", monsoon, "props", 4, 100, sd(4));
  s.charge(lumen, ploy, "ploy", monsoon, "assistant", 3, 99, Seeder::assistant(3));
  s.charge(lumen, ploy, "ploy", monsoon, "locations", 2, 60, s.images("GPT Image", "High", 2));
  s.charge(lumen, mali, "mali", monsoon, "video", 2, 58, Seeder::video("720p", 6, 2));
  s.charge(lumen, mali, "mali", monsoon, "other", 4, 40, sd(4));
  s.charge(lumen, mali, "mali", tiles, "characters", 4, 30, nb(4));
  s.charge(lumen, ploy, "ploy", tiles, "envs", 4, 26, sd(4));
  s.charge(lumen, ploy, "ploy", tiles, "stills", 4, 24, nb(4));
  s.charge(lumen, mali, "mali", std::nullopt, "assistant", 2, 10, Seeder::assistant(2));
  s.charge(lumen, niran, "niran", monsoon, "assistant", 1, 2, Seeder::assistant(1));

  s.charge(harbour, tao, "tao", tales, "characters", 4, 80, sd(4));
  // Uses ploy's Harbour user id, as user ids belong to one organisation.
  s.charge(harbour, ploy_h, "ploy", tales, "locations", 4, 20, nb(4));
  s.charge(harbour, tao, "tao", tales, "envs", 4, 12, sd(4));
  s.charge(north, anan, "anan", spot, "stills", 4, 60, sd(4));
  s.charge(north, dao, "dao", spot, "video", 1, 5, Seeder::video("1080p", 5));
  s.charge(ostrand, owner_user, "ostrand", reel, "stills", 4, 400, sd(4));
  s.charge(ostrand, owner_user, "ostrand", reel, "video", 1, 380, Seeder::video("1080p", 10));
  return s.logins;
}

// The login is the member's nick, not the email. Organisation names may contain spaces, and coming
// last they do not disturb the other fields.
std::string demo_line(const DemoLogin& l) {
  return "demo sign-in: login=" + l.login + " password=" + l.password + " role=" + l.role + " org=" + l.org;
}

}  // namespace orv
