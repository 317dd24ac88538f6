// SPDX-License-Identifier: GPL-2.0-or-later
#include "appform/form_dialogue.h"

#include "appform/masked_field.h"
#include "appform/notice_settings.h"
#include "appform/palette_fader.h"
#include "platform/services/console_services.h"

namespace {

// Constexpr because UPLOAD_NOTICE is built from it at compile time, which lets the static_assert
// below read a line's size.
constexpr ShortString notice_line(const char* text) {
  ShortString line;
  line.append(text);
  return line;
}

// One buffer serves all seven fields, since edit_masked_field empties it on entry.
ShortString field_value;
TextFile application_file;

void write_screen_line(std::string_view text) {
  write_text(text);
  write_line_end();
  check_io();
}

void write_file_line(std::string_view text) {
  write_text(application_file, text);
  write_line_end(application_file);
  check_io();
}

}  // namespace

// The lines come filled in from notice.conf (appform/settings.cmake holds their text).
constexpr std::array<ShortString, 4> UPLOAD_NOTICE{{
    notice_line(UPLOAD_NOTICE_LINES[0]),
    notice_line(UPLOAD_NOTICE_LINES[1]),
    notice_line(UPLOAD_NOTICE_LINES[2]),
    notice_line(UPLOAD_NOTICE_LINES[3]),
}};
static_assert(UPLOAD_NOTICE[0].size() < 80, "the notice's first line must fit one row");

void run_application_form() {
  // fade_out ends with the palette at black, so the clearing and the title's writing stay unseen
  // until fade_in.
  fade_out(FADE_STEP_MS);
  clear_screen();
  write_screen_line(TITLE_LINE);
  fade_in(FADE_STEP_MS);
  delay_ms(TITLE_HOLD_MS);
  fade_out(FADE_STEP_MS);
  clear_screen();
  fade_in(FADE_STEP_MS);

  // Row 1 must come first in FORM_FIELDS: its pass opens the file that every pass, its own
  // included, then writes to.
  for (const FormField& field : FORM_FIELDS) {
    goto_xy(1, field.row);
    write_screen_line(field.prompt);
    goto_xy(field.column, field.row);
    edit_masked_field(field_value, field.mask, FIELD_FILL_CHAR);
    // Not before row 1 is ended: breaking off at the first field leaves no trace.
    if (field.row == 1) {
      create_text_file(application_file, APPLICATION_FILE_NAME);
      check_io();
    }
    // For the last field, typing 5551234567 under (000)_000-0000 gives the line "Voice Num: (555)
    // 123-4567".
    write_file_line(join(field.file_label, field_value));
  }

  // Closing comes before the notice, so the file is complete while the program still waits for
  // Enter.
  close_text_file(application_file);
  check_io();
  fade_out(FADE_STEP_MS);
  clear_screen();
  for (const ShortString& line : UPLOAD_NOTICE) write_screen_line(line);
  fade_in(FADE_STEP_MS);
  goto_xy(PRESS_ENTER_COLUMN, PRESS_ENTER_ROW);
  write_screen_line(PRESS_ENTER_LINE);
  read_line();
  check_io();
}
