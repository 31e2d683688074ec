// The endpoint areas. Each area lives in its own file and adds its routes to
// the router; the service calls every add_* once at start.
#pragma once
#include "http/router.hpp"

namespace orv::api {

void add_system(http::Router& r);    // health, diagnostic log
void add_auth(http::Router& r);      // register, sign-in, switch, forgot, sign-out
void add_account(http::Router& r);   // the signed-in user: me, e-mail, username, linking
void add_projects(http::Router& r);  // projects
void add_folders(http::Router& r);   // project folders
void add_entities(http::Router& r);  // named sub-items and entity folders of a project's library
void add_models(http::Router& r);    // model registry
void add_ledger(http::Router& r);    // usage ledger
void add_events(http::Router& r);    // live event stream
void add_updates(http::Router& r);   // app version, updater endpoint, download page
void add_fx_feed(http::Router& r);   // the exchange-rate feed stand-in
void add_media(http::Router& r);     // media files under /media/
void add_org(http::Router& r);       // the organisation, its members and reset links
void add_invites(http::Router& r);   // joining from member and organisation invites
void add_credits(http::Router& r);   // credit purchases, history and receipts
void add_pages(http::Router& r);     // browser pages: invites, password reset, checkout
void add_uploads(http::Router& r);   // pictures and clips uploaded into a project's library
void add_drafts(http::Router& r);    // drafts and prompt translation
void add_generate(http::Router& r);  // image jobs and clip renders
// The prompt assistant.
void add_assistant(http::Router& r);

// Brush edit of a picture; video reference clearance.
void add_edit(http::Router& r);
void add_clearance(http::Router& r);
void add_edits(http::Router& r);    // asset and render edits, marks, share links, still frames
void add_reports(http::Router& r);  // report documents
void add_master(http::Router& r);   // the platform owner's console, the tester wait-list and /apply

inline void add_all(http::Router& r) {
  add_system(r);
  add_auth(r);
  add_account(r);
  add_projects(r);
  add_folders(r);
  add_entities(r);
  add_models(r);
  add_ledger(r);
  add_events(r);
  add_updates(r);
  add_fx_feed(r);
  add_media(r);
  add_org(r);
  add_invites(r);
  add_credits(r);
  add_pages(r);
  add_uploads(r);
  add_drafts(r);
  add_generate(r);
  add_assistant(r);
  add_edit(r);
  add_clearance(r);
  add_edits(r);
  add_reports(r);
  add_master(r);
}

}  // namespace orv::api
