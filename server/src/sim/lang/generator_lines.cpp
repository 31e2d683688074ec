// The generator's fixed section instructions, word for word, so the
// assistant can keep them out of the prompts it writes.
#include "sim/lang/assistant.hpp"

namespace orv::sim::lang {

// Built on the first call and shared afterwards; C++ makes that initialisation run once even with
// several threads. prompt_words in the assistant erases every exact copy of these texts from the
// user's words, so a single differing letter or space here means the instruction is no longer
// found. The compiler joins the adjacent literals of an entry, so the space at each break has to
// be kept, at the end of one piece or at the start of the next. General, stage, video and edit
// have no entry.
const std::vector<std::string>& generator_lines() {
  static const std::vector<std::string> lines = {
      // characters
      std::string("Create a professional character reference sheet on a pure clean white background, laid out the same "
                  "way every time: the canvas divided into four equal quadrants separated only by clean white space — "
                  "no divider lines, borders, frames, boxes, or shadows of any kind. Section one shows a wide full-body"
                  " front view. Section two shows a wide full-body back view. Section three shows a close-up of the "
                  "face straight on. Section four shows a close-up of the face at a 45-degree angle together with an "
                  "exact side-profile view of the head. Keep the character identical in every view: the same facial "
                  "structure, age, ethnicity, hairstyle, body proportions, costume, accessories, colors, materials, and"
                  " distinguishing features. The sheet is purely visual. Apart from the character on the plain white "
                  "background, the image stays completely blank — free of any writing, lettering, numbers, labels, "
                  "captions, watermarks, logos, typography, lines, or graphic elements of any kind."),
      // props
      std::string("Create a professional prop reference sheet on a pure clean white background, showing the exact same "
                  "prop from five clearly separated viewpoints: front, back, top, bottom, and a 45-degree perspective "
                  "view. The prop stays identical in every view: the same proportions, construction, materials, colors,"
                  " surface details, wear, damage, markings, and design. Each view reads clearly and stands apart from "
                  "the others, with no environment or decorative background. The sheet itself is purely visual — free "
                  "of any added writing, viewpoint captions, titles, annotations, measurements, arrows, legends, "
                  "numbering, watermarks, or typography introduced by the presentation. Text or markings that are "
                  "physically part of the prop itself, such as engravings, serial numbers, branding, buttons, or "
                  "displays, belong to the object and stay; markings that were not described or shown in a reference "
                  "are not invented."),
      // locations
      std::string("Create one single image divided into four equal sections, each showing the exact same location from "
                  "a different side, so together the four views cover every side of the place — not a 360 panorama, but"
                  " the distinct views of this one location, composed like frames from a film. Keep it the identical "
                  "location in every section: the same architecture, geography, materials, weather, time of day, "
                  "lighting, and production-design details throughout. Each section stays free of added captions, "
                  "titles, annotations, or borders; text appears only where it physically exists in the environment, "
                  "such as shop signs, road signs, posters, screens, or building signage."),
      // envs
      std::string("Create a professional video-game environment asset sheet on a pure clean white background: the exact"
                  " same environment piece shown from three clearly separated viewpoints — a wide three-quarter view, a"
                  " straight front elevation, and a top-down view. The asset stays identical in every view: the same "
                  "architecture or natural forms, proportions, materials, colors, weathering and design, with no ground"
                  " or backdrop beyond what belongs to the asset itself. The sheet is purely visual — free of any added"
                  " writing, captions, labels, arrows, measurements, watermarks or typography of any kind; text appears"
                  " only where it physically exists on the asset, such as signage."),
      // stills
      std::string("Create a single cinematic still that looks like an authentic frame taken directly from a film or "
                  "video. Treat the description as a moment occurring within a scene rather than as a character sheet, "
                  "concept-art presentation, poster, promotional image, or illustration layout. Use deliberate "
                  "cinematic composition, believable blocking, lighting, lens behavior, depth, atmosphere, and visual "
                  "storytelling. The result feels like one frame captured from a professionally shot film or video. The"
                  " frame stays free of added captions, titles, subtitles, letterboxing text, watermarks, borders, or "
                  "interface elements unless the description asks for them."),
  };
  // The reference stays valid until the program ends, so callers can loop over it without copying.
  // An added entry must not be empty: std::string::find reports an empty text at position 0 each
  // time, and the erase loop in prompt_words would not end. It should also be a whole instruction,
  // since a short phrase would be cut out of ordinary requests too. The order of the entries does
  // not matter to that loop, because none of them contains another. Each is one line without line
  // breaks, and the search runs before white space is squeezed.
  return lines;
}

}  // namespace orv::sim::lang
