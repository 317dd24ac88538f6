// SPDX-License-Identifier: GPL-2.0-or-later
// Writes what the page tells its visitors about the form, from the program's own tables: the
// fill character as the screen shows it, what each editable mask cell takes and the mask
// character that stands for a blank, each field's prompt, place and mask, and the upload
// notice's settings (appform-facts.json).
//   appform_page_facts INPUT OUTPUT   (INPUT, notice.conf, is read by the build, not here)
#include <cstdio>
#include <string>
#include <string_view>

#include "appform/form_dialogue.h"
#include "appform/masked_field.h"
#include "appform/notice_settings.h"
#include "platform/text/cp437.h"
#include "platform/text/utf8.h"

namespace {

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: appform_page_facts NOTICE_CONF OUTPUT\n");
    return 2;
  }
  std::string json = "{\n  \"fill\": " + quoted(utf8_encode(cp437_glyph(FIELD_FILL_CHAR))) + ",\n  \"cells\": {";
  for (std::size_t i = 0; i < EDITABLE_CELLS.size(); ++i) {
    json += (i > 0 ? ", " : "") + quoted(std::string(1, EDITABLE_CELLS[i].mask_char)) + ": " +
            quoted(EDITABLE_CELLS[i].takes);
  }
  json += "},\n  \"blank\": " + quoted(std::string(1, MASK_BLANK)) + ",\n  \"fields\": [\n";
  for (std::size_t i = 0; i < FORM_FIELDS.size(); ++i) {
    const FormField& f = FORM_FIELDS[i];
    json += "    {\"prompt\": " + quoted(f.prompt.view()) + ", \"row\": " + std::to_string(f.row) +
            ", \"column\": " + std::to_string(f.column) + ", \"mask\": " + quoted(f.mask.view()) + "}" +
            (i + 1 < FORM_FIELDS.size() ? ",\n" : "\n");
  }
  json += "  ],\n  \"file\": " + quoted(APPLICATION_FILE_NAME) + ",\n  \"notice\": {" +
          "\"boardName\": " + quoted(WHQ_BOARD_NAME) + ", \"boardNumber\": " + quoted(WHQ_BOARD_NUMBER) +
          ", \"alias\": " + quoted(LOGON_ALIAS) + ", \"phone\": " + quoted(LOGON_PHONE_ANSWER) +
          ", \"dob\": " + quoted(LOGON_DOB_ANSWER) + "}\n}\n";
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out || std::fwrite(json.data(), 1, json.size(), out) != json.size() || std::fclose(out) != 0) {
    std::fprintf(stderr, "appform_page_facts: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
