// Recording the page's canvas: open a recording, close it into a WebM file
// (read back through the app scheme), or abort it. Frames arrive through the
// scheme, not through these commands.
#include "commands/host_context.h"
#include "media/recorder.h"

namespace orv::cmd {

void registerRecordCommands(Registry& reg, HostContext& ctx) {
  // The pointer is read on each call, not at registration, so a recorder set later is still found;
  // ctx must outlive these handlers.
  auto recorder = [&ctx]() -> media::Recorder* { return ctx.recorder; };
  reg.add({"rec_open",
           {{"width", ArgType::Number}, {"height", ArgType::Number}, {"fps", ArgType::Number}},
           Kind::Background,
           [recorder](const Json& a) -> Outcome {
             media::Recorder* r = recorder();
             if (!r) return Outcome::fail("recording is not available here");
             // Any JSON number passes the registry's check, so 30 and 29.97 both arrive as
             // doubles. !id tests the Result's ok flag, not the id's value.
             auto id = r->open(a["width"].get<double>(), a["height"].get<double>(), a["fps"].get<double>());
             if (!id) return id.failure();
             return Outcome::of(id.value);
           }});
  reg.add({"rec_close", {{"id", ArgType::Text}}, Kind::Background, [recorder](const Json& a) -> Outcome {
             media::Recorder* r = recorder();
             if (!r) return Outcome::fail("recording is not available here");
             // The id is the one rec_open answered. A failed close passes on its error text alone;
             // a finished one answers an object with these four fields.
             auto take = r->close(a["id"].get<std::string>());
             if (!take) return take.failure();
             return Outcome::of(Json{{"bytes", take.value.bytes},
                                     {"duration", take.value.duration},
                                     {"frames", take.value.frames},
                                     {"skipped", take.value.skipped}});
           }});
  reg.add({"rec_abort", {{"id", ArgType::Text}}, Kind::Background, [recorder](const Json& a) -> Outcome {
             media::Recorder* r = recorder();
             if (!r) return Outcome::fail("recording is not available here");
             // Abort has no value to report, so success becomes a JSON null, which stays distinct
             // from a failure's error text.
             if (Status s = r->abort(a["id"].get<std::string>()); !s) return s.failure();
             return Outcome::of(nullptr);
           }});
}

}  // namespace orv::cmd
