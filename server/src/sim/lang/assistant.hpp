// The stand-in language model's second piece: the prompt assistant. It reads
// a conversation and writes a short note and a finished English prompt for
// the generator of one section. Everything is assembled from the user's own
// words by a fixed template per section, so the same conversation always gets
// the same answer.
//
// Follow-ups ("make it darker", "add rain", "ทำให้มืดลง") change the prompt
// of the request they follow: the assistant walks back from the last user
// message over follow-ups to the request they refine and writes that
// request's prompt with the changes folded in.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace orv::sim::lang {

struct Turn {
  bool user = false;  // false: an assistant turn
  std::string content;
};

struct Shot {
  double dur = 5;
  std::string ratio = "16:9";
  std::string model;
};

struct AssistRequest {
  std::string section;  // general, characters, locations, props, envs, stills, stage, video or edit
  bool thai = false;    // the note in Thai
  std::vector<Turn> messages;
  // Names of the attached references as the prompt should cite them
  // ("@Dara" for a picture linked to the entity Dara).
  std::vector<std::string> refs;
  std::optional<std::string> style;  // the confirmed style's one-line text
  std::optional<Shot> shot;          // video only
};

struct AssistReply {
  std::string note;
  std::optional<std::string> prompt;  // absent when there was nothing to write from
};

AssistReply assist(const AssistRequest& req);

// The fixed instructions the generator appends per section. They never belong
// in a prompt the assistant writes, so they are removed from the user's words.
const std::vector<std::string>& generator_lines();

}  // namespace orv::sim::lang
