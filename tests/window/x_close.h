#pragma once
// Asks a window to close the way a window manager does (WM_DELETE_WINDOW), `times` times.
bool ask_window_to_close(unsigned long window, int times);
