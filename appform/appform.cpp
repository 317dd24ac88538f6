// SPDX-License-Identifier: GPL-2.0-or-later
#include "appform/appform.h"

#include "appform/form_dialogue.h"
#include "appform/palette_fader.h"
#include "platform/services/console_services.h"

void appform_main() {
  start_console();
  // After the start-up, so the palette kept is the one text mode shows.
  capture_palette();
  run_application_form();
  halt_program(0);
}
